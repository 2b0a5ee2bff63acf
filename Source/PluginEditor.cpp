#include "PluginEditor.h"
#include "shared/JuceCompat.h"
#include "shared/Parameters.h"

#include <Kr7Typefaces.h>

#include <cmath>
#include <utility>

using namespace Kr7FaceLayout;
using namespace Kr7Palette;

namespace
{
//==============================================================================
/** The bounds of a circle, for fillEllipse and drawEllipse. */
juce::Rectangle<float> circle (juce::Point<float> centre, float radius)
{
    return juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre);
}

/** A line of lettering in its box, in the default typeface. */
void drawLettering (juce::Graphics& g, const juce::String& text, const TextLine& line, juce::Colour colour, int style,
                    juce::Justification justification = juce::Justification::centred)
{
    g.setColour (colour);
    g.setFont (kr7shared::makeFont (line.fontHeight, style));
    g.drawText (text, line.box, justification, false);
}
} // namespace

//==============================================================================
void PedalLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    const auto w = (float) width;
    const auto h = (float) height;
    const auto s = juce::jmin (w, h);
    const auto cx = (float) x + w / 2.0f;
    const auto cy = (float) y + h / 2.0f;
    const auto r = s / 2.0f;
    const auto scaleRadius = r + 4.0f; // the value arc and the rest of the scale, just outside the body
    const juce::Rectangle<float> knob (cx - s / 2.0f, cy - 0.46f * s, s, 0.92f * s);
    // A host that sends NaN for a parameter hands the knob a position of NaN,
    // which no path can be drawn from: such a knob shows its lowest setting.
    const auto position = std::isfinite (sliderPos) ? sliderPos : 0.0f;
    const auto angle = rotaryStartAngle + position * (rotaryEndAngle - rotaryStartAngle);

    // Angle 0 points straight up and angles grow clockwise, as in Path::addCentredArc.
    const auto polar = [cx, cy] (float distance, float theta) {
        return juce::Point<float> (cx + distance * std::sin (theta), cy - distance * std::cos (theta));
    };

    const juce::PathStrokeType arcStroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // Value arc, then the rest of the scale
    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, scaleRadius, scaleRadius, 0.0f, rotaryStartAngle, angle, true);
    g.setColour (knobValue);
    g.strokePath (valueArc, arcStroke);

    juce::Path remainingArc;
    remainingArc.addCentredArc (cx, cy, scaleRadius, scaleRadius, 0.0f, angle, rotaryEndAngle, true);
    g.setColour (shade);
    g.strokePath (remainingArc, arcStroke);

    // Scale ticks, straddling the body's edge
    g.setColour (knobTicks);

    for (int k = 0; k <= 10; ++k)
    {
        const auto tickAngle = rotaryStartAngle + ((float) k / 10.0f) * (rotaryEndAngle - rotaryStartAngle);
        g.drawLine (juce::Line<float> (polar (r - 1.0f, tickAngle), polar (r + 1.5f, tickAngle)), 1.2f);
    }

    // Drop shadow and body
    g.setColour (knobShadow);
    g.fillEllipse (knob.translated (0.0f, 3.0f));

    g.setGradientFill (juce::ColourGradient (knobLight, cx - r, cy - r, knobDark, cx + r, cy + r, false));
    g.fillEllipse (knob);

    // Grip marks: twelve 15-degree arcs, fixed while the knob turns
    const auto gripRadius = r - 1.5f;
    g.setColour (sheen);

    for (int k = 0; k < 24; k += 2)
    {
        juce::Path mark;
        mark.addCentredArc (cx, cy, gripRadius, gripRadius, 0.0f,
                            ((float) k / 24.0f) * juce::MathConstants<float>::twoPi,
                            ((float) (k + 1) / 24.0f) * juce::MathConstants<float>::twoPi, true);
        g.strokePath (mark, juce::PathStrokeType (2.5f));
    }

    // Cap, pointer and pivot
    const auto inset = 0.34f * r;
    const auto cap = knob.reduced (inset);
    g.setGradientFill (juce::ColourGradient (knobCapLight, cap.getX(), cap.getY(),
                                             knobCapDark, cap.getRight(), cap.getBottom(), false));
    g.fillEllipse (cap);

    const auto tip = polar (0.62f * r, angle);
    g.setColour (cream);
    g.drawLine (cx, cy, tip.x, tip.y, 3.0f);
    g.fillEllipse (cx - 2.5f, cy - 2.5f, 5.0f, 5.0f);
}

