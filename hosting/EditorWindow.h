#pragma once

#include "HostedPlugin.h"
#include "MessageLoop.h"

namespace kr7hosting
{
/** An area of an X window as the X server shows it now, whoever drew it; an
    empty picture if there is no such window. It is read through the given
    connection to the server (an Xlib Display), or through one of its own.
*/
#if ! defined(_WIN32)
juce::Image grabXWindow (unsigned long window, juce::Rectangle<int> area, void* connection = nullptr);
#endif

/** Tells when a window's pictures, taken one after another, have settled:
    painted (not one flat colour) and the same for a while. Parameters set
    just before a window opens reach its editor a little later.
*/
class SettlingPicture
{
public:
    /** Takes the latest picture; true once they have held still long enough. */
    bool isSettled (const juce::Image& now);

private:
    static constexpr juce::uint32 settleMilliseconds = 300;
    juce::Image last;
    juce::uint32 unchangedSince = juce::Time::getMillisecondCounter();
};

//==============================================================================
/** The plug-in's editor in a top-level window of its own on the X display, as a
    DAW shows it: JUCE's VST3 hosting embeds the view that the plug-in's
    IPlugView creates, and the window is as large as the view asks.

    At a scale other than 1 the host asks the view to scale its content, as a
    host on a scaled desktop does (IPlugViewContentScaleSupport), and the view
    asks for a window that much larger.

    Create and destroy it on the message thread, and destroy it before the plug-in.
*/
class EditorWindow : public juce::DocumentWindow
{
public:
    /** Opens the window into window with the editor at this scale; fails,
        leaving it null, if the plug-in has no editor.
    */
    static juce::Result open (HostedPlugin& plugin, std::unique_ptr<EditorWindow>& window, float scale = 1.0f);

    /** Whether a window can open: DISPLAY names an X display that answers. */
    static juce::Result checkDisplay();

    ~EditorWindow() override;

    /** The X window that holds the editor, for tools that drive it (xdotool). */
    unsigned long getXWindow() const;

    /** Where the editor lies in the window, in the window's pixels. */
    juce::Rectangle<int> getEditorArea() const;

    /** The editor as the window shows it now, read back from the X server. */
    juce::Image grabEditor() const;

    /** Runs the message loop until the editor shows a settled picture (painted,
        and the same over a few frames); false if it has not within the time.
    */
    bool waitUntilPainted (int timeoutMilliseconds = 10000);

    /** Called when the user closes the window (its close button, or the window
        manager's close); the window stays open until its owner deletes it.
    */
    std::function<void()> onCloseButtonPressed;

    void closeButtonPressed() override;

private:
    explicit EditorWindow (juce::AudioProcessorEditor* editor);

    JUCE_DECLARE_NON_COPYABLE (EditorWindow)
};

} // namespace kr7hosting
