#pragma once

namespace kr7test
{
/** Makes sure that an X display is there for code that needs one: when DISPLAY
    is not set, starts a private Xvfb server and points DISPLAY at it. The server
    ends with the test process. Returns false if no server could be started.
    Plain POSIX and Xlib, so that test programs built on either JUCE copy (the
    plug-in's or the host's) can use it.
*/
bool ensureDisplay();

/** Takes X errors without ending the process, as JUCE does in an application and
    leaves to the host in a plug-in. A bare server has no window manager, and
    JUCE then sets window properties through atoms that do not exist yet.
*/
void ignoreXErrors();
} // namespace kr7test
