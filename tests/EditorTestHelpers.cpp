/*
 * Counts a component's repaint requests, renders components to images without a window, and
 * registers a Google Test environment that provides an X display before the first test runs.
 */
#include "EditorTestHelpers.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

namespace kr7test
{
//==============================================================================
bool RepaintCounter::invalidateAll()
{
    ++wholeRepaints;
    // True lets JUCE carry the repaint on to the window, so counting does not suppress it.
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
    // The true has the component drawn as if opaque, whatever its own alpha.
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

// Registered during static initialisation, before main runs the tests; Google Test takes ownership
// of the object.
[[maybe_unused]] const auto* const displayEnvironment = ::testing::AddGlobalTestEnvironment (new DisplayEnvironment);
} // namespace
} // namespace kr7test
