#pragma once

namespace kr7hosting
{
//==============================================================================
/** Keeps the X display from everything this process runs from now on, the
    plug-ins it loads included. JUCE's plug-in layer connects to the display as
    soon as a loaded module starts its message thread, whatever it later shows,
    and so would any other plug-in built on it; and JUCE takes ":0.0" when
    DISPLAY is not set, so unsetting it is not enough. A program that shows no
    window then dies with that display when it goes away. DISPLAY is pointed at
    a name Xlib cannot parse, so every XOpenDisplay fails at once without
    reaching a server, and every JUCE in the process runs headless. Nothing to
    do on Windows, which has no X display to keep from or to lose.

    Call before any thread starts: it changes the environment.
*/
void hideDisplay();
} // namespace kr7hosting
