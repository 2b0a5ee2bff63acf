#include "PluginEditor.h"
#include "shared/JuceCompat.h"

#include <Kr7Typefaces.h>

#include <cmath>
#include <utility>

namespace
{
//==============================================================================
// The palette: lettering and the knobs' pointer. Every other colour is used once,
// at its point of drawing.
const juce::Colour ink (0xffffffff);
const juce::Colour inkSub (0xffcfe2f5);
const juce::Colour cream (0xfff3e2c7);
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
    valueArc.addCentredArc (cx, cy, r + 4.0f, r + 4.0f, 0.0f, rotaryStartAngle, angle, true);
    g.setColour (juce::Colour (0xff8fd0ff));
    g.strokePath (valueArc, arcStroke);

    juce::Path remainingArc;
    remainingArc.addCentredArc (cx, cy, r + 4.0f, r + 4.0f, 0.0f, angle, rotaryEndAngle, true);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.strokePath (remainingArc, arcStroke);

    // Scale ticks, straddling the body's edge
    g.setColour (juce::Colours::white.withAlpha (0.65f));

    for (int k = 0; k <= 10; ++k)
    {
        const auto tickAngle = rotaryStartAngle + ((float) k / 10.0f) * (rotaryEndAngle - rotaryStartAngle);
        g.drawLine (juce::Line<float> (polar (r - 1.0f, tickAngle), polar (r + 1.5f, tickAngle)), 1.2f);
    }

    // Drop shadow and body
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillEllipse (knob.getX(), knob.getY() + 3.0f, s, 0.92f * s);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff55555e), cx - r, cy - r,
                                             juce::Colour (0xff232328), cx + r, cy + r, false));
    g.fillEllipse (knob);

    // Grip marks: twelve 15-degree arcs, fixed while the knob turns
    g.setColour (juce::Colours::white.withAlpha (0.1f));

    for (int k = 0; k < 24; k += 2)
    {
        juce::Path mark;
        mark.addCentredArc (cx, cy, r - 1.5f, r - 1.5f, 0.0f,
                            ((float) k / 24.0f) * juce::MathConstants<float>::twoPi,
                            ((float) (k + 1) / 24.0f) * juce::MathConstants<float>::twoPi, true);
        g.strokePath (mark, juce::PathStrokeType (2.5f));
    }

    // Cap, pointer and pivot
    const auto inset = 0.34f * r;
    const juce::Rectangle<float> cap (knob.getX() + inset, knob.getY() + inset,
                                      juce::jmax (0.0f, s - 2.0f * inset), juce::jmax (0.0f, 0.92f * s - 2.0f * inset));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3c3c44), cap.getX(), cap.getY(),
                                             juce::Colour (0xff17171b), cap.getRight(), cap.getBottom(), false));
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
    setSize (280, 400);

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
    return bypass != nullptr && bypass->load() > 0.5f;
}

void Kr7Editor::setHostBypassed (bool isHostBypassed)
{
    if (std::exchange (hostBypassed, isHostBypassed) != isHostBypassed)
        repaint();
}

juce::Rectangle<int> Kr7Editor::footswitchArea() const
{
    return { getWidth() / 2 - 32, 290, 64, 64 };
}

