#pragma once

#include "audiofiles/OutputFile.h"

#include <atomic>
#include <functional>

namespace kr7host
{
//==============================================================================
/** Takes over what happens when an X display's connection breaks while a
    command shows a window, for as long as this lives.

    Xlib calls one process-wide handler when a connection breaks and ends the
    process with exit (1) as soon as that handler returns, in the middle of
    whatever any thread was doing. JUCE's X11 layer installs a handler that
    only returns (XWindowSystem's constructor, juce_linux_XWindowSystem.cpp),
    once for kr7-host's own JUCE and once for the plug-in's, so a lost display
    would leave hidden files behind and a live pedal's settings unsaved. This
    handler instead takes the command's hidden files away, runs what must be
    done before ending on the message thread (saving the settings), says so in
    one line and ends kr7-host with status 1.

    Make it once kr7-host's JUCE (EditorWindow::checkDisplay()) and the
    loaded plug-in's have connected: each JUCE installs its own handler as it
    first connects, and the last one installed is the one Xlib calls. Let it
    go before the plug-in, whose handler it gives back.
*/
class DisplayLoss
{
public:
    /** commandName: what the line says ended ("snapshot"). beforeEnding runs on
        the message thread only; a loss noticed on another thread waits for the
        message thread to see it through endIfLost() or this one's end.
    */
    DisplayLoss (const juce::String& commandName, kr7audiofiles::UnfinishedFiles*, std::function<void()> beforeEnding = {});

    /** Gives Xlib back the handler it had; ends kr7-host if a display was lost
        on a thread that is still waiting in the handler.
    */
    ~DisplayLoss();

    /** Ends kr7-host if a display was lost on another thread. Call on the message thread between messages. */
    void endIfLost();

    /** Whether a display was lost. */
    bool hasHappened() const noexcept { return lost.load(); }

private:
    static int handleIOError (void* display);
    [[noreturn]] void end (bool onMessageThread);

    const juce::String commandName;
    kr7audiofiles::UnfinishedFiles* const unfinishedFiles;
    const std::function<void()> beforeEnding;
    std::atomic<bool> lost { false };
    void* previousHandler = nullptr;

    JUCE_DECLARE_NON_COPYABLE (DisplayLoss)
};

} // namespace kr7host
