#pragma once

#include "PedalPorts.h"
#include "PluginProcessor.h"

#include <array>
#include <atomic>
#include <optional>

namespace kr7lv2
{
//==============================================================================
/** One of the pedal's parameters behind a control port. A VST3 host's change
    reaches the parameter through its listeners, which lock; a port's value
    goes the same way to the same place without them: the parameter takes it
    (and keeps it in its range and steps), and the processor's raw value, which
    the engine reads, becomes the parameter's value in its own range.
*/
class ParameterPort
{
public:
    ParameterPort (juce::RangedAudioParameter& parameterToDrive, std::atomic<float>& rawValueToSet);

    /** Sets the parameter to a value in its range (a knob's) or 0 or 1 (a switch's). */
    void set (float plainValue) noexcept;

private:
    juce::RangedAudioParameter& parameter;
    std::atomic<float>& rawValue;
};

//==============================================================================
/** Delivers JUCE's messages for the module's instances (the processor's
    parameter tree posts them from its timer) on a thread of its own. An LV2
    host runs no JUCE message loop, and undelivered, they would pile up in
    JUCE's queue for as long as the plug-in plays. One serves every instance
    (a SharedResourcePointer), for as long as any lives.
*/
class MessageDispatcher : private juce::Thread
{
public:
    MessageDispatcher();
    ~MessageDispatcher() override;

private:
    void run() override;

    juce::WaitableEvent started;
};

//==============================================================================
/** The pedal as one LV2 plug-in instance: the plug-in's own Kr7Processor,
    driven as JUCE's VST3 layer drives it. activate prepares it at the
    instance's rate, deactivate releases it; each run reads the control ports
    once, as a VST3 plug-in takes a block's automation at its start, and
    processes the whole call as one block of any length, or passes the audio
    through when the host has bypassed the plug-in.
*/
class PedalInstance
{
public:
    PedalInstance (const Layout& layoutToPlay, double sampleRateToPlayAt);

    void connectPort (uint32_t index, void* data) noexcept;
    void activate();
    void run (uint32_t numFrames) noexcept;
    void deactivate();

private:
    /** Reads every control port and sets what changed. */
    void readControls() noexcept;

    // JUCE's message manager and its other shared services, for as long as an instance lives.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::SharedResourcePointer<MessageDispatcher> messageDispatcher;

    const Layout& layout;
    const double sampleRate;
    Kr7Processor processor;

    std::array<std::optional<ParameterPort>, numControlPorts> parameterPorts; // none for "enabled"
    std::array<const float*, numControlPorts> controls {};
    std::array<float, numControlPorts> lastRead {};
    std::array<const float*, maxChannels> inputs {};
    std::array<float*, maxChannels> outputs {};
    bool hostBypassed = false;
    juce::MidiBuffer noMidi;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalInstance)
};

} // namespace kr7lv2