//==============================================================================
LetteringLookAndFeel::LetteringLookAndFeel()
    : regular (juce::Typeface::createSystemTypefaceFor (Kr7Typefaces::DejaVuSans_ttf, Kr7Typefaces::DejaVuSans_ttfSize))
    , bold (juce::Typeface::createSystemTypefaceFor (Kr7Typefaces::DejaVuSansBold_ttf, Kr7Typefaces::DejaVuSansBold_ttfSize))
    , previousDefault (&juce::LookAndFeel::getDefaultLookAndFeel())
{
    juce::LookAndFeel::setDefaultLookAndFeel (this);
    // Fonts already drawn keep the typefaces found before: found again, they are these.
    juce::Typeface::clearTypefaceCache();
}

LetteringLookAndFeel::~LetteringLookAndFeel()
{
    juce::LookAndFeel::setDefaultLookAndFeel (previousDefault.get());
    juce::Typeface::clearTypefaceCache();
}

juce::Typeface::Ptr LetteringLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        return font.isBold() ? bold : regular;

    return LookAndFeel_V4::getTypefaceForFont (font);
}

//==============================================================================
Kr7Editor::Kr7Editor (Kr7Processor& p)
    : AudioProcessorEditor (&p)
    , processorRef (p)
{
    setSize (faceWidth, faceHeight);

    for (auto* knob : { &rateSlider, &depthSlider })
    {
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob->setLookAndFeel (&pedalLookAndFeel);
        addAndMakeVisible (*knob);
    }

    // Attached only once styled, so each knob takes its parameter's range and value as it is shown.
    rateAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processorRef.apvts, juce::String (kr7shared::parameters::rate.id), rateSlider);
    depthAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processorRef.apvts, juce::String (kr7shared::parameters::depth.id), depthSlider);

    lastBypassed = isBypassed();
    startTimerHz (15);
}

Kr7Editor::~Kr7Editor()
{
    // The knobs must let go of the look-and-feel before the members are destroyed.
    rateSlider.setLookAndFeel (nullptr);
    depthSlider.setLookAndFeel (nullptr);
}

//==============================================================================
bool Kr7Editor::isBypassed() const
{
    const auto* bypass = processorRef.apvts.getRawParameterValue (kr7shared::parameters::bypass.id);
    return bypass != nullptr && kr7shared::parameters::Switch::isOn (bypass->load());
}

void Kr7Editor::setHostBypassed (bool isHostBypassed)
{
    if (std::exchange (hostBypassed, isHostBypassed) != isHostBypassed)
        repaint();
}

juce::Rectangle<int> Kr7Editor::footswitchArea() const
{
    return footswitchSquare;
}

void Kr7Editor::resized()
{
    rateSlider.setBounds (rateKnob);
    depthSlider.setBounds (depthKnob);
}

void Kr7Editor::mouseDown (const juce::MouseEvent& e)
{
    // Any button toggles, once per press: a double click toggles twice.
    if (! footswitchArea().contains (e.getPosition()))
        return;

    if (auto* bypass = processorRef.apvts.getParameter (kr7shared::parameters::bypass.id))
        bypass->setValueNotifyingHost (isBypassed() ? 0.0f : 1.0f);

    repaint();
}

void Kr7Editor::timerCallback()
{
    const auto bypassed = isBypassed();

    if (bypassed != lastBypassed)
    {
        lastBypassed = bypassed;
        repaint();
    }
}

