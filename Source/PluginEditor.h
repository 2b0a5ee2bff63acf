#pragma once

#include "EditorLayout.h"
#include "PluginProcessor.h"

//==============================================================================
/** The pedal's knobs: value arc and ticks around a dark body with grip marks,
    a cap and a cream pointer. Drawn from the arguments alone, so a disabled or
    hovered knob looks like an idle one.
*/
class PedalLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ~PedalLookAndFeel() override = default;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};

//==============================================================================
/** The look-and-feel that JUCE asks for every typeface while a face is open:
    the default sans-serif face, plain and bold, is the DejaVu Sans compiled
    into the plug-in, so the lettering is the same with or without any fonts
    installed. Fonts find their typeface through the default look-and-feel
    only, so this one is the default from its construction to its destruction;
    editors share one (SharedResourcePointer), and the one before comes back
    after the last editor closes.
*/
class LetteringLookAndFeel : public juce::LookAndFeel_V4
{
public:
    LetteringLookAndFeel();
    ~LetteringLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

private:
    juce::Typeface::Ptr regular, bold;
    juce::WeakReference<juce::LookAndFeel> previousDefault;
};

//==============================================================================
/** The pedal face: Rate and Depth knobs, the status LED and a footswitch that
    toggles "bypass". A 15 Hz poll of "bypass" brings changes made by the host
    onto the face.
*/
class Kr7Editor : public juce::AudioProcessorEditor,
                  private juce::Timer
{
public:
    explicit Kr7Editor (Kr7Processor& p);
    ~Kr7Editor() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** True while the raw value of "bypass" is above 0.5; false if it is missing. */
    bool isBypassed() const;

    /** Whether the host has the whole plug-in bypassed: the LED goes dark and
        its word reads BYPASS as the pedal's own bypass makes them, while the
        footswitch goes on showing (and toggling) "bypass" alone. Only the LV2
        UI sets this, from lv2:enabled, a port its processor has no parameter
        for; JUCE's VST3 layer keeps its host bypass to itself.
    */
    void setHostBypassed (bool isHostBypassed);

    /** The square that toggles "bypass" when pressed, the footswitch drawn in it. */
    juce::Rectangle<int> footswitchArea() const;

    //==============================================================================
    void drawScrew (juce::Graphics& g, const Kr7FaceLayout::Screw& screw) const;
    void drawLed (juce::Graphics& g, bool lit) const;
    void drawFootswitch (juce::Graphics& g, bool pressed) const;

private:
    void timerCallback() override;

    //==============================================================================
    Kr7Processor& processorRef;

    juce::SharedResourcePointer<LetteringLookAndFeel> lettering;
    PedalLookAndFeel pedalLookAndFeel;
    juce::Slider rateSlider;
    juce::Slider depthSlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> rateAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> depthAttachment;

    bool lastBypassed = false; // what the timer saw last: it repaints only on a change
    bool hostBypassed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Kr7Editor)
};
