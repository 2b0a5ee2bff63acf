/*
 * Plays a desktop host's part over Xlib, with one connection and one mapped window that the
 * queries share. open() first closes whatever was open, and close() puts both handles back to null
 * and 0, so one object can be opened repeatedly. The queries ask the X server afresh on each call
 * and give 0 or an empty rectangle without a connection or when Xlib reports failure. loopUntil()
 * uses none of this state.
 */
#include "EmbeddingHostWindow.h"

#include "hosting/EditorWindow.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace kr7test
{
namespace
{
/** How long one round of a host's loop waits before the next: about a desktop host's UI rate. */
constexpr auto roundPeriod = std::chrono::milliseconds (15);

/** Tries for a connection before giving up, and the wait between tries. */
constexpr int connectionAttempts = 5;
// Slept after the last failed try too, so giving up takes at least 5 x 100 = 500 ms.
constexpr auto connectionRetryPeriod = std::chrono::milliseconds (100);

::Display* asDisplay (void* display)
{
    return static_cast<::Display*> (display);
}
} // namespace

//==============================================================================
bool EmbeddingHostWindow::open (juce::Point<int> size)
{
    close();

    // Xvfb now and then resets a new connection just after many have closed:
    // the host's own connection is tried a few times before the test gives up.
    for (int attempt = 0; attempt < connectionAttempts && display == nullptr; ++attempt)
    {
        if ((display = XOpenDisplay (nullptr)) == nullptr)
        {
            // Read before anything else can overwrite errno; a later successful try leaves this
            // text in place.
            connectionError = strerror (errno);
            std::this_thread::sleep_for (connectionRetryPeriod);
        }
    }

    if (display == nullptr)
        return false;

    auto* x = asDisplay (display);
    window = XCreateSimpleWindow (x, DefaultRootWindow (x), 0, 0, (unsigned int) size.x, (unsigned int) size.y, 0, 0, 0);
    XMapWindow (x, window);
    // Waits until the server has handled the requests, so the window exists before its id is used
    // from another connection.
    XSync (x, False);
    return true;
}

void EmbeddingHostWindow::close()
{
    if (display != nullptr)
    {
        if (window != 0)
            XDestroyWindow (asDisplay (display), window);

        XCloseDisplay (asDisplay (display));
    }

    display = nullptr;
    window = 0;
}

//==============================================================================
unsigned long EmbeddingHostWindow::queryOnlyChild() const
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int numChildren = 0;
    unsigned long child = 0;

    // A nonzero window implies a connection: open() sets it only after connecting, and close()
    // clears both.
    if (window != 0 && XQueryTree (asDisplay (display), window, &root, &parent, &children, &numChildren) != 0 && children != nullptr)
    {
        if (numChildren == 1)
            child = children[0];

        XFree (children);
    }

    return child;
}

unsigned long EmbeddingHostWindow::queryParentOf (unsigned long child) const
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int numChildren = 0;

    if (child == 0 || display == nullptr || XQueryTree (asDisplay (display), child, &root, &parent, &children, &numChildren) == 0)
        return 0;

    // Only the parent is wanted, but Xlib allocates the list of children as well.
    if (children != nullptr)
        XFree (children);

    return parent;
}

juce::Rectangle<int> EmbeddingHostWindow::queryBounds (unsigned long child) const
{
    XWindowAttributes attributes {};

    if (child == 0 || display == nullptr || XGetWindowAttributes (asDisplay (display), child, &attributes) == 0)
        return {};

    return { attributes.x, attributes.y, attributes.width, attributes.height };
}

juce::Image EmbeddingHostWindow::grab (unsigned long child) const
{
    // queryBounds() gives a position relative to the parent, while the grab starts at the child's
    // own corner.
    return kr7hosting::grabXWindow (child, queryBounds (child).withZeroOrigin(), display);
}

//==============================================================================
bool loopUntil (const std::function<void()>& round, const std::function<bool()>& condition, int patienceMilliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) patienceMilliseconds;

    // The deadline is checked only between rounds: a patience of 100 ms allows at most seven, and
    // 0 returns false without running any.
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        round();

        if (condition())
            return true;

        std::this_thread::sleep_for (roundPeriod);
    }

    return false;
}

} // namespace kr7test