void Kr7Editor::resized()
{
    rateSlider.setBounds (48, 138, 76, 76);
    depthSlider.setBounds (156, 138, 76, 76);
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
    const auto width = getWidth();
    const auto height = (float) getHeight();

    // Surround, enclosure, outline and sheen
    g.fillAll (juce::Colour (0xff101013));

    const auto enclosure = getLocalBounds().toFloat().reduced (5.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4a7ec2), enclosure.getX(), enclosure.getY(),
                                             juce::Colour (0xff173a5e), enclosure.getRight(), enclosure.getBottom(), false));
    g.fillRoundedRectangle (enclosure, 18.0f);

    g.setColour (juce::Colour (0xff0d2238));
    g.drawRoundedRectangle (enclosure, 18.0f, 1.5f);

    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.fillRoundedRectangle (juce::Rectangle<float> (enclosure.getX() + 6.0f, enclosure.getY() + 6.0f,
                                                    juce::jmax (0.0f, enclosure.getWidth() - 12.0f),
                                                    juce::jmax (0.0f, enclosure.getHeight() * 0.42f)),
                            14.0f);

    // Corner screws
    drawScrew (g, 22.0f, 22.0f, 0.6f);
    drawScrew (g, (float) width - 22.0f, 22.0f, 2.1f);
    drawScrew (g, 22.0f, height - 22.0f, 1.2f);
    drawScrew (g, (float) width - 22.0f, height - 22.0f, 2.8f);

    // Maker, model and subtitle
    g.setColour (ink);
    g.setFont (kr7shared::makeFont (14.0f, juce::Font::bold));
    g.drawText ("M O R V A N E   R E D E D A", 0, 16, width, 20, juce::Justification::centred, false);
    g.setFont (kr7shared::makeFont (30.0f, juce::Font::bold));
    g.drawText ("KR-7", 0, 38, width, 36, juce::Justification::centred, false);
    g.setColour (inkSub);
    g.setFont (kr7shared::makeFont (11.0f, juce::Font::bold));
    g.drawText ("R E R A Z U", 0, 76, width, 16, juce::Justification::centred, false);

    // Status LED and its word
    drawLed (g, ! silent);
    g.setColour (ink.withAlpha (0.75f));
    g.setFont (kr7shared::makeFont (8.5f, juce::Font::bold));
    g.drawText (silent ? "BYPASS" : "ON", width / 2 + 18, 102, 60, 12, juce::Justification::centredLeft, false);

    // Knob captions, above the knobs' bounds
    g.setColour (ink);
    g.setFont (kr7shared::makeFont (11.5f, juce::Font::bold));
    g.drawText ("RATE", 48, 122, 76, 14, juce::Justification::centred, false);
    g.drawText ("DEPTH", 156, 122, 76, 14, juce::Justification::centred, false);

    // Footswitch and the lines under it
    drawFootswitch (g, bypassed);
    g.setColour (ink.withAlpha (0.65f));
    g.setFont (kr7shared::makeFont (9.0f, juce::Font::bold));
    g.drawText ("T R U E   B Y P A S S", 0, 360, width, 12, juce::Justification::centred, false);
    g.setColour (ink.withAlpha (0.45f));
    g.setFont (kr7shared::makeFont (8.5f, juce::Font::plain));
    g.drawText ("Morvane Rededa KR-7 Rerazu", 0, 378, width, 12, juce::Justification::centred, false);
}

//==============================================================================
void Kr7Editor::drawScrew (juce::Graphics& g, float x, float y, float angle) const
{
    const juce::Rectangle<float> head (x - 5.5f, y - 5.5f, 11.0f, 11.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe8e8ec), x - 5.0f, y - 5.0f,
                                             juce::Colour (0xff7d7d85), x + 5.0f, y + 5.0f, false));
    g.fillEllipse (head);

    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.drawEllipse (head, 0.8f);

    const auto s = std::sin (angle);
    const auto c = std::cos (angle);
    g.setColour (juce::Colour (0xff3a3a40));
    g.drawLine (x - 4.0f * c, y - 4.0f * s, x + 4.0f * c, y + 4.0f * s, 1.6f);
}

void Kr7Editor::drawLed (juce::Graphics& g, bool lit) const
{
    const auto lx = (float) getWidth() * 0.5f;
    const auto ly = 108.0f;
    const auto r = 7.0f;

    const auto disc = [&g, lx, ly] (juce::Colour colour, float radius) {
        g.setColour (colour);
        g.fillEllipse (lx - radius, ly - radius, 2.0f * radius, 2.0f * radius);
    };

    disc (juce::Colour (0xffc9c9cf), r + 2.5f); // bezel
    disc (juce::Colour (0xff55555c), r + 1.0f); // socket

    if (lit)
    {
        disc (juce::Colour (0xffff3b30).withAlpha (0.3f), 2.1f * r);
        disc (juce::Colour (0xffff3b30).withAlpha (0.35f), 1.5f * r);
    }

    disc (lit ? juce::Colour (0xffff5147) : juce::Colour (0xff57120e), r); // lens

    // A small flat reflection above and left of the lens's centre
    g.setColour (juce::Colours::white.withAlpha (lit ? 0.85f : 0.18f));
    g.fillEllipse (lx - 0.45f * r, ly - 0.55f * r, 0.55f * r, 0.4f * r);
}

void Kr7Editor::drawFootswitch (juce::Graphics& g, bool pressed) const
{
    // Centred in the square that takes the presses.
    const auto fx = (float) footswitchArea().getX() + 32.0f;

    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillEllipse (fx - 27.0f, 298.0f, 54.0f, 54.0f); // shadow, 3 px below the switch

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff0f0f4), fx - 26.0f, 296.0f,
                                             juce::Colour (0xff83838c), fx + 26.0f, 348.0f, false));
    g.fillEllipse (fx - 26.0f, 296.0f, 52.0f, 52.0f); // ring

    // Pressing lowers the cap and its highlight; the ring and shadow stay.
    const auto d = pressed ? 1.5f : 0.0f;

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffdcdce1), fx - 19.0f, 303.0f + d,
                                             juce::Colour (0xff8f8f98), fx + 19.0f, 341.0f + d, false));
    g.fillEllipse (fx - 19.0f, 303.0f + d, 38.0f, 38.0f);

    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.fillEllipse (fx - 11.0f, 308.0f + d, 13.0f, 8.0f);
}
