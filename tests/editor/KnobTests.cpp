// The knob as PedalLookAndFeel draws it, read from a recording context.

#include "PluginEditor.h"
#include "RecordingContext.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kr7test;

namespace
{
// Angles follow the rotary slider convention: zero points straight up and they grow clockwise. The
// scale therefore runs from 216 to 504 degrees, a sweep of 288 degrees with its middle at 2 pi,
// straight up again.
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float startAngle = 1.2f * pi; // a slider's default rotary range
constexpr float endAngle = 2.8f * pi;

/** The fills of one knob drawn in the given area. */
std::vector<RecordedFill> drawKnob (float sliderPos, juce::Rectangle<int> area = { 0, 0, 76, 76 },
                                    const std::function<void (juce::Slider&)>& prepareSlider = {})
{
    PedalLookAndFeel lookAndFeel;
    juce::Slider slider;

    // An empty std::function throws when called, so the default argument has to be skipped here.
    if (prepareSlider != nullptr)
        prepareSlider (slider);

    // The clip spans -100 to 300 on both axes, because the arcs reach 43.5 px from the centre and
    // so extend past the 76 px area.
    RecordingContext context ({ -100, -100, 400, 400 });
    juce::Graphics g (context);
    lookAndFeel.drawRotarySlider (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(), sliderPos, startAngle, endAngle, slider);
    return context.fills;
}

// Sine and cosine are swapped from the usual form, and y is subtracted because it grows downwards.
// With the default centre, polar (42, pi / 2) gives (80, 38), to the right of the knob.
juce::Point<float> polar (float distance, float angle, juce::Point<float> centre = { 38.0f, 38.0f })
{
    return { centre.x + distance * std::sin (angle), centre.y - distance * std::cos (angle) };
}

juce::FillType colour (juce::uint32 argb, float alpha = 1.0f)
{
    // withAlpha replaces the alpha byte in argb, so the leading ff of the constants has no effect
    // on the result.
    return juce::Colour (argb).withAlpha (alpha);
}

juce::FillType gradient (juce::uint32 from, juce::Point<float> fromPoint, juce::uint32 to, juce::Point<float> toPoint)
{
    // The final false makes the gradient linear. Both points are absolute positions in the
    // context, so they move with the knob's area.
    return juce::ColourGradient (juce::Colour (from), fromPoint, juce::Colour (to), toPoint, false);
}

// Where each element lands among the fills: two arcs, 11 ticks, shadow, body, 12 grip marks, cap, pointer, pivot.
constexpr size_t valueArc = 0, remainingArc = 1, firstTick = 2, shadow = 13, body = 14, firstGrip = 15, cap = 27, pointer = 28, pivot = 29;
} // namespace

//==============================================================================
TEST (Knob, DrawsItsElementsInOrderWithTheirFills)
{
    const auto fills = drawKnob (0.5f);
    // A fatal assertion, since the indexed reads below would run past the vector if fewer fills
    // were recorded.
    ASSERT_EQ (fills.size(), 30u);

    EXPECT_TRUE (sameFill (fills[valueArc].fill, colour (0xff8fd0ff)));
    EXPECT_TRUE (sameFill (fills[remainingArc].fill, colour (0xff000000, 0.35f)));

    for (size_t i = firstTick; i < firstTick + 11; ++i)
        EXPECT_TRUE (sameFill (fills[i].fill, colour (0xffffffff, 0.65f)));

    EXPECT_TRUE (sameFill (fills[shadow].fill, colour (0xff000000, 0.45f)));
    // The gradient runs between the corners of the whole 76 px square, not those of the flatter
    // ellipse, whose top is at 3.04.
    EXPECT_TRUE (sameFill (fills[body].fill, gradient (0xff55555e, { 0, 0 }, 0xff232328, { 76, 76 })));

    for (size_t i = firstGrip; i < firstGrip + 12; ++i)
        EXPECT_TRUE (sameFill (fills[i].fill, colour (0xffffffff, 0.1f)));

    // Unlike the body's, this gradient spans the cap's own bounds: 12.92 + 50.16 = 63.08 and 15.96
    // + 44.08 = 60.04.
    EXPECT_TRUE (sameFill (fills[cap].fill, gradient (0xff3c3c44, { 12.92f, 15.96f }, 0xff17171b, { 63.08f, 60.04f })));
    EXPECT_TRUE (sameFill (fills[pointer].fill, colour (0xfff3e2c7)));
    EXPECT_TRUE (sameFill (fills[pivot].fill, colour (0xfff3e2c7)));
}

