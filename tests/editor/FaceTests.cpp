// The painted face, checked where a person looks: pixels of the rendered editor,
// and the fills of one paint as a recording context receives them.

#include "EditorTestHelpers.h"
#include "ProcessorParameters.h"
#include "RecordingContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kr7test;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // The tolerance is inclusive and holds for each channel by itself: with 3, a red of 100
    // matches 97 to 103.
    const auto off = [tolerance] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) > tolerance; };

    if (off (actual.getAlpha(), expected.getAlpha()) || off (actual.getRed(), expected.getRed())
        || off (actual.getGreen(), expected.getGreen()) || off (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not within " << tolerance
                                             << " of " << expected.toDisplayString (true);

    return ::testing::AssertionSuccess();
}

/** The enclosure's blue at the centre of pixel (x, y): a diagonal gradient from
    0xff4a7ec2 at (5, 5) to 0xff173a5e at (275, 395), under the white sheen where
    the sheen lies.
*/
juce::Colour enclosureAt (int x, int y)
{
    const juce::Point<float> from (5.0f, 5.0f), to (275.0f, 395.0f);
    // Taken at the pixel's centre, hence the half, and measured from the gradient's start.
    const auto p = juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f) - from;
    const auto axis = to - from;
    // The point projected on the gradient's axis, as a share of its length: 0 at the start, 1 at
    // the end. Pixel (8, 30) is (3.5, 25.5) from the start, so 10890 / 225000, about 0.05.
    const auto proportion = (p.x * axis.x + p.y * axis.y) / (axis.x * axis.x + axis.y * axis.y);
    const auto blue = juce::Colour (0xff4a7ec2).interpolatedWith (juce::Colour (0xff173a5e), proportion);
    // The sheen ends at y 174.8, so row 174 is covered only in part and counts here as bare.
    // Samples should keep off that row and off rounded corners, which this formula does not know.
    const auto underSheen = x >= 11 && x < 269 && y >= 11 && y < 174;
    return underSheen ? blue.overlaidWith (juce::Colours::white.withAlpha (0.1f)) : blue;
}

bool isBright (juce::Colour c, juce::Colour background)
{
    // Measured against the background at the same pixel, since the enclosure darkens towards the
    // bottom right and one fixed limit would not mean the same everywhere.
    return c.getPerceivedBrightness() > background.getPerceivedBrightness() + 0.25f;
}

juce::Point<float> polar (juce::Point<float> centre, float distance, float angle)
{
    // Angle 0 points straight up and grows clockwise, as in JUCE's rotary sliders. Y runs
    // downwards, hence the minus: a quarter turn, pi / 2, lands to the right of the centre.
    return { centre.x + distance * std::sin (angle), centre.y - distance * std::cos (angle) };
}

juce::Colour pixelAt (const juce::Image& image, juce::Point<float> p, float scale = 1.0f)
{
    // The point is in editor coordinates whatever the scale: (86, 176) at scale 4 reads pixel
    // (344, 704).
    return image.getPixelAt ((int) std::floor (p.x * scale), (int) std::floor (p.y * scale));
}

//==============================================================================
struct FaceFixture : public ::testing::Test
{
    Kr7Processor processor;
    // Declared after the processor it refers to, so that it is destroyed first.
    Kr7Editor editor { processor };

    juce::Image face (bool bypassed, float scale = 1.0f)
    {
        // The setting outlasts the call, and so do Rate and Depth set by a test beforehand. No
        // message loop runs in between: the render must show the new value without waiting for the
        // editor's poll.
        setParameter (processor, "bypass", bypassed ? 1.0f : 0.0f);
        return renderComponent (editor, scale);
    }

    /** The pixels where two faces differ. */
    static std::vector<juce::Point<int>> differences (const juce::Image& a, const juce::Image& b)
    {
        // Compares exactly, with no tolerance, and walks the size of a, so both faces must be
        // rendered at the same scale.
        std::vector<juce::Point<int>> points;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    points.push_back ({ x, y });

        return points;
    }
};
} // namespace

