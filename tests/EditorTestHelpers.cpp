#include "EditorTestHelpers.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace juce
{
// JUCE's own step of the message loop. MessageManager::runDispatchLoopUntil is
// built only with modal loops, which the plug-in leaves off.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kr7test
{
void runMessageLoop (int milliseconds)
{
    runMessageLoopUntil ([] { return false; }, milliseconds);
}

bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

//==============================================================================
bool RepaintCounter::invalidateAll()
{
    ++wholeRepaints;
    return true;
}

bool RepaintCounter::invalidate (const juce::Rectangle<int>& area)
{
    partialRepaints.push_back (area);

    if (onPartialRepaint != nullptr)
        onPartialRepaint (area);

    return true;
}

juce::Image renderComponent (juce::Component& component, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) component.getWidth() * scale),
                       juce::roundToInt ((float) component.getHeight() * scale), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, true);
    return image;
}

//==============================================================================
void ensureDisplay()
{
    static bool started = false;

    if (started || juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        return;

    int fds[2];
    ASSERT_EQ (pipe (fds), 0);

    const auto pid = fork();
    ASSERT_GE (pid, 0);

    if (pid == 0)
    {
        // The server goes when the test process does, however it ends.
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        close (fds[0]);
        (void) freopen ("/dev/null", "w", stderr);
        const auto fd = std::to_string (fds[1]);
        execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", (char*) nullptr);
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
    ASSERT_FALSE (number.empty()) << "Xvfb did not start: is the xvfb package installed?";
    setenv ("DISPLAY", (":" + number).c_str(), 1);
    started = true;
}

namespace
{
/** Every editor test may open windows: the display is there before the first one.
    JUCE leaves X errors to the host in a plug-in; like a host, the tests take them
    without dying. A bare server has no window manager, and JUCE then sets window
    properties through atoms that do not exist yet.
*/
struct DisplayEnvironment : public ::testing::Environment
{
    void SetUp() override
    {
        ensureDisplay();
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    }
};

[[maybe_unused]] const auto* const displayEnvironment = ::testing::AddGlobalTestEnvironment (new DisplayEnvironment);
} // namespace
} // namespace kr7test