TEST (Knob, BodyIsAFlattenedEllipseWithShadowCapAndPivot)
{
    const auto fills = drawKnob (0.5f);
    ASSERT_EQ (fills.size(), 30u);

    // The shadow has the body's size and sits 3 px lower. The body's height is 0.92 * 76 = 69.92,
    // which leaves 3.04 above it.
    EXPECT_TRUE (boundsNear (fills[shadow].bounds(), { 0.0f, 6.04f, 76.0f, 69.92f }));
    EXPECT_TRUE (boundsNear (fills[body].bounds(), { 0.0f, 3.04f, 76.0f, 69.92f }));
    EXPECT_TRUE (boundsNear (fills[cap].bounds(), { 12.92f, 15.96f, 50.16f, 44.08f }));
    EXPECT_TRUE (boundsNear (fills[pivot].bounds(), { 35.5f, 35.5f, 5.0f, 5.0f }));
}

TEST (Knob, ArcsSplitTheScaleAtThePointerAndTicksMarkTenths)
{
    for (const auto position : { 0.0f, 0.25f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (position);
        const auto fills = drawKnob (position);
        ASSERT_EQ (fills.size(), 30u);
        const auto angle = startAngle + position * (endAngle - startAngle);

        // Radius 42 and 3 px wide; sampled a little away from the pointer so that
        // the rounded ends do not count.
        for (float t = 0.0f; t <= 1.0f; t += 0.05f)
        {
            const auto theta = startAngle + t * (endAngle - startAngle);
            // The 0.1 radian margin is about 4.2 px at radius 42, well over the 1.5 px that a
            // round end adds. At position 0 no sample counts as before, so the value arc must miss
            // every sample tested.
            const auto before = theta<angle - 0.1f, after = theta> angle + 0.1f;

            if (before || after)
            {
                EXPECT_EQ (fills[valueArc].path.contains (polar (42.0f, theta)), before) << t;
                EXPECT_EQ (fills[remainingArc].path.contains (polar (42.0f, theta)), after) << t;
            }

            // The 3 px stroke covers radii 40.5 to 43.5, round ends included, so these two limits
            // also hold next to the pointer.
            EXPECT_FALSE (fills[valueArc].path.contains (polar (44.0f, theta)));
            EXPECT_FALSE (fills[remainingArc].path.contains (polar (39.8f, theta)));
        }

        // A zero-length arc is at most its own round end.
        if (position <= 0.0f)
        {
            // The stroke is 3 px wide, and so is a lone round end. An empty path has zero width
            // and passes too.
            EXPECT_LE (fills[valueArc].bounds().getWidth(), 3.01f);
        }

        if (position >= 1.0f)
        {
            EXPECT_LE (fills[remainingArc].bounds().getWidth(), 3.01f);
        }

        // Ticks: radial bars from r - 1 to r + 1.5 at every tenth of the scale, whatever the value.
        for (size_t k = 0; k <= 10; ++k)
        {
            const auto theta = startAngle + ((float) k / 10.0f) * (endAngle - startAngle);
            const auto& tick = fills[firstTick + k].path;
            // The four radii bracket both ends of the bar, which runs from 37 to 39.5.
            EXPECT_TRUE (tick.contains (polar (37.1f, theta))) << k;
            EXPECT_TRUE (tick.contains (polar (39.4f, theta))) << k;
            EXPECT_FALSE (tick.contains (polar (36.8f, theta))) << k;
            EXPECT_FALSE (tick.contains (polar (39.8f, theta))) << k;
            // A turn of 0.03 radians at radius 38 is about 1.1 px sideways, which caps the tick's
            // half width.
            EXPECT_FALSE (tick.contains (polar (38.0f, theta + 0.03f))) << k;
        }
    }
}

TEST (Knob, PointerRunsFromTheCentreToSixtyTwoPercentOfTheRadius)
{
    struct Case
    {
        float position;
        float angle;
    };

    // 7 o'clock, straight up, 5 o'clock
    for (const auto& c : { Case { 0.0f, 1.2f * pi }, Case { 0.5f, 2.0f * pi }, Case { 1.0f, 2.8f * pi } })
    {
        SCOPED_TRACE (c.position);
        const auto fills = drawKnob (c.position);
        ASSERT_EQ (fills.size(), 30u);
        const auto& line = fills[pointer].path;

        EXPECT_TRUE (line.contains (polar (5.0f, c.angle)));
        // The tip lies at 0.62 * 38 = 23.56, between this sample and the next.
        EXPECT_TRUE (line.contains (polar (23.4f, c.angle)));
        EXPECT_FALSE (line.contains (polar (24.0f, c.angle)));
        // Half a turn away is the far side of the centre, so the line must not run through to a
        // tail.
        EXPECT_FALSE (line.contains (polar (5.0f, c.angle + pi)));
        // The vector (cos, sin) is perpendicular to the pointer's direction (sin, -cos). Stepping
        // 1.4 px and then 1.6 px along it pins the half width near 1.5.
        EXPECT_TRUE (line.contains (polar (15.0f, c.angle) + juce::Point<float> (std::cos (c.angle), std::sin (c.angle)) * 1.4f));
        EXPECT_FALSE (line.contains (polar (15.0f, c.angle) + juce::Point<float> (std::cos (c.angle), std::sin (c.angle)) * 1.6f));
    }
}

TEST (Knob, GripMarksAreTwelveFixedArcsStartingStraightUp)
{
    const auto atStart = drawKnob (0.0f);
    const auto atEnd = drawKnob (1.0f);
    ASSERT_EQ (atStart.size(), 30u);
    ASSERT_EQ (atEnd.size(), 30u);

    for (size_t j = 0; j < 12; ++j)
    {
        const auto& mark = atStart[firstGrip + j].path;
        // The circle is split into 24 sectors of 15 degrees and the marks fill the even ones. Mark
        // 1, for example, covers 30 to 45 degrees.
        const auto from = (float) (2 * j) / 24.0f * 2.0f * pi;
        const auto width = 2.0f * pi / 24.0f;

        EXPECT_TRUE (mark.contains (polar (36.5f, from + 0.1f * width))) << j;
        EXPECT_TRUE (mark.contains (polar (36.5f, from + 0.9f * width))) << j;
        EXPECT_TRUE (mark.contains (polar (37.6f, from + 0.5f * width))) << j;
        EXPECT_FALSE (mark.contains (polar (38.0f, from + 0.5f * width))) << j;
        // One and a half widths on is the middle of the gap before the next mark.
        EXPECT_FALSE (mark.contains (polar (36.5f, from + 1.5f * width))) << j;
        // Equal bounds at both ends of the scale show that the marks do not turn with the value.
        EXPECT_EQ (atStart[firstGrip + j].bounds(), atEnd[firstGrip + j].bounds()) << j;
    }
}

TEST (Knob, WideAreaSizesTheKnobByItsHeightAndCentresIt)
{
    // The shorter side sets the size: 76 here. The centre is (10 + 60, 20 + 38), so the body's
    // left edge is 70 - 38 = 32 and its top 58 - 34.96 = 23.04.
    const auto fills = drawKnob (0.5f, { 10, 20, 120, 76 });
    ASSERT_EQ (fills.size(), 30u);

    // Centre (70, 58), s = 76
    EXPECT_TRUE (boundsNear (fills[body].bounds(), { 32.0f, 23.04f, 76.0f, 69.92f }));
    EXPECT_TRUE (boundsNear (fills[pivot].bounds(), { 67.5f, 55.5f, 5.0f, 5.0f }));
    EXPECT_TRUE (sameFill (fills[body].fill, gradient (0xff55555e, { 32, 20 }, 0xff232328, { 108, 96 })));
    // The angle 1.5 pi points left, to (28, 58), and lies within the value arc, which runs from
    // 1.2 pi to 2 pi at position 0.5.
    EXPECT_TRUE (fills[valueArc].path.contains (polar (42.0f, 1.5f * pi, { 70.0f, 58.0f })));
}

TEST (Knob, IgnoresTheSlidersColoursAndState)
{
    const auto plain = drawKnob (0.3f);
    const auto recoloured = drawKnob (0.3f, { 0, 0, 76, 76 }, [] (juce::Slider& slider) {
        for (auto id : { juce::Slider::rotarySliderFillColourId, juce::Slider::rotarySliderOutlineColourId, juce::Slider::thumbColourId })
            slider.setColour (id, juce::Colours::hotpink);

        slider.setEnabled (false);
    });

    // The loop indexes both vectors by the first one's size, so a mismatch has to stop the test
    // here.
    ASSERT_EQ (plain.size(), recoloured.size());

    for (size_t i = 0; i < plain.size(); ++i)
    {
        EXPECT_TRUE (sameFill (plain[i].fill, recoloured[i].fill)) << i;
        // Both drawings use identical geometry, so the bounds are compared exactly rather than
        // with boundsNear.
        EXPECT_EQ (plain[i].bounds(), recoloured[i].bounds()) << i;
    }
}