//==============================================================================
TEST_F (FaceFixture, SurroundAndEnclosureGradientEnds)
{
    const auto image = face (false);

    for (auto [x, y] : { std::pair { 1, 1 }, { 278, 1 }, { 2, 200 }, { 1, 398 }, { 278, 398 } })
        EXPECT_EQ (image.getPixelAt (x, y), juce::Colour (0xff101013)) << x << ", " << y;

    // Near the light top-left end and the dark bottom-right end, clear of the sheen
    // and the rounded corners; then once under the sheen and once just below it.
    for (auto [x, y] : { std::pair { 8, 30 }, { 30, 8 }, { 271, 370 }, { 262, 385 }, { 20, 150 }, { 20, 180 } })
        EXPECT_TRUE (coloursNear (image.getPixelAt (x, y), enclosureAt (x, y), 3)) << x << ", " << y;

    // A check that does not lean on enclosureAt: the brightness really has to fall from one end to
    // the other.
    EXPECT_GT (image.getPixelAt (8, 30).getPerceivedBrightness(), image.getPixelAt (271, 370).getPerceivedBrightness() + 0.2f);
}

TEST_F (FaceFixture, LedIsLitRedWithItsGlowWhileActiveAndDarkWithoutGlowWhileBypassed)
{
    const auto active = face (false);
    const auto bypassed = face (true);

    // The centre of the lens. The lens highlight ends at y 106.95, above this row, so the flat
    // colour can be matched exactly.
    EXPECT_EQ (active.getPixelAt (140, 108), juce::Colour (0xffff5147));
    EXPECT_EQ (bypassed.getPixelAt (140, 108), juce::Colour (0xff57120e));

    // The outer glow reaches 14.7 px from the centre, past the bezel's 9.5.
    for (auto [x, y] : { std::pair { 152, 108 }, { 140, 96 }, { 127, 112 } })
    {
        SCOPED_TRACE (juce::String (x) + ", " + juce::String (y));
        // These pixels lie about 11.5 to 13.3 px from the LED's centre: outside the bezel and the
        // inner glow, which ends at 10.5, but inside the outer glow. One layer at 0.3 over the
        // enclosure is therefore the whole sum.
        const auto background = enclosureAt (x, y);
        EXPECT_TRUE (coloursNear (bypassed.getPixelAt (x, y), background, 3));
        EXPECT_TRUE (coloursNear (active.getPixelAt (x, y), background.overlaidWith (juce::Colour (0xffff3b30).withAlpha (0.3f)), 3));
    }

    // Beyond the glow both faces show the bare enclosure.
    EXPECT_EQ (active.getPixelAt (140, 91), bypassed.getPixelAt (140, 91));
}

TEST_F (FaceFixture, StatusWordSaysOnOrBypassBesideTheLed)
{
    // Rows 102 to 113 are the height of the status word's box. The two column limits let the
    // callers look at one stretch of the word at a time.
    const auto countInk = [] (const juce::Image& image, int fromX, int toX) {
        int count = 0;

        for (int y = 102; y < 114; ++y)
            for (int x = fromX; x < toX; ++x)
                count += isBright (image.getPixelAt (x, y), enclosureAt (x, y)) ? 1 : 0;

        return count;
    };

    // "ON" is short; "BYPASS" runs on to the right in the same left-aligned box.
    const auto active = face (false);
    EXPECT_GT (countInk (active, 158, 172), 5);
    // Columns from 176 on are reached only by the longer word, so ink here would mean a wrong or
    // misplaced text.
    EXPECT_EQ (countInk (active, 176, 218), 0);

    const auto bypassed = face (true);
    EXPECT_GT (countInk (bypassed, 158, 172), 5);
    EXPECT_GT (countInk (bypassed, 176, 218), 5);
    // The box starts at x 158 and nothing may stick out to its left. The bypassed face suits this
    // check, as the lit LED's glow would reach to x 154.7.
    EXPECT_EQ (countInk (bypassed, 150, 158), 0);
}

