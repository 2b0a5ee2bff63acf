#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace kr7test
{
//==============================================================================
/** The window a desktop host embeds a plug-in's face in: on a connection to
    the X server of the host's own, a plain top-level window, mapped. The CLAP
    face's host and the LV2 UI's host share it; each hands getWindow() to the
    plug-in as the parent of the face.
*/
class EmbeddingHostWindow
{
public:
    EmbeddingHostWindow() = default;
    ~EmbeddingHostWindow() { close(); }

    /** Connects and shows a window of this size; false (see whyNoDisplay) if there is no X display. */
    bool open (juce::Point<int> size);
    void close();

    /** The system's reason for the last failed connection. */
    const juce::String& whyNoDisplay() const noexcept { return connectionError; }

    bool isOpen() const noexcept { return display != nullptr; }
    unsigned long getWindow() const noexcept { return window; }

    /** The host's window's only child (the face a plug-in made in it), 0 for none or more than one. */
    unsigned long queryOnlyChild() const;

    /** A window's parent and bounds, as the X server has them. */
    unsigned long queryParentOf (unsigned long child) const;
    juce::Rectangle<int> queryBounds (unsigned long child) const;

    /** A window's pixels, as the X server shows them; null if it has none. */
    juce::Image grab (unsigned long child) const;

private:
    void* display = nullptr;
    unsigned long window = 0;
    juce::String connectionError;

    JUCE_DECLARE_NON_COPYABLE (EmbeddingHostWindow)
};

/** A desktop host's loop, on the test's thread: one round (timers, idle) and
    then the condition, about at a host's UI rate, until the condition holds;
    false if it does not within patienceMilliseconds.
*/
bool loopUntil (const std::function<void()>& round, const std::function<bool()>& condition, int patienceMilliseconds);

} // namespace kr7test
