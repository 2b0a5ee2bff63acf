#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

//==============================================================================
/** Where the pedal's face puts what it draws, in the face's own pixels (px),
    with y growing downwards; a window at another scale multiplies them all.
    The editor sizes, paints and hit-tests itself from these alone, and the
    tests that need somewhere to click take their points from here. Plain
    constants on juce_graphics's types: no JUCE build of its own.

    Many are made from others at start-up. Each file that includes this keeps
    copies of its own, made in the order written here: inline variables would
    be shared, and Clang does not keep their order across files.
*/
namespace Kr7FaceLayout
{
constexpr int faceWidth = 280, faceHeight = 400; // the face never resizes
constexpr int centreLine = faceWidth / 2; // the LED and the footswitch sit on it
const juce::Rectangle<int> face (0, 0, faceWidth, faceHeight);

//==============================================================================
// The enclosure, inset from the face's edge, and the sheen over its upper part
const juce::Rectangle<float> enclosure = face.toFloat().reduced (5.0f);
constexpr float enclosureCornerRadius = 18.0f;
constexpr float enclosureEdgeThickness = 1.5f;
const juce::Rectangle<float> sheenArea = enclosure.reduced (6.0f).withHeight (0.42f * enclosure.getHeight());
constexpr float sheenCornerRadius = 14.0f;

//==============================================================================
/** A corner screw: its head's centre and the angle of its slot (radians,
    clockwise from the horizontal), each turned its own way as screws are.
*/
struct Screw
{
    juce::Point<float> centre;
    float slotAngle;
};

constexpr float screwInset = 22.0f; // from each side the screw is near to its head's centre
constexpr std::array<Screw, 4> screws { {
    { { screwInset, screwInset }, 0.6f },
    { { (float) faceWidth - screwInset, screwInset }, 2.1f },
    { { screwInset, (float) faceHeight - screwInset }, 1.2f },
    { { (float) faceWidth - screwInset, (float) faceHeight - screwInset }, 2.8f },
} };
constexpr float screwHeadRadius = 5.5f;
constexpr float screwShadingReach = 5.0f; // the head's shading runs from this far up-left of the centre to as far down-right
constexpr float screwRimThickness = 0.8f;
constexpr float screwSlotHalfLength = 4.0f, screwSlotThickness = 1.6f;

//==============================================================================
/** A line of lettering: the box it is set in and its font's height. */
struct TextLine
{
    juce::Rectangle<int> box;
    float fontHeight;
};

// The maker, the model and the subtitle across the top
const TextLine makerLine { { 0, 16, faceWidth, 20 }, 14.0f };
const TextLine modelLine { { 0, 38, faceWidth, 36 }, 30.0f };
const TextLine subtitleLine { { 0, 76, faceWidth, 16 }, 11.0f };

//==============================================================================
// The status LED, from its lens outwards, and the word beside it
const juce::Point<int> ledCentre (centreLine, 108);
constexpr float ledLensRadius = 7.0f;
constexpr float ledSocketRadius = ledLensRadius + 1.0f;
constexpr float ledBezelRadius = ledLensRadius + 2.5f;
constexpr float ledInnerGlowRadius = 1.5f * ledLensRadius, ledOuterGlowRadius = 2.1f * ledLensRadius; // lit only
const juce::Rectangle<float> ledReflection (-0.45f * ledLensRadius, -0.55f * ledLensRadius,
                                            0.55f * ledLensRadius, 0.4f * ledLensRadius); // from the LED's centre
const TextLine statusWord { { ledCentre.x + 18, ledCentre.y - 6, 60, 12 }, 8.5f }; // centred on the LED's height

//==============================================================================
// The knobs, and each one's caption just above its bounds
const juce::Rectangle<int> rateKnob (48, 138, 76, 76), depthKnob (156, 138, 76, 76);
constexpr int captionHeight = 14, captionGap = 2; // the gap between a caption and its knob's bounds
constexpr float captionFontHeight = 11.5f;

inline juce::Rectangle<int> captionAbove (juce::Rectangle<int> knob)
{
    return knob.withHeight (captionHeight).translated (0, -(captionGap + captionHeight));
}

const TextLine rateCaption { captionAbove (rateKnob), captionFontHeight };
const TextLine depthCaption { captionAbove (depthKnob), captionFontHeight };

//==============================================================================
// The footswitch: the square that takes its presses, and the switch drawn
// about that square's centre
constexpr int footswitchSize = 64;
const juce::Rectangle<int> footswitchSquare (centreLine - footswitchSize / 2, 290, footswitchSize, footswitchSize);
constexpr float footswitchShadowRadius = 27.0f, footswitchShadowDrop = 3.0f; // the shadow sits this far below the switch
constexpr float footswitchRingRadius = 26.0f;
constexpr float footswitchCapRadius = 19.0f;
constexpr float footswitchCapTravel = 1.5f; // how much lower a pressed cap sits
const juce::Rectangle<float> footswitchHighlightArea (-11.0f, -14.0f, 13.0f, 8.0f); // from the cap's centre

// The lines under the footswitch
const TextLine trueBypassLine { { 0, 360, faceWidth, 12 }, 9.0f };
const TextLine footLine { { 0, 378, faceWidth, 12 }, 8.5f };
} // namespace Kr7FaceLayout