TEST_F (FaceFixture, PressedCapIsOneAndAHalfPixelsLowerWhileRingAndShadowStay)
{
    // At four times the size the 1.5 px step is a whole 6 px.
    constexpr float scale = 4.0f;
    const auto up = face (false, scale);
    const auto pressed = face (true, scale);
    const juce::Point<float> centre (140.0f * scale, 322.0f * scale);

    int capPixels = 0, ringPixels = 0;

    // 120 px is 30 px of the face, enough to take in the ring, whose radius is 26.
    for (int y = (int) centre.y - 120; y <= (int) centre.y + 120; ++y)
    {
        for (int x = (int) centre.x - 120; x <= (int) centre.x + 120; ++x)
        {
            const auto distance = centre.getDistanceFrom ({ (float) x + 0.5f, (float) y + 0.5f });

            // The cap's radius is 19 px, or 76 here. Staying within 70 of the centre keeps clear
            // of its soft edge, and the same spot 6 px lower is as far inside the pressed cap.
            if (distance < 17.5f * scale) // inside the cap in both positions
            {
                ++capPixels;
                ASSERT_TRUE (coloursNear (pressed.getPixelAt (x, y + 6), up.getPixelAt (x, y), 1)) << x << ", " << y;
            }
            else if (distance > 21.0f * scale && distance < 25.5f * scale) // ring only
            {
                // The pressed cap reaches 20.5 px below the ring's centre, so a band from 21 to
                // 25.5 px is free of it in both positions and has to match exactly.
                ++ringPixels;
                ASSERT_EQ (pressed.getPixelAt (x, y), up.getPixelAt (x, y)) << x << ", " << y;
            }
        }
    }

    // Guards against loops that compare next to nothing. The inner disc holds about pi * 70 * 70 =
    // 15400 pixels and the band about 10500, so both limits leave ample room.
    EXPECT_GT (capPixels, 10000);
    EXPECT_GT (ringPixels, 5000);

    // The shadow's lower rim, below the ring, stays too.
    EXPECT_EQ (pressed.getPixelAt (140 * 4, 350 * 4), up.getPixelAt (140 * 4, 350 * 4));
    // The corner pixel is the flat surround, so this makes sure that the spot compared above is
    // not just background of that colour.
    EXPECT_NE (pressed.getPixelAt (140 * 4, 350 * 4), face (false).getPixelAt (0, 0));

    // Without the shift the caps differ: the highlight moved with them.
    EXPECT_FALSE (coloursNear (pressed.getPixelAt (135 * 4, 309 * 4), up.getPixelAt (135 * 4, 309 * 4), 8));
}

TEST_F (FaceFixture, ScrewsSitInTheCornersWithTheirSlotsTurned)
{
    constexpr float scale = 4.0f;
    const auto image = face (false, scale);

    struct Screw
    {
        // This angle is measured from the x axis, unlike the one polar() takes. At 0.6 the slot
        // runs towards (0.83, 0.56), so 3 px along it is about (2.5, 1.7) from the centre.
        float x, y, angle;
    };

    for (const auto& screw : { Screw { 22, 22, 0.6f }, Screw { 258, 22, 2.1f }, Screw { 22, 378, 1.2f }, Screw { 258, 378, 2.8f } })
    {
        SCOPED_TRACE (juce::String (screw.x) + ", " + juce::String (screw.y));
        const juce::Point<float> centre (screw.x, screw.y);

        // Along the slot it is dark at either side of the centre; across it the head
        // is light, and just outside the head the enclosure shows.
        for (const auto along : { 3.0f, -3.0f })
            EXPECT_TRUE (coloursNear (pixelAt (image, centre + juce::Point<float> (std::cos (screw.angle), std::sin (screw.angle)) * along, scale),
                                      juce::Colour (0xff3a3a40), 2));

        // The same direction turned by a right angle. Three pixels out is well off the slot, which
        // is 1.6 px thick, and still inside the head's 5.5 px radius.
        for (const auto across : { 3.0f, -3.0f })
            EXPECT_GT (pixelAt (image, centre + juce::Point<float> (-std::sin (screw.angle), std::cos (screw.angle)) * across, scale).getPerceivedBrightness(), 0.4f);

        // Seven pixels to the side clears the head and its outline, which ends at 5.9 px.
        EXPECT_TRUE (coloursNear (pixelAt (image, centre + juce::Point<float> (7.0f, 0.0f), scale),
                                  enclosureAt ((int) screw.x + 7, (int) screw.y), 3));
    }
}

