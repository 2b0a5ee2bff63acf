#include "Chorus.h"
#include "DenormalsFlushed.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kr7engine
{
//==============================================================================
void Voice::reset (int length)
{
    delay.assign ((size_t) length, 0.0f);
    writeIndex = 0;
    phase = 0.0;
    dampState = 0.0f;
    smoothedRate = defaultSmoothedRate;
    smoothedDepth = defaultSmoothedDepth;
}

int delayLineLength (double rate)
{
    return std::max ((int) std::ceil (chorus::delayLineSeconds * rate), chorus::shortestDelayLine) + chorus::interpolationRoom;
}

bool isUsableSampleRate (double rate)
{
    // The per-sample work divides by the rate as a float, which must be a normal
    // number; and a line of 0.03 * 5e8 = 1.5e7 samples still has indices that a
    // float holds exactly (up to 2^24), as the read positions need.
    constexpr double highestSampleRate = 5.0e8;

    return rate > 0.0 && rate <= highestSampleRate && std::isnormal ((float) rate);
}

double preparedSampleRate (double newSampleRate, double currentSampleRate)
{
    return isUsableSampleRate (newSampleRate) ? newSampleRate : currentSampleRate;
}

void prepare (Voices& voices, double sampleRate)
{
    const auto length = delayLineLength (sampleRate);

    for (auto& voice : voices)
        voice.reset (length);
}

void reserve (Voices& voices, double sampleRate)
{
    for (auto& voice : voices)
        voice.delay.reserve ((size_t) delayLineLength (sampleRate));
}

float snappedToStep (const kr7shared::parameters::Knob& knob, float value)
{
    // NormalisableRange<float>::snapToLegalValue's arithmetic, operation for operation.
    const auto onStep = knob.minimum + knob.step * std::floor ((value - knob.minimum) / knob.step + 0.5f);
    return (onStep <= knob.minimum || knob.maximum <= knob.minimum) ? knob.minimum : (onStep >= knob.maximum ? knob.maximum : onStep);
}

//==============================================================================
FiniteSettings::FiniteSettings (float initialRate, float initialDepth) noexcept
    : lastFiniteRate (initialRate)
    , lastFiniteDepth (initialDepth)
{
}

std::optional<Settings> FiniteSettings::forBlock (const BlockValues& values) noexcept
{
    if (kr7shared::parameters::Switch::isOn (values.bypass))
        return std::nullopt;

    if (std::isfinite (values.rate))
        lastFiniteRate = values.rate;

    if (std::isfinite (values.depth))
        lastFiniteDepth = values.depth;

    return Settings { lastFiniteRate, lastFiniteDepth };
}

//==============================================================================
// The chorus, one function per step of the algorithm.
//
// A block is cut into runs of frames that end where the write index wraps.
// Each run goes through the steps in passes, each a plain loop over the run:
// the sweep (smoothing and phase, then the sines of the whole run from
// LfoSine), the delay and read position (a loop the compiler vectorises), the
// delay lines and low-passes, and the mix (vectorised again). A pass reads
// only what earlier passes wrote, and the run's input goes into the lines
// ahead of the reads only where no read position lies among the places written
// later; so every output bit and every bit of state is what one frame at a
// time, step after step, would give.
//
// A voice runs on its own, or a stereo pair whose sweeps are in step runs as
// one group: the sweep is computed once for both, the lines once per channel.
// Stereo after a prepare is in step; a mono block sets the pair apart until
// the next prepare.
namespace
{
constexpr int maxRunLength = 256;

/** Equality to the last bit, -0.0 and NaN included: only then do two voices
    (or two steps of one) compute the same from here on.
*/
template <typename Value>
bool sameBits (Value a, Value b)
{
    return std::memcmp (&a, &b, sizeof (Value)) == 0;
}

/** The size of a voice's delay line and the limits that follow from it. */
struct RingShape
{
    explicit RingShape (size_t numElements)
        : size ((int) numElements)
        , sizeAsFloat ((float) size)
        , longestDelay ((float) (size - 3))
    {
    }

    int size;
    float sizeAsFloat;
    float longestDelay; // keeps both interpolation taps inside the ring
};

/** The part of a voice that time and the parameters move, not the audio. */
struct Sweep
{
    float smoothedRate;
    float smoothedDepth;
    double phase;
    int writeIndex;

    static Sweep of (const Voice& voice)
    {
        return { voice.smoothedRate, voice.smoothedDepth, voice.phase, voice.writeIndex };
    }

    void storeIn (Voice& voice) const
    {
        voice.smoothedRate = smoothedRate;
        voice.smoothedDepth = smoothedDepth;
        voice.phase = phase;
        voice.writeIndex = writeIndex;
    }

    /** Two voices in step sweep alike for as long as they see the same parameters. */
    static bool inStep (const Voice& a, const Voice& b)
    {
        return a.delay.size() == b.delay.size()
               && a.writeIndex == b.writeIndex
               && sameBits (a.phase, b.phase)
               && sameBits (a.smoothedRate, b.smoothedRate)
               && sameBits (a.smoothedDepth, b.smoothedDepth);
    }
};

struct Taps
{
    int first;
    int second;
    float fraction; // the weight of the second
};

//==============================================================================
// The steps, in the algorithm's order.

inline float smoothed (float value, float target, const BlockSettings& block)
{
    return (target - value) * block.smoothingStep + value;
}

inline double phaseIncrement (float smoothedRate, const BlockSettings& block)
{
    return (double) smoothedRate / (double) block.sampleRate;
}

inline double advancedPhase (double phase, double increment)
{
    const auto p = phase + increment;
    return p >= 1.0 ? p - 1.0 : p;
}

// 20 ms +- the depth, within the line: at most size - 3, so that both taps stay
// inside it, and at least 0. With settings in their ranges the delay is always
// between the two; the lower limit is there so that no float at all, NaN and
// the infinities included, can put a tap outside the line (no compare is true
// for a NaN, so it becomes 0).
inline float delayInSamples (float smoothedDepth, float lfo, const BlockSettings& block, const RingShape& ring)
{
    const auto delay = ((smoothedDepth * lfo + chorus::centreDelayMs) * chorus::secondsPerMs) * block.sampleRate;
    const auto notTooLong = ring.longestDelay < delay ? ring.longestDelay : delay;
    return notTooLong >= 0.0f ? notTooLong : 0.0f;
}

/** What the line takes from an input sample. A NaN or an infinity would stay in
    the low-pass for good, so it goes in as silence; a finite sample beyond
    +-2^125 (no audio comes near) goes in at that limit, below which neither the
    interpolation nor the low-pass can overflow to an infinity.
*/
inline float lineSample (float x)
{
    constexpr auto limit = 0x1p125f;
    const auto magnitude = std::abs (x);
    const auto limited = magnitude <= limit ? x : std::copysign (limit, x);

    // Selects rather than branches, so that the loops writing the line vectorise;
    // two in a row take fewer vector operations than one inside the other.
    return magnitude <= std::numeric_limits<float>::max() ? limited : 0.0f;
}

// Behind the write by the delay. The delay is 0 to size - 3, so one turn around
// the ring makes the position 0 or more; rounding can carry it up to size at
// most, which tapsAt wraps to 0.
inline float readPosition (int writeIndex, float delay, const RingShape& ring)
{
    const auto position = (float) writeIndex - delay;
    const auto turnedOnce = position + ring.sizeAsFloat; // both arms computed, so the loop vectorises
    return position < 0.0f ? turnedOnce : position;
}

/** index % size, with a compare in place of the division where index is in range. */
inline int wrapped (int index, int size)
{
    return (unsigned int) index < (unsigned int) size ? index : index % size;
}

/** Whether the two taps at tapIndex and tapIndex + 1 both lie in the ring, without wrapping. */
inline bool tapsInsideRing (int tapIndex, int size)
{
    return (unsigned int) tapIndex < (unsigned int) (size - 1);
}

// The two taps around the read position, both in the ring.
inline Taps tapsAt (int tapIndex, float tapFraction, int size)
{
    if (tapsInsideRing (tapIndex, size))
        return { tapIndex, tapIndex + 1, tapFraction };

    const auto first = wrapped (tapIndex, size);
    return { first, wrapped (first + 1, size), tapFraction };
}

inline float interpolate (const float* line, const Taps& taps)
{
    const auto y0 = line[taps.first];
    const auto y1 = line[taps.second];
    return (y1 - y0) * taps.fraction + y0;
}

inline float lowPass (float state, float y, const BlockSettings& block)
{
    return (y - state) * block.lowPassStep + state;
}

inline float mix (float dry, float lowPassed)
{
    return 0.5f * dry + 0.5f * lowPassed;
}

//==============================================================================
/** One run of frames through a group of voices that share one sweep. The
    passes hand each other their results in these arrays, on the stack.
*/
template <size_t numVoices>
struct Run
{
    int start;
    int length;
    int writeIndex; // of the run's first frame; the run ends at the end of the ring at the latest

    /** Every tap lies away from the places that the run's later frames write,
        so the run's input may go into the lines before any of its reads: no
        read can tell the difference.
    */
    bool tapsClearOfLaterWrites;
    bool allTapsInsideRing; // no tap pair wraps around the end of the ring

    std::array<double, maxRunLength> phases;
    std::array<float, maxRunLength> lfos, depths, tapFractions;
    std::array<int, maxRunLength> tapIndices; // of the first tap
    std::array<std::array<float, maxRunLength>, numVoices> lowPassed;
};

/** Smoothing, phase and sine. With the smoothers settled (one more step would
    change no bit of them) their values and the phase increment are constants.
    The sines of the run's phases come all at once, from LfoSine.
*/
template <bool smoothersSettled, size_t numVoices>
void sweepPass (Sweep& sweep, Run<numVoices>& run, const BlockSettings& block, const LfoSine& sine)
{
    auto increment = phaseIncrement (sweep.smoothedRate, block);

    // Unrolled, since counting the loop costs a settled sweep nearly as much as its phase.
#pragma GCC unroll 4
    for (int j = 0; j < run.length; ++j)
    {
        if constexpr (! smoothersSettled)
        {
            sweep.smoothedRate = smoothed (sweep.smoothedRate, block.rateTarget, block);
            sweep.smoothedDepth = smoothed (sweep.smoothedDepth, block.depthTarget, block);
            increment = phaseIncrement (sweep.smoothedRate, block);
        }

        sweep.phase = advancedPhase (sweep.phase, increment);
        run.phases[(size_t) j] = sweep.phase;

        if constexpr (! smoothersSettled)
            run.depths[(size_t) j] = sweep.smoothedDepth; // settled, they were filled in once
    }

    sine.compute (run.phases.data(), run.lfos.data(), run.length);
}

/** The delay and where it puts the read position, split into the first tap's index and the fraction. */
template <size_t numVoices>
void readPositionPass (Run<numVoices>& run, const BlockSettings& block, const RingShape& ring)
{
    const auto runEnd = run.writeIndex + run.length;
    unsigned int tapsInTheWay = 0, tapsWrapping = 0; // flags, but numbers so that the loop vectorises

    for (int j = 0; j < run.length; ++j)
    {
        const auto writeIndex = run.writeIndex + j;
        const auto delay = delayInSamples (run.depths[(size_t) j], run.lfos[(size_t) j], block, ring);
        const auto position = readPosition (writeIndex, delay, ring);
        const auto tapIndex = (int) position;
        run.tapIndices[(size_t) j] = tapIndex;
        run.tapFractions[(size_t) j] = position - (float) tapIndex;

        // See writeAheadPass for why this check is enough, the second tap included.
        const auto clear = (unsigned int) tapIndex < (unsigned int) ring.size && (tapIndex < writeIndex || tapIndex >= runEnd);
        tapsInTheWay |= clear ? 0u : 1u;
        tapsWrapping |= tapsInsideRing (tapIndex, ring.size) ? 0u : 1u;
    }

    run.tapsClearOfLaterWrites = tapsInTheWay == 0;
    run.allTapsInsideRing = tapsWrapping == 0;
}

/** The run's input goes into the lines before any of its reads (a loop that
    vectorises). readPositionPass allows it only where no read can tell:

    Frame j of the run writes place w + j (w = run.writeIndex; a run never
    passes the end of the ring) and then reads the taps t and t + 1, or t and 0
    for t = size - 1. One frame at a time, that read sees the writes of frames
    0 to j and none of the later ones, at places w + j + 1 to end - 1. Written
    ahead, it would see those too, so every frame's t must lie outside
    w + j .. end - 1, which the pass checks; then
    - t < w + j: t + 1 is at most w + j, which the frame itself writes before
      it reads, in either order;
    - t >= end: t + 1 lies beyond the run's places too, or it is the wrapped
      tap 0, which the run writes only when it starts there, in frame 0,
      before any read.
    So no tap holds a sample written later than its frame, and every read is
    what the frame-by-frame order gives.
*/
template <size_t numVoices>
void writeAheadPass (const Run<numVoices>& run,
                     const std::array<float*, numVoices>& channels,
                     const std::array<float*, numVoices>& lines)
{
    for (int j = 0; j < run.length; ++j)
        for (size_t v = 0; v < numVoices; ++v)
            lines[v][run.writeIndex + j] = lineSample (channels[v][run.start + j]);
}

/** Each voice writes its input, reads its taps and low-passes them. Where the
    run's taps allow it, the whole run's input was written before (a loop that
    vectorises); otherwise each frame writes before it reads, so the line
    already holds the current sample.
*/
template <bool allTapsInsideRing, bool inputWrittenAhead, size_t numVoices>
void linePass (Run<numVoices>& run,
               const std::array<float*, numVoices>& channels,
               const std::array<float*, numVoices>& lines,
               std::array<float, numVoices>& lowPassStates,
               const BlockSettings& block,
               const RingShape& ring)
{
    for (int j = 0; j < run.length; ++j)
    {
        const auto tapIndex = run.tapIndices[(size_t) j];
        const auto tapFraction = run.tapFractions[(size_t) j];
        const auto taps = allTapsInsideRing ? Taps { tapIndex, tapIndex + 1, tapFraction } : tapsAt (tapIndex, tapFraction, ring.size);

        for (size_t v = 0; v < numVoices; ++v)
        {
            if constexpr (! inputWrittenAhead)
                lines[v][run.writeIndex + j] = lineSample (channels[v][run.start + j]);

            lowPassStates[v] = lowPass (lowPassStates[v], interpolate (lines[v], taps), block);
            run.lowPassed[v][(size_t) j] = lowPassStates[v];
        }
    }
}

/** Half the dry input and half the low-passed delay, back into the buffer (vectorised). */
template <size_t numVoices>
void mixPass (const Run<numVoices>& run, const std::array<float*, numVoices>& channels)
{
    for (int j = 0; j < run.length; ++j)
        for (size_t v = 0; v < numVoices; ++v)
            channels[v][run.start + j] = mix (channels[v][run.start + j], run.lowPassed[v][(size_t) j]);
}

/** Runs a block through one voice, or through a pair whose sweeps are in step. */
template <size_t numVoices>
void runVoices (const std::array<Voice*, numVoices>& voices,
                const std::array<float*, numVoices>& channels,
                int numSamples,
                const BlockSettings& block,
                const LfoSine& sine)
{
    auto sweep = Sweep::of (*voices[0]);
    const RingShape ring (voices[0]->delay.size());
    std::array<float*, numVoices> lines;
    std::array<float, numVoices> lowPassStates;

    for (size_t v = 0; v < numVoices; ++v)
    {
        lines[v] = voices[v]->delay.data();
        lowPassStates[v] = voices[v]->dampState;
    }

    const auto smoothersSettled = sameBits (smoothed (sweep.smoothedRate, block.rateTarget, block), sweep.smoothedRate)
                                  && sameBits (smoothed (sweep.smoothedDepth, block.depthTarget, block), sweep.smoothedDepth);
    Run<numVoices> run;

    // As far as the longest run of this block reaches: a short block fills no more.
    if (smoothersSettled)
        std::fill_n (run.depths.begin(), std::min (numSamples, maxRunLength), sweep.smoothedDepth);

    for (run.start = 0; run.start < numSamples; run.start += run.length)
    {
        run.writeIndex = sweep.writeIndex;
        run.length = std::min ({ numSamples - run.start, ring.size - run.writeIndex, maxRunLength });

        if (smoothersSettled)
            sweepPass<true> (sweep, run, block, sine);
        else
            sweepPass<false> (sweep, run, block, sine);

        readPositionPass (run, block, ring);

        if (run.tapsClearOfLaterWrites)
        {
            writeAheadPass (run, channels, lines);

            if (run.allTapsInsideRing)
                linePass<true, true> (run, channels, lines, lowPassStates, block, ring);
            else
                linePass<false, true> (run, channels, lines, lowPassStates, block, ring);
        }
        else
        {
            linePass<false, false> (run, channels, lines, lowPassStates, block, ring);
        }

        mixPass (run, channels);
        sweep.writeIndex = wrapped (run.writeIndex + run.length, ring.size);
    }

    for (size_t v = 0; v < numVoices; ++v)
    {
        sweep.storeIn (*voices[v]);
        voices[v]->dampState = lowPassStates[v];
    }
}
} // namespace

//==============================================================================
const BlockSettings& BlockSettingsCache::at (float sampleRate, const Settings& settings) noexcept
{
    // Single precision, like the per-sample work; compared to the last bit, so
    // that a cached value is always the one a fresh computation would give.
    if (! sameBits (sampleRate, lastSampleRate))
    {
        lastSampleRate = sampleRate;
        block.sampleRate = sampleRate;
        block.smoothingStep = 1.0f - chorus::smoothingPerSample (sampleRate);
        block.lowPassStep = 1.0f - chorus::lowPassDamping (sampleRate);
    }

    if (! sameBits (settings.rate, lastRate))
    {
        lastRate = settings.rate;
        block.rateTarget = chorus::lfoRateHz (settings.rate);
    }

    block.depthTarget = chorus::fullDepthMs * settings.depth; // ms
    return block;
}

void process (Voices& voices,
              double sampleRate,
              const LfoSine& sine,
              BlockSettingsCache& blockSettings,
              const Settings& settings,
              float* const* channels,
              int numChannels,
              int numSamples) noexcept
{
    if (numChannels <= 0 || numSamples <= 0)
        return;

    const DenormalsFlushed denormalsFlushed;
    const auto numProcessed = std::min (numChannels, channelsWithAVoice);
    const auto sr = (float) sampleRate;

    for (int ch = 0; ch < numProcessed; ++ch)
        if (voices[(size_t) ch].delay.empty())
            voices[(size_t) ch].reset (delayLineLength ((double) sr)); // only when no prepare came first, into the memory reserved then

    const auto& block = blockSettings.at (sr, settings);

    if (numProcessed == 2 && Sweep::inStep (voices[0], voices[1]))
    {
        runVoices<2> ({ &voices[0], &voices[1] }, { channels[0], channels[1] }, numSamples, block, sine);
        return;
    }

    for (int ch = 0; ch < numProcessed; ++ch)
        runVoices<1> ({ &voices[(size_t) ch] }, { channels[ch] }, numSamples, block, sine);
}
} // namespace kr7engine
