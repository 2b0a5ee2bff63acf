#pragma once

#include <X11/Xlib.h>

namespace kr7test
{
/** A connection to the test's display that makes the atoms a window manager
    would have made by then, and keeps them: JUCE offers to be closed the way
    a window manager asks only when they exist as it opens the display, and an
    X server that loses its last client starts afresh without them.
*/
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        if (display != nullptr)
        {
            protocols = XInternAtom (display, "WM_PROTOCOLS", False);
            deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
            XSync (display, False);
        }
    }

    ~WindowManagerAtoms()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    /** Asks a window to close, as a window manager does when its close button is pressed. */
    bool askToClose (unsigned long window) const
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) deleteWindow;
        event.xclient.data.l[1] = CurrentTime;

        const auto sent = XSendEvent (display, window, False, NoEventMask, &event) != 0;
        XSync (display, False);
        return sent;
    }

    Display* const display = XOpenDisplay (nullptr);
    Atom protocols = 0, deleteWindow = 0;
};

} // namespace kr7test