TEST_F (FaceFixture, KnobPointersTurnWithTheirParametersFromSevenOClockToFive)
{
    const juce::Point<float> rateCentre (86.0f, 176.0f), depthCentre (194.0f, 176.0f);

    for (const auto position : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (position);
        setParameter (processor, "rate", position);
        // Depth gets the opposite of Rate, so two knobs bound the wrong way round would fail at 0
        // and at 1.
        setParameter (processor, "depth", 1.0f - position);
        const auto image = face (false, 4.0f);

        for (auto [centre, value] : { std::pair { rateCentre, position }, { depthCentre, 1.0f - position } })
        {
            // Clockwise from the top: 0 gives 1.2 pi, or 216 degrees, near seven o'clock; 0.5
            // gives a full turn, straight up; 1 gives 2.8 pi, which is 144 degrees, near five.
            const auto angle = pi * (1.2f + 1.6f * value);

            // Three points from near the hub to near the tip, so the pointer has to be a line at
            // this angle and not a dot.
            for (const auto distance : { 8.0f, 15.0f, 21.0f })
                EXPECT_TRUE (coloursNear (pixelAt (image, polar (centre, distance, angle), 4.0f), juce::Colour (0xfff3e2c7), 2));

            // Half a radian, about 29 degrees, to either side the knob must be dark: the pointer
            // is a narrow bar, and only one is there.
            for (const auto aside : { -0.5f, 0.5f })
                EXPECT_LT (pixelAt (image, polar (centre, 15.0f, angle + aside), 4.0f).getPerceivedBrightness(), 0.3f);
        }
    }
}

TEST_F (FaceFixture, ArcsShowOnlyInsideTheKnobBounds)
{
    const juce::Point<float> rateCentre (86.0f, 176.0f);
    // The arc starts at 1.2 pi, so 1.25 pi is passed as soon as the value exceeds about 0.03: lit
    // at full setting, unlit at zero. The point is about (56.3, 205.7), inside bounds that run
    // from 48 to 124 and 138 to 214.
    const auto lowerLeft = polar (rateCentre, 42.0f, 1.25f * pi); // on the diagonal, inside the bounds
    const auto left = polar (rateCentre, 42.0f, 1.5f * pi); // 4 px left of the bounds

    setParameter (processor, "rate", 1.0f);
    const auto full = face (false, 4.0f);
    EXPECT_TRUE (coloursNear (pixelAt (full, lowerLeft, 4.0f), juce::Colour (0xff8fd0ff), 2));
    // At full setting the lit arc would run through this point as well, but a child component is
    // clipped to its bounds, so the bare enclosure has to show.
    EXPECT_TRUE (coloursNear (face (false).getPixelAt ((int) left.x, (int) left.y), enclosureAt ((int) left.x, (int) left.y), 3));

    setParameter (processor, "rate", 0.0f);
    const auto empty = face (false, 4.0f);
    const auto background = enclosureAt ((int) lowerLeft.x, (int) lowerLeft.y);
    // At zero only the unlit track is left, black at 0.35 over the enclosure. The point lies below
    // the sheen.
    EXPECT_TRUE (coloursNear (pixelAt (empty, lowerLeft, 4.0f), background.overlaidWith (juce::Colours::black.withAlpha (0.35f)), 3));
}

