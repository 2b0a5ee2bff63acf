#include "XvfbDisplay.h"

#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace kr7test
{
bool ensureDisplay()
{
    static bool started = false;

    if (const auto* display = std::getenv ("DISPLAY"); started || (display != nullptr && *display != 0))
        return true;

    int fds[2];

    if (pipe (fds) != 0)
        return false;

    const auto pid = fork();

    if (pid < 0)
        return false;

    if (pid == 0)
    {
        // The server goes when the test process does, however it ends.
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        close (fds[0]);
        (void) freopen ("/dev/null", "w", stderr);
        const auto fd = std::to_string (fds[1]);
        // Large enough for the editor at three times its size: the X server
        // reads back only what lies on the screen. Without -noreset the server
        // resets each time its last client leaves, and a client that connects
        // while it does (the next kr7-host a test starts) can wait for ever.
        execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", "2048x1536x24", "-nolisten", "tcp", (char*) nullptr);
        _exit (127);
    }

    close (fds[1]);

    // Xvfb writes its display number once it accepts clients.
    std::string number;
    pollfd ready { fds[0], POLLIN, 0 };

    while (poll (&ready, 1, 20000) > 0)
    {
        char c = 0;

        if (read (fds[0], &c, 1) != 1 || c == '\n')
            break;

        number += c;
    }

    close (fds[0]);

    if (number.empty())
        return false;

    setenv ("DISPLAY", (":" + number).c_str(), 1);
    started = true;
    return true;
}

void ignoreXErrors()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}
} // namespace kr7test
