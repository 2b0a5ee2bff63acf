/*
 * Keeps the switch's position in an atomic and answers the host's questions about it. setValue
 * steps what comes in before storing it and, if that changed the value, leaves a mark for
 * takeDueReport to collect.
 */
#include "FootswitchParameter.h"

namespace
{
using Switch = kr7shared::parameters::Switch;
} // namespace

FootswitchParameter::FootswitchParameter (const Switch& pedalSwitch, int versionHint)
    : RangedAudioParameter (juce::ParameterID { pedalSwitch.id, versionHint }, pedalSwitch.name)
    , defaultPosition (pedalSwitch.defaultValue ? 1.0f : 0.0f)
    , position (defaultPosition)
{
}

float FootswitchParameter::getValue() const { return position.load(); }

void FootswitchParameter::setValue (float newValue)
{
    const auto newPosition = Switch::positionFor (newValue);
    position.store (newPosition);

    // 0.213 is stored as 0 and marks a report, while an exact 0 or 1 marks none. The position is
    // stored first, so whoever takes the report reads the new one.
    if (newPosition != newValue)
        reportDue.store (true);
}

float FootswitchParameter::getDefaultValue() const { return defaultPosition; }
int FootswitchParameter::getNumSteps() const { return 2; }
bool FootswitchParameter::isDiscrete() const { return true; }
bool FootswitchParameter::isBoolean() const { return true; }

const juce::NormalisableRange<float>& FootswitchParameter::getNormalisableRange() const { return range; }

// The words JUCE's switches show and read, so that hosts see what they did before.
juce::String FootswitchParameter::getText (float normalisedValue, int) const
{
    return Switch::isOn (normalisedValue) ? "On" : "Off";
}

float FootswitchParameter::getValueForText (const juce::String& text) const
{
    for (const auto* word : { "on", "yes", "true" })
        if (text.equalsIgnoreCase (word))
            return 1.0f;

    for (const auto* word : { "off", "no", "false" })
        if (text.equalsIgnoreCase (word))
            return 0.0f;

    // Other text is read as a whole number: "1" is on, while "0" or a word with no leading digits
    // is off.
    return text.getIntValue() != 0 ? 1.0f : 0.0f;
}