TEST_F (FaceFixture, BypassChangesOnlyTheLedTheStatusWordAndTheFootswitch)
{
    // Each area has a small margin. The LED's takes in the outer glow, from 125.3 to 154.7 across,
    // and the cap's takes in both positions, from 303 down to 342.5.
    const juce::Rectangle<int> led (124, 92, 32, 32), statusWord (157, 101, 62, 14), footswitchCap (120, 302, 40, 42);
    const auto changed = differences (face (false), face (true));

    int inLed = 0, inStatus = 0, inCap = 0;

    for (const auto& p : changed)
    {
        inLed += led.contains (p) ? 1 : 0;
        inStatus += statusWord.contains (p) ? 1 : 0;
        inCap += footswitchCap.contains (p) ? 1 : 0;
        EXPECT_TRUE (led.contains (p) || statusWord.contains (p) || footswitchCap.contains (p)) << p.toString();
    }

    // Without these limits two identical faces would pass, since the loop above would have nothing
    // to check.
    EXPECT_GT (inLed, 100);
    EXPECT_GT (inStatus, 10);
    EXPECT_GT (inCap, 100);
}

TEST_F (FaceFixture, RawBypassOfExactlyHalfShowsTheActiveFace)
{
    const auto active = face (false);
    const auto bypassed = face (true);
    auto* raw = processor.apvts.getRawParameterValue ("bypass");

    // Written straight into the raw value, because setting the parameter snaps it to 0 or 1 and
    // could not leave a half there. The parameter itself still stands at bypassed from face
    // (true), so a face painted from that instead would fail here.
    raw->store (0.5f);
    EXPECT_TRUE (differences (renderComponent (editor), active).empty());

    // Just over the half must already show bypassed: the limit is strictly greater than 0.5.
    raw->store (0.5001f);
    EXPECT_TRUE (differences (renderComponent (editor), bypassed).empty());
}