//==============================================================================
void Kr7Editor::paint (juce::Graphics& g)
{
    // Read once, so that the LED, the status word and the switch always agree.
    // The LED and its word say whether the pedal is heard; the switch shows
    // its own "bypass", the one a press toggles.
    const auto bypassed = isBypassed();
    const auto silent = bypassed || hostBypassed;

    // Surround, enclosure, outline and sheen
    g.fillAll (surround);

    g.setGradientFill (juce::ColourGradient (enclosureLight, enclosure.getX(), enclosure.getY(),
                                             enclosureDark, enclosure.getRight(), enclosure.getBottom(), false));
    g.fillRoundedRectangle (enclosure, enclosureCornerRadius);

    g.setColour (enclosureEdge);
    g.drawRoundedRectangle (enclosure, enclosureCornerRadius, enclosureEdgeThickness);

    g.setColour (sheen);
    g.fillRoundedRectangle (sheenArea, sheenCornerRadius);

    // Corner screws
    for (const auto& screw : screws)
        drawScrew (g, screw);

    // Maker, model and subtitle
    drawLettering (g, "M O R V A N E   R E D E D A", makerLine, ink, juce::Font::bold);
    drawLettering (g, "KR-7", modelLine, ink, juce::Font::bold);
    drawLettering (g, "R E R A Z U", subtitleLine, inkSub, juce::Font::bold);

    // Status LED and its word
    drawLed (g, ! silent);
    drawLettering (g, silent ? "BYPASS" : "ON", statusWord, statusInk, juce::Font::bold, juce::Justification::centredLeft);

    // Knob captions, above the knobs' bounds
    drawLettering (g, "RATE", rateCaption, ink, juce::Font::bold);
    drawLettering (g, "DEPTH", depthCaption, ink, juce::Font::bold);

    // Footswitch and the lines under it
    drawFootswitch (g, bypassed);
    drawLettering (g, "T R U E   B Y P A S S", trueBypassLine, trueBypassInk, juce::Font::bold);
    drawLettering (g, "Morvane Rededa KR-7 Rerazu", footLine, footInk, juce::Font::plain);
}

//==============================================================================
void Kr7Editor::drawScrew (juce::Graphics& g, const Screw& screw) const
{
    const auto [x, y] = screw.centre;
    const auto head = circle (screw.centre, screwHeadRadius);

    g.setGradientFill (juce::ColourGradient (screwLight, x - screwShadingReach, y - screwShadingReach,
                                             screwDark, x + screwShadingReach, y + screwShadingReach, false));
    g.fillEllipse (head);

    g.setColour (shade);
    g.drawEllipse (head, screwRimThickness);

    const auto s = screwSlotHalfLength * std::sin (screw.slotAngle);
    const auto c = screwSlotHalfLength * std::cos (screw.slotAngle);
    g.setColour (screwSlot);
    g.drawLine (x - c, y - s, x + c, y + s, screwSlotThickness);
}

void Kr7Editor::drawLed (juce::Graphics& g, bool lit) const
{
    const auto centre = ledCentre.toFloat();

    const auto disc = [&g, centre] (juce::Colour colour, float radius) {
        g.setColour (colour);
        g.fillEllipse (circle (centre, radius));
    };

    disc (ledBezel, ledBezelRadius);
    disc (ledSocket, ledSocketRadius);

    if (lit)
    {
        disc (ledOuterGlow, ledOuterGlowRadius);
        disc (ledInnerGlow, ledInnerGlowRadius);
    }

    disc (lit ? ledLit : ledDark, ledLensRadius);

    // A small flat reflection above and left of the lens's centre
    g.setColour (lit ? ledLitReflection : ledDarkReflection);
    g.fillEllipse (ledReflection.translated (centre.x, centre.y));
}

void Kr7Editor::drawFootswitch (juce::Graphics& g, bool pressed) const
{
    // Drawn about the centre of the square that takes the presses.
    const auto centre = footswitchArea().getCentre().toFloat();

    g.setColour (footswitchShadow);
    g.fillEllipse (circle (centre.translated (0.0f, footswitchShadowDrop), footswitchShadowRadius));

    const auto ring = circle (centre, footswitchRingRadius);
    g.setGradientFill (juce::ColourGradient (footswitchRingLight, ring.getX(), ring.getY(),
                                             footswitchRingDark, ring.getRight(), ring.getBottom(), false));
    g.fillEllipse (ring);

    // Pressing lowers the cap and its highlight; the ring and shadow stay.
    const auto capCentre = centre.translated (0.0f, pressed ? footswitchCapTravel : 0.0f);
    const auto cap = circle (capCentre, footswitchCapRadius);

    g.setGradientFill (juce::ColourGradient (footswitchCapLight, cap.getX(), cap.getY(),
                                             footswitchCapDark, cap.getRight(), cap.getBottom(), false));
    g.fillEllipse (cap);

    g.setColour (footswitchHighlight);
    g.fillEllipse (footswitchHighlightArea.translated (capCentre.x, capCentre.y));
}