//==============================================================================
/** Every colour the face paints, named for what it paints. */
namespace Kr7Palette
{
const juce::Colour white (0xffffffff), black (0xff000000); // what the tints below are made from

// The enclosure
const juce::Colour surround (0xff101013); // outside the enclosure's rounded corners
const juce::Colour enclosureLight (0xff4a7ec2), enclosureDark (0xff173a5e); // its shading, top left to bottom right
const juce::Colour enclosureEdge (0xff0d2238);
const juce::Colour sheen = white.withAlpha (0.1f); // over the enclosure's upper part, and the knobs' grip marks
const juce::Colour shade = black.withAlpha (0.35f); // the screws' rims, and a knob's scale beyond its value

// The screws
const juce::Colour screwLight (0xffe8e8ec), screwDark (0xff7d7d85), screwSlot (0xff3a3a40);

// The lettering
const juce::Colour ink = white;
const juce::Colour inkSub (0xffcfe2f5); // the subtitle
const juce::Colour statusInk = ink.withAlpha (0.75f);
const juce::Colour trueBypassInk = ink.withAlpha (0.65f);
const juce::Colour footInk = ink.withAlpha (0.45f);

// The LED
const juce::Colour ledBezel (0xffc9c9cf), ledSocket (0xff55555c);
const juce::Colour ledGlow (0xffff3b30); // lit, it glows in two discs of this
const juce::Colour ledOuterGlow = ledGlow.withAlpha (0.3f), ledInnerGlow = ledGlow.withAlpha (0.35f);
const juce::Colour ledLit (0xffff5147), ledDark (0xff57120e); // the lens
const juce::Colour ledLitReflection = white.withAlpha (0.85f), ledDarkReflection = white.withAlpha (0.18f);

// The knobs
const juce::Colour knobValue (0xff8fd0ff); // the scale up to the knob's value
const juce::Colour knobTicks = white.withAlpha (0.65f);
const juce::Colour knobShadow = black.withAlpha (0.45f);
const juce::Colour knobLight (0xff55555e), knobDark (0xff232328); // the body's shading
const juce::Colour knobCapLight (0xff3c3c44), knobCapDark (0xff17171b);
const juce::Colour cream (0xfff3e2c7); // the pointer and its pivot

// The footswitch
const juce::Colour footswitchShadow = black.withAlpha (0.5f);
const juce::Colour footswitchRingLight (0xfff0f0f4), footswitchRingDark (0xff83838c);
const juce::Colour footswitchCapLight (0xffdcdce1), footswitchCapDark (0xff8f8f98);
const juce::Colour footswitchHighlight = white.withAlpha (0.5f);
} // namespace Kr7Palette