TEST_F (FaceFixture, KnobsOfParametersSetToNaNShowTheirLowestSetting)
{
    // A broken host's NaN reaches the knobs through their attachments.
    setParameter (processor, "rate", 0.0f);
    setParameter (processor, "depth", 0.0f);
    const auto atZero = face (false, 2.0f);

    // The reference at zero is rendered before this, as NaN replaces the values. The faces must
    // then agree in every pixel, pointers and arcs included.
    setParameter (processor, "rate", std::numeric_limits<float>::quiet_NaN());
    setParameter (processor, "depth", std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (differences (face (false, 2.0f), atZero).empty());
}

//==============================================================================
namespace
{
/** One expected fill of the face: a shape with its fill and bounds, or a text. */
struct Expected
{
    juce::FillType fill;
    juce::Rectangle<float> bounds; // shapes only
    // expectRecordedFace takes an entry with an empty string for a shape, so a text entry always
    // needs some characters.
    juce::String string; // texts only
    juce::Rectangle<int> box;
    juce::Justification justification { juce::Justification::centred };
    juce::Font font = kr7shared::makeDefaultFont();

    static Expected shape (juce::FillType fill, juce::Rectangle<float> bounds)
    {
        return { fill, bounds, {}, {}, juce::Justification::centred, kr7shared::makeDefaultFont() };
    }

    static Expected text (juce::Colour colour, float height, int style, const juce::String& string, juce::Rectangle<int> box,
                          juce::Justification justification = juce::Justification::centred)
    {
        return { colour, {}, string, box, justification, kr7shared::makeFont (height, style) };
    }
};

juce::FillType gradient (juce::uint32 from, juce::Point<float> fromPoint, juce::uint32 to, juce::Point<float> toPoint)
{
    // The last argument makes it linear, not radial, so the two points are the ends of the axis.
    return juce::ColourGradient (juce::Colour (from), fromPoint, juce::Colour (to), toPoint, false);
}

juce::FillType colour (juce::uint32 argb, float alpha = 1.0f)
{
    // The alpha given here replaces the one in argb, so without it the colour is opaque whatever
    // its top byte says.
    return juce::Colour (argb).withAlpha (alpha);
}

/** A bar of the given thickness between two points, as drawLine fills it: its bounds. */
juce::Rectangle<float> barBounds (juce::Point<float> a, juce::Point<float> b, float thickness)
{
    juce::Path bar;
    // A tilted bar's bounds are wider than its end points tell. A screw slot 8 long and 1.6 thick
    // at angle 0.6 spans about 7.5 by 5.8.
    bar.addLineSegment ({ a, b }, thickness);
    return bar.getBounds();
}

std::vector<Expected> expectedFace (bool bypassed)
{
    const auto white = 0xffffffffu, black = 0xff000000u;
    // The order is the order of painting and part of the check, as fills are matched one by one.
    // The third entry is the enclosure's outline, which reaches 0.75 px past its edge on each
    // side.
    std::vector<Expected> face {
        Expected::shape (colour (0xff101013), { 0, 0, 280, 400 }),
        Expected::shape (gradient (0xff4a7ec2, { 5, 5 }, 0xff173a5e, { 275, 395 }), { 5, 5, 270, 390 }),
        Expected::shape (colour (0xff0d2238), { 4.25f, 4.25f, 271.5f, 391.5f }),
        Expected::shape (colour (white, 0.1f), { 11, 11, 258, 163.8f }),
    };

    for (auto [x, y, angle] : { std::tuple { 22.0f, 22.0f, 0.6f }, { 258.0f, 22.0f, 2.1f }, { 22.0f, 378.0f, 1.2f }, { 258.0f, 378.0f, 2.8f } })
    {
        // Half the slot as a vector: the bar runs 4 px to either side of the screw's centre, along
        // the angle that the screw test samples.
        const juce::Point<float> slot (4.0f * std::cos (angle), 4.0f * std::sin (angle));
        face.push_back (Expected::shape (gradient (0xffe8e8ec, { x - 5, y - 5 }, 0xff7d7d85, { x + 5, y + 5 }), { x - 5.5f, y - 5.5f, 11, 11 }));
        face.push_back (Expected::shape (colour (black, 0.35f), { x - 5.9f, y - 5.9f, 11.8f, 11.8f }));
        face.push_back (Expected::shape (colour (0xff3a3a40), barBounds ({ x - slot.x, y - slot.y }, { x + slot.x, y + slot.y }, 1.6f)));
    }

    const auto ink = 0xffffffffu;
    const auto bold = juce::Font::bold;
    face.push_back (Expected::text (juce::Colour (ink), 14.0f, bold, "M O R V A N E   R E D E D A", { 0, 16, 280, 20 }));
    face.push_back (Expected::text (juce::Colour (ink), 30.0f, bold, "KR-7", { 0, 38, 280, 36 }));
    face.push_back (Expected::text (juce::Colour (0xffcfe2f5), 11.0f, bold, "R E R A Z U", { 0, 76, 280, 16 }));

    // The LED: bezel, socket, two glows only while lit, lens and highlight
    face.push_back (Expected::shape (colour (0xffc9c9cf), { 130.5f, 98.5f, 19, 19 }));
    face.push_back (Expected::shape (colour (0xff55555c), { 132, 100, 16, 16 }));

    // The active face therefore has two fills more than the bypassed one, and they must come after
    // the socket and before the lens, which lies on top of the glow.
    if (! bypassed)
    {
        // A circle of radius 14.7 about the LED's centre at (140, 108): 140 - 14.7 = 125.3.
        face.push_back (Expected::shape (colour (0xffff3b30, 0.3f), { 125.3f, 93.3f, 29.4f, 29.4f }));
        face.push_back (Expected::shape (colour (0xffff3b30, 0.35f), { 129.5f, 97.5f, 21, 21 }));
    }

    face.push_back (Expected::shape (colour (bypassed ? 0xff57120e : 0xffff5147), { 133, 101, 14, 14 }));
    face.push_back (Expected::shape (colour (white, bypassed ? 0.18f : 0.85f), { 136.85f, 104.15f, 3.85f, 2.8f }));

    // Left-aligned, so both words start at the same place; the labels around it are centred.
    face.push_back (Expected::text (juce::Colour (ink).withAlpha (0.75f), 8.5f, bold, bypassed ? "BYPASS" : "ON", { 158, 102, 60, 12 },
                                    juce::Justification::centredLeft));
    face.push_back (Expected::text (juce::Colour (ink), 11.5f, bold, "RATE", { 48, 122, 76, 14 }));
    face.push_back (Expected::text (juce::Colour (ink), 11.5f, bold, "DEPTH", { 156, 122, 76, 14 }));

    // The footswitch: shadow and ring stay, cap and highlight go down when pressed
    const auto d = bypassed ? 1.5f : 0.0f;
    face.push_back (Expected::shape (colour (black, 0.5f), { 113, 298, 54, 54 }));
    face.push_back (Expected::shape (gradient (0xfff0f0f4, { 114, 296 }, 0xff83838c, { 166, 348 }), { 114, 296, 52, 52 }));
    // The step goes into the gradient's points as well as the bounds, so the shading travels with
    // the cap and does not slide over it.
    face.push_back (Expected::shape (gradient (0xffdcdce1, { 121, 303 + d }, 0xff8f8f98, { 159, 341 + d }), { 121, 303 + d, 38, 38 }));
    face.push_back (Expected::shape (colour (white, 0.5f), { 129, 308 + d, 13, 8 }));

    face.push_back (Expected::text (juce::Colour (ink).withAlpha (0.65f), 9.0f, bold, "T R U E   B Y P A S S", { 0, 360, 280, 12 }));
    face.push_back (Expected::text (juce::Colour (ink).withAlpha (0.45f), 8.5f, juce::Font::plain, "Morvane Rededa KR-7 Rerazu", { 0, 378, 280, 12 }));
    return face;
}

void expectRecordedFace (const std::vector<RecordedFill>& fills, const std::vector<Expected>& expected)
{
    // The place in the recorded fills, apart from i because a text takes one fill for each glyph,
    // not one for the whole entry. A shape moves it by one, and readTextRun has to move it past
    // the run.
    size_t index = 0;

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE ("expected fill " + std::to_string (i) + (e.string.isNotEmpty() ? ": \"" + e.string.toStdString() + "\"" : std::string()));
        // Ends the comparison before an index past the end. It returns from this function only, so
        // the caller goes on to its next state.
        ASSERT_LT (index, fills.size());

        if (e.string.isEmpty())
        {
            const auto& fill = fills[index++];
            // Tells a glyph from a shape, so that lettering painted too early is reported here as
            // such.
            EXPECT_NE (fill.kind, RecordedFill::Kind::glyph);
            EXPECT_TRUE (sameFill (fill.fill, e.fill));
            EXPECT_TRUE (boundsNear (fill.bounds(), e.bounds));
        }
        else
        {
            // The wanted run is laid out from the same font, string, box and justification, and
            // its length says how many glyphs to read. A missing glyph thus shows up in the
            // comparisons below.
            const auto wanted = expectedTextRun (e.font, e.string, e.box, e.justification);
            const auto drawn = readTextRun (fills, index, wanted.glyphs.size());
            EXPECT_TRUE (sameFill (drawn.fill, e.fill));
            EXPECT_EQ (drawn.font.getHeight(), e.font.getHeight());
            EXPECT_EQ (drawn.font.getStyleFlags(), e.font.getStyleFlags());
            // The font has to ask for the default sans serif by that name, not for one particular
            // typeface.
            EXPECT_EQ (drawn.font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
            EXPECT_EQ (drawn.glyphs, wanted.glyphs);
            EXPECT_EQ (drawn.origins, wanted.origins);
        }
    }

    // Reaching the end of the expected list is not enough: anything painted on top afterwards
    // would leave fills over.
    EXPECT_EQ (index, fills.size()) << "fills after the last expected one";
}
} // namespace

TEST_F (FaceFixture, PaintPutsDownEveryElementInOrderWithItsColourAndGeometry)
{
    for (const auto bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "active");
        setParameter (processor, "bypass", bypassed ? 1.0f : 0.0f);

        RecordingContext context (editor.getLocalBounds());
        juce::Graphics g (context);
        // Called directly and not through a render of the whole component, so the child knobs add
        // no fills, and expectedFace lists none for them.
        editor.paint (g);

        expectRecordedFace (context.fills, expectedFace (bypassed));
    }
}
