#pragma once

#include "shared/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

//==============================================================================
/** The footswitch as hosts see it: a parameter with two positions, 0 (the
    chorus on) and 1 (bypassed), and nothing between.

    JUCE's AudioParameterBool keeps any value a host sets, 0.213 as well as 1,
    while its parameter tree holds the value stepped to 0 or 1; a restore that
    finds the stepped value saved then leaves the host's 0.213 standing. This
    one takes a value as the position it gives (Switch::isOn) at once, so the
    engine, the face, a saved state and the host all read the same 0 or 1.

    A host that set a value in between still shows it until it hears the
    position. Setting such a value marks the report due, from any thread, the
    audio thread included (an atomic: nothing locks or allocates); the
    processor makes the report on the message thread.
*/
class FootswitchParameter : public juce::RangedAudioParameter
{
public:
    FootswitchParameter (const kr7shared::parameters::Switch& pedalSwitch, int versionHint);

    /** Whether a host set a value in between since the last call, and so needs
        telling where the switch went.
    */
    bool takeDueReport() noexcept { return reportDue.exchange (false); }

    //==============================================================================
    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

private:
    const juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f };
    const float defaultPosition;
    std::atomic<float> position;
    std::atomic<bool> reportDue { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FootswitchParameter)
};
