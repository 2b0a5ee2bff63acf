#pragma once

#include "FootswitchParameter.h"
#include "LfoSine.h"
#include "shared/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>
#include <vector>

//==============================================================================
/** The chorus's figures, with their units. The engine computes in single
    precision, so these are the floats it multiplies by, in the order it does.
*/
namespace Kr7Chorus
{
constexpr float centreDelayMs = 20.0f; // the delay the LFO sweeps around
constexpr float fullDepthMs = 4.5f; // the sweep either side of the centre at Depth 1
constexpr float secondsPerMs = 0.001f;
constexpr float slowestRateHz = 0.08f; // the LFO at Rate 0
constexpr float rateSpan = 100.0f; // LFO rate = slowestRateHz * rateSpan^Rate: 0.08 Hz .. 8 Hz
constexpr float glideSeconds = 0.01f; // the smoothers' time constant: a change is 63 % there in 10 ms
constexpr double lowPassCornerHz = 6000.0;

/** 2 pi * 6000 rounded to a float (37699.113): the low-pass's corner in radians per second. */
constexpr float lowPassCornerRadiansPerSecond = (float) (2.0 * 3.141592653589793 * lowPassCornerHz);

constexpr double delayLineSeconds = 0.03; // the longest delay, 24.5 ms, and room to spare
constexpr int shortestDelayLine = 12; // samples, at very low sample rates
constexpr int interpolationRoom = 4; // samples past the longest delay for the taps

/** The smoothers' coefficient per sample at this sample rate (Hz). */
inline float smoothingPerSample (float sampleRate)
{
    return std::exp (-1.0f / (glideSeconds * sampleRate));
}

/** The LFO's rate (Hz) at this Rate (0 to 1). */
inline float lfoRateHz (float rate)
{
    return slowestRateHz * std::pow (rateSpan, rate);
}

/** The one-pole low-pass's coefficient per sample at this sample rate (Hz). */
inline float lowPassDamping (float sampleRate)
{
    return std::exp (-lowPassCornerRadiansPerSecond / sampleRate);
}
} // namespace Kr7Chorus

//==============================================================================
/** The pedal: two parameters that shape a chorus, one that switches it off,
    and the two chorus voices that run the first two channels.
*/
class Kr7Processor : public juce::AudioProcessor, private juce::Timer
{
public:
    /** The state of one channel's chorus. An empty delay line means the voice
        has not been prepared yet; every other field is then meaningless.
    */
    struct Voice
    {
        std::vector<float> delay; // a ring of delay.size() samples
        int writeIndex = 0;
        double phase = 0.0; // LFO phase in cycles, 0 <= phase < 1
        float dampState = 0.0f;
        float smoothedRate = 0.0f; // Hz
        float smoothedDepth = 0.0f; // ms

        /** Silences the line at the given length (keeping the allocation when it is
            large enough) and restarts the LFO and smoothers at the default settings.
        */
        void reset (int length);
    };

    /** The smoothers start where the default parameters aim, so a fresh voice
        does not glide: 0.08 * 100^0.35 Hz (powf's value, which is not a
        constant expression; a test ties the two) and 4.5 * 0.5 ms.
    */
    static constexpr float defaultSmoothedRate = 0.40094978f;
    static constexpr float defaultSmoothedDepth = Kr7Chorus::fullDepthMs * kr7shared::parameters::depth.defaultValue;

    /** 30 ms of delay plus room for the interpolation taps, never under 16 samples. */
    static int delayLineLength (double sampleRate);

    /** Whether everything the engine derives from this rate stays defined. */
    static bool isUsableSampleRate (double sampleRate);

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
    LfoSine& getLfoSine() noexcept { return lfoSine; }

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

    std::array<Voice, 2> voices;
    double sampleRate = 44100.0;
    LfoSine lfoSine; // looks up the vector sine once, here, never on the audio thread

    /** A NaN or an infinity from a broken host or automation lane never reaches
        the engine: a block uses the last finite value instead (the default
        before any), and the sound goes on as if the host had never sent it.
    */
    static float liveValue (const std::atomic<float>& parameter, float& lastFinite);
    float lastFiniteRate = 0.0f;
    float lastFiniteDepth = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Kr7Processor)
};
