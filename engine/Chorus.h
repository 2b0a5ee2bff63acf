#pragma once

#include "engine/ExactMath.h"
#include "engine/LfoSine.h"
#include "shared/Parameters.h"

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

//==============================================================================
/** The chorus engine, on its own: plain C++ that every plug-in format drives
    the same way. Its inputs are the sample rate at preparation and, per block,
    the Rate, Depth and Bypass values as the host has set them.
*/
namespace kr7engine
{
//==============================================================================
/** The chorus's figures, with their units. The engine computes in single
    precision, so these are the floats it multiplies by, in the order it does.
*/
namespace chorus
{
constexpr float centreDelayMs = 20.0f; // the delay the LFO sweeps around
constexpr float fullDepthMs = 4.5f; // the sweep either side of the centre at Depth 1
constexpr float secondsPerMs = 0.001f;
constexpr float slowestRateHz = 0.08f; // the LFO at Rate 0
constexpr float rateSpan = 100.0f; // LFO rate = slowestRateHz * rateSpan^Rate: 0.08 Hz .. 8 Hz
static_assert (rateSpan == 100.0f, "lfoRateHz takes rateSpan's logarithm from exactmath::log2Of100");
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
    return exactmath::expToFloat (-1.0f / (glideSeconds * sampleRate));
}

/** The LFO's rate (Hz) at this Rate (0 to 1). */
inline float lfoRateHz (float rate)
{
    return slowestRateHz * exactmath::exp2ToFloat ((double) rate * exactmath::log2Of100);
}

/** The one-pole low-pass's coefficient per sample at this sample rate (Hz). */
inline float lowPassDamping (float sampleRate)
{
    return exactmath::expToFloat (-lowPassCornerRadiansPerSecond / sampleRate);
}
} // namespace chorus

//==============================================================================
/** The rate the engine runs at before any preparation (Hz). */
constexpr double defaultSampleRate = 44100.0;

/** The smoothers start where the default parameters aim, so a fresh voice
    does not glide: 0.08 * 100^0.35 Hz (powf's value, which is not a
    constant expression; a test ties the two) and 4.5 * 0.5 ms.
*/
constexpr float defaultSmoothedRate = 0.40094978f;
constexpr float defaultSmoothedDepth = chorus::fullDepthMs * kr7shared::parameters::depth.defaultValue;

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

/** The two voices, which run the first two channels. */
constexpr int channelsWithAVoice = 2;
using Voices = std::array<Voice, (size_t) channelsWithAVoice>;

/** 30 ms of delay plus room for the interpolation taps, never under 16 samples. */
int delayLineLength (double sampleRate);

/** Whether everything the engine derives from this rate stays defined. */
bool isUsableSampleRate (double sampleRate);

/** The rate to run at when a host prepares at newSampleRate: that one, or, for a
    confused host's rate (0, negative, NaN, one too small for a float to hold or
    too large for a line to), the last one that made sense.
*/
double preparedSampleRate (double newSampleRate, double currentSampleRate);

/** Gives both voices their line at this (usable) rate, silent, and restarts them. */
void prepare (Voices& voices, double sampleRate);

/** Makes room for the lines at this rate without starting the voices: a host
    may process before it prepares, and the voices then reset in the first
    block, on the audio thread, into this memory.
*/
void reserve (Voices& voices, double sampleRate);

/** A knob's value on the knob's steps, as the parameter stores it (a VST3
    host's value takes the same arithmetic from JUCE's NormalisableRange).
*/
float snappedToStep (const kr7shared::parameters::Knob& knob, float value);

//==============================================================================
/** The Rate (0 to 1) and Depth (0 to 1) that a block runs at. */
struct Settings
{
    float rate;
    float depth;
};

/** What a block reads from its host: the parameters' values as they stand. */
struct BlockValues
{
    float rate;
    float depth;
    float bypass; // the footswitch: on as Switch::isOn says
};

/** A NaN or an infinity from a broken host or automation lane never reaches
    the engine: a block uses the last finite value instead (the default
    before any), and the sound goes on as if the host had never sent it.
*/
class FiniteSettings
{
public:
    FiniteSettings (float initialRate, float initialDepth) noexcept;

    /** The settings a block runs at, or none when Bypass is on (which leaves the
        last finite values as they were).
    */
    std::optional<Settings> forBlock (const BlockValues&) noexcept;

private:
    float lastFiniteRate;
    float lastFiniteDepth;
};

/** What a block's settings and sample rate fix for every sample in it. */
struct BlockSettings
{
    float sampleRate;
    float rateTarget; // Hz
    float depthTarget; // ms
    float smoothingStep; // 1 - a: the share of the way to the target made in one sample
    float lowPassStep; // 1 - d: the share of the way to the input the low-pass makes
};

/** The block settings, worked out again only where the sample rate or Rate
    differs from the last block's: two expf and a powf cost a block of 16
    frames about as much as its low-pass, and a host that holds its settings
    still, as most do between moves of a knob, would pay them in every block.
*/
class BlockSettingsCache
{
public:
    /** A block's settings at this rate (Hz) and these settings, as computed afresh. */
    const BlockSettings& at (float sampleRate, const Settings&) noexcept;

private:
    float lastSampleRate = 0.0f; // no usable rate: the first block computes everything
    float lastRate = std::numeric_limits<float>::quiet_NaN(); // a block's Rate is finite (FiniteSettings)
    BlockSettings block {};
};

/** Runs a block of numSamples frames through the voices, in place: the first
    two of numChannels channels, the others left as they are. Voices that were
    never prepared reset at sampleRate first. Denormals are flushed while it runs
    (DenormalsFlushed.h).
*/
void process (Voices& voices,
              double sampleRate,
              const LfoSine& sine,
              BlockSettingsCache& blockSettings,
              const Settings& settings,
              float* const* channels,
              int numChannels,
              int numSamples) noexcept;

} // namespace kr7engine
