#pragma once

#include "FootswitchParameter.h"
#include "engine/Chorus.h"
#include "shared/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** The chorus's figures, with their units: the engine's (see engine/Chorus.h). */
namespace Kr7Chorus = kr7engine::chorus;

//==============================================================================
/** The pedal: two parameters that shape a chorus, one that switches it off,
    and the two chorus voices that run the first two channels.
*/
class Kr7Processor : public juce::AudioProcessor, private juce::Timer
{
public:
    /** The state of one channel's chorus, the engine's. */
    using Voice = kr7engine::Voice;

    static constexpr float defaultSmoothedRate = kr7engine::defaultSmoothedRate;
    static constexpr float defaultSmoothedDepth = kr7engine::defaultSmoothedDepth;

    /** 30 ms of delay plus room for the interpolation taps, never under 16 samples. */
    static int delayLineLength (double rate) { return kr7engine::delayLineLength (rate); }

    /** Whether everything the engine derives from this rate stays defined. */
    static bool isUsableSampleRate (double rate) { return kr7engine::isUsableSampleRate (rate); }

    //==============================================================================
    Kr7Processor();
    ~Kr7Processor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock; // the double-precision one stays the framework's

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout&) const override;

    //==============================================================================
    juce::AudioProcessorValueTreeState apvts;

    /** Read-only views of the chorus state, for tests and tools. */
    const Voice& getVoice (int index) const { return voices[(size_t) index]; }

    /** The LFO's sine, for tests that make its scalar fallback decide often. */
    kr7engine::LfoSine& getLfoSine() noexcept { return lfoSine; }

private:
    //==============================================================================
    // Looked up once here so the audio thread never searches for a parameter.
    std::atomic<float>* rateParam = nullptr;
    std::atomic<float>* depthParam = nullptr;
    std::atomic<float>* bypassParam = nullptr;
    FootswitchParameter* footswitch = nullptr;

    /** How often the message thread looks for a footswitch position that a
        host has not heard yet (see FootswitchParameter).
    */
    static constexpr int footswitchReportsPerSecond = 30;

    /** Held while a state is restored and while the footswitch's position is
        reported, so that a report never carries the position from before a
        restore that another thread made meanwhile.
    */
    juce::CriticalSection restoring;

    void timerCallback() override;

    kr7engine::Voices voices;
    double sampleRate = kr7engine::defaultSampleRate;
    kr7engine::LfoSine lfoSine; // looks up the vector sine once, here, never on the audio thread
    kr7engine::BlockSettingsCache blockSettings;

    /** The last finite Rate and Depth, which a block takes in place of a NaN or an infinity. */
    kr7engine::FiniteSettings finiteSettings { kr7shared::parameters::rate.defaultValue, kr7shared::parameters::depth.defaultValue };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Kr7Processor)
};
