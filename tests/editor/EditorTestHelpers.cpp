/*
 * Lets tests watch an editor on a real X display. A GoogleTest environment secures that display
 * before the first test, and isViewable asks the X server itself about a window. RepaintCounter
 * records repaint requests as they arrive, PollClock calls back from the message loop, and
 * renderComponent paints into an image without needing a window.
 */
#include "EditorTestHelpers.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace kr7test
{
//==============================================================================
bool RepaintCounter::invalidateAll()
{
    ++wholeRepaints;
    // True lets JUCE carry on with the repaint, while false would end it here.
    return true;
}

bool RepaintCounter::invalidate (const juce::Rectangle<int>& area)
{
    // Recorded before the callback, so total() already includes this one there.
    partialRepaints.push_back (area);

    if (onPartialRepaint != nullptr)
        onPartialRepaint (area);

    return true;
}

PollClock::PollClock (std::function<void()> tickCallback)
    : onTick (std::move (tickCallback))
{
    startTimerHz (15);
}

PollClock::~PollClock()
{
    // Stops the ticks while onTick still exists.
    stopTimer();
}

void PollClock::timerCallback()
{
    onTick();
}

bool isViewable (juce::ComponentPeer& peer)
{
    // A connection of our own: JUCE's may not have sent its requests yet.
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    XWindowAttributes attributes {};
    const auto viewable = XGetWindowAttributes (display, (::Window) (juce::pointer_sized_uint) peer.getNativeHandle(), &attributes) != 0
                          && attributes.map_state == IsViewable;
    XCloseDisplay (display);
    return viewable;
}

juce::Image renderComponent (juce::Component& component, float scale)
{
    // At scale 1.5 a 280 by 400 editor gives 420 by 600 pixels.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) component.getWidth() * scale),
                       juce::roundToInt ((float) component.getHeight() * scale), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, true);
    return image;
}

namespace
{
/** Every editor test may open windows: the display is there before the first one. */
struct DisplayEnvironment : public ::testing::Environment
{
    void SetUp() override
    {
        ASSERT_TRUE (ensureDisplay()) << "no X display and no Xvfb: is the xvfb package installed?";
        ignoreXErrors();
    }
};

// Registered during static initialisation, before main runs the tests. GoogleTest owns the object
// and deletes it.
[[maybe_unused]] const auto* const displayEnvironment = ::testing::AddGlobalTestEnvironment (new DisplayEnvironment);
} // namespace
} // namespace kr7test
