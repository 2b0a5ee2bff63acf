#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

//==============================================================================
void Kr7Processor::Voice::reset (int length)
{
    delay.assign ((size_t) length, 0.0f);
    writeIndex = 0;
    phase = 0.0;
    dampState = 0.0f;
    smoothedRate = defaultSmoothedRate;
    smoothedDepth = defaultSmoothedDepth;
}

int Kr7Processor::delayLineLength (double rate)
{
    return std::max ((int) std::ceil (0.03 * rate), 12) + 4;
}

//==============================================================================
// The chorus, one step of the algorithm per function. A voice runs through them
// on its own, or a stereo pair whose sweeps are in step runs through them
// together: the sweep (smoothing, LFO, delay, read position) once per frame,
// the delay line, damping and mix once per channel.
namespace
{
/** Equality to the last bit, -0.0 and NaN included: only then do two voices
    (or two steps of one) compute the same from here on.
*/
template <typename Value>
bool sameBits (Value a, Value b)
{
    return std::memcmp (&a, &b, sizeof (Value)) == 0;
}

/** What a block's parameters and sample rate fix for every sample in it. */
struct BlockSettings
{
    float sampleRate;
    float rateTarget; // Hz
    float depthTarget; // ms
    float smoothingStep; // 1 - a: the share of the way to the target made in one sample
    float dampingStep; // 1 - d: the share of the way to the input the low-pass makes
};

/** The size of a voice's delay line and the limits that follow from it. */
struct RingShape
{
    explicit RingShape (size_t numElements)
        : size ((int) numElements), sizeAsFloat ((float) size), longestDelay ((float) (size - 3))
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

    static Sweep of (const Kr7Processor::Voice& voice)
    {
        return { voice.smoothedRate, voice.smoothedDepth, voice.phase, voice.writeIndex };
    }

    void storeIn (Kr7Processor::Voice& voice) const
    {
        voice.smoothedRate = smoothedRate;
        voice.smoothedDepth = smoothedDepth;
        voice.phase = phase;
        voice.writeIndex = writeIndex;
    }

    /** Two voices in step sweep alike for as long as they see the same parameters. */
    static bool inStep (const Kr7Processor::Voice& a, const Kr7Processor::Voice& b)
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
    float frac; // weight of the second
};

//==============================================================================
/** index % size, with a compare in place of the division in the usual case. */
inline int wrapped (int index, int size)
{
    return (unsigned int) index < (unsigned int) size ? index : index % size;
}

// Smooth: both smoothers take one step towards their targets.
inline void smooth (Sweep& sweep, const BlockSettings& block)
{
    sweep.smoothedRate = (block.rateTarget - sweep.smoothedRate) * block.smoothingStep + sweep.smoothedRate;
    sweep.smoothedDepth = (block.depthTarget - sweep.smoothedDepth) * block.smoothingStep + sweep.smoothedDepth;
}

inline double phaseIncrement (float smoothedRate, const BlockSettings& block)
{
    return (double) smoothedRate / (double) block.sampleRate;
}

// Advance the LFO, in double precision.
inline void advancePhase (Sweep& sweep, double increment)
{
    auto p = sweep.phase + increment;
    if (p >= 1.0)
        p -= 1.0;
    sweep.phase = p;
}

inline float lfoAt (double phase)
{
    return (float) std::sin (6.283185307179586 * phase);
}

// The delay sweeps 20 ms +- the depth, within the line.
inline float delayInSamples (float smoothedDepth, float lfo, const BlockSettings& block, const RingShape& ring)
{
    const auto delay = ((smoothedDepth * lfo + 20.0f) * 0.001f) * block.sampleRate;
    return ring.longestDelay < delay ? ring.longestDelay : delay;
}

// A NaN or infinity would stay in the damping state for good: the line gets silence instead.
inline float lineSample (float x)
{
    return std::isfinite (x) ? x : 0.0f;
}

// The read position, behind the write, and its two taps in the ring.
inline Taps tapsAt (int writeIndex, float delay, const RingShape& ring)
{
    auto readPosition = (float) writeIndex - delay;
    while (readPosition < 0.0f)
        readPosition += ring.sizeAsFloat;

    const auto whole = (int) readPosition;
    const auto first = wrapped (whole, ring.size);
    return { first, wrapped (first + 1, ring.size), readPosition - (float) whole };
}

inline float interpolate (const float* line, const Taps& taps)
{
    const auto y0 = line[taps.first];
    const auto y1 = line[taps.second];
    return (y1 - y0) * taps.frac + y0;
}

inline float damp (float state, float y, const BlockSettings& block)
{
    return (y - state) * block.dampingStep + state;
}

inline float mix (float dry, float damped)
{
    return 0.5f * dry + 0.5f * damped;
}

//==============================================================================
/** Runs the frames of a block through voices that share one sweep. With the
    smoothers settled (one more step would change no bit of them) their values
    and the phase increment are constants of the block.
*/
template <size_t numVoices, bool smoothersSettled>
void runFrames (Sweep& sweep,
                const RingShape& ring,
                const std::array<float*, numVoices>& lines,
                const std::array<float*, numVoices>& channels,
                std::array<float, numVoices>& dampStates,
                int numSamples,
                const BlockSettings& block)
{
    auto increment = phaseIncrement (sweep.smoothedRate, block);

    for (int i = 0; i < numSamples; ++i)
    {
        std::array<float, numVoices> x;
        for (size_t v = 0; v < numVoices; ++v)
            x[v] = channels[v][i];

        if constexpr (! smoothersSettled)
        {
            smooth (sweep, block);
            increment = phaseIncrement (sweep.smoothedRate, block);
        }

        advancePhase (sweep, increment);
        const auto lfo = lfoAt (sweep.phase);
        const auto delay = delayInSamples (sweep.smoothedDepth, lfo, block, ring);

        // The write comes before the read, so the line already holds x.
        for (size_t v = 0; v < numVoices; ++v)
            lines[v][sweep.writeIndex] = lineSample (x[v]);

        const auto taps = tapsAt (sweep.writeIndex, delay, ring);

        std::array<float, numVoices> y;
        for (size_t v = 0; v < numVoices; ++v)
            y[v] = interpolate (lines[v], taps);

        sweep.writeIndex = wrapped (sweep.writeIndex + 1, ring.size);

        for (size_t v = 0; v < numVoices; ++v)
        {
            dampStates[v] = damp (dampStates[v], y[v], block);
            channels[v][i] = mix (x[v], dampStates[v]);
        }
    }
}

/** Runs a block through one voice, or through a pair whose sweeps are in step. */
template <size_t numVoices>
void runVoices (const std::array<Kr7Processor::Voice*, numVoices>& voices,
                const std::array<float*, numVoices>& channels,
                int numSamples,
                const BlockSettings& block)
{
    auto sweep = Sweep::of (*voices[0]);
    const RingShape ring (voices[0]->delay.size());
    std::array<float*, numVoices> lines;
    std::array<float, numVoices> dampStates;

    for (size_t v = 0; v < numVoices; ++v)
    {
        lines[v] = voices[v]->delay.data();
        dampStates[v] = voices[v]->dampState;
    }

    auto nextStep = sweep;
    smooth (nextStep, block);

    if (sameBits (nextStep.smoothedRate, sweep.smoothedRate) && sameBits (nextStep.smoothedDepth, sweep.smoothedDepth))
        runFrames<numVoices, true> (sweep, ring, lines, channels, dampStates, numSamples, block);
    else
        runFrames<numVoices, false> (sweep, ring, lines, channels, dampStates, numSamples, block);

    for (size_t v = 0; v < numVoices; ++v)
    {
        sweep.storeIn (*voices[v]);
        voices[v]->dampState = dampStates[v];
    }
}
} // namespace

//==============================================================================
Kr7Processor::Kr7Processor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, juce::Identifier ("PARAMS"), createLayout())
{
    rateParam = apvts.getRawParameterValue ("rate");
    depthParam = apvts.getRawParameterValue ("depth");
    bypassParam = apvts.getRawParameterValue ("bypass");
}

juce::AudioProcessorValueTreeState::ParameterLayout Kr7Processor::createLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;

    params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "rate", 1 }, "Rate",
                                                                   juce::NormalisableRange<float> (0.0f, 1.0f, 0.001f), 0.35f));
    params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "depth", 1 }, "Depth",
                                                                   juce::NormalisableRange<float> (0.0f, 1.0f, 0.001f), 0.5f));
    params.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false));

    return { params.begin(), params.end() };
}

//==============================================================================
const juce::String Kr7Processor::getName() const { return "KR-7 Rerazu"; }

void Kr7Processor::prepareToPlay (double newSampleRate, int /*maximumExpectedSamplesPerBlock*/)
{
    sampleRate = newSampleRate;
    const auto length = delayLineLength (sampleRate);

    for (auto& voice : voices)
        voice.reset (length);

    setLatencySamples (0);
}

void Kr7Processor::releaseResources()
{
    // The delay lines stay allocated and keep their contents until the next prepare.
}

void Kr7Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    if (bypassParam->load() > 0.5f)
        return;

    const auto rateValue = rateParam->load();
    const auto depthValue = depthParam->load();

    if (numChannels <= 0)
        return;

    const auto numProcessed = std::min (numChannels, 2);

    // Per-block constants, in single precision like the per-sample work.
    const auto sr = (float) sampleRate;
    const auto smoothing = std::exp (-1.0f / (0.01f * sr)); // 10 ms time constant
    const auto rateTarget = 0.08f * std::pow (100.0f, rateValue); // 0.08 Hz .. 8 Hz
    const auto depthTarget = 4.5f * depthValue; // 0 .. 4.5 ms
    const auto damping = std::exp (-37699.113f / sr); // one-pole low-pass at 6 kHz
    const auto lineLength = delayLineLength ((double) sr);

    if (numSamples <= 0)
    {
        buffer.getWritePointer (0); // marks the buffer as not clear, as a processed block would
        return;
    }

    for (int ch = 0; ch < numProcessed; ++ch)
        if (voices[(size_t) ch].delay.empty())
            voices[(size_t) ch].reset (lineLength); // only when no prepareToPlay came first

    const BlockSettings block { sr, rateTarget, depthTarget, 1.0f - smoothing, 1.0f - damping };

    if (numProcessed == 2 && Sweep::inStep (voices[0], voices[1]))
    {
        runVoices<2> ({ &voices[0], &voices[1] }, { buffer.getWritePointer (0), buffer.getWritePointer (1) }, numSamples, block);
        return;
    }

    for (int ch = 0; ch < numProcessed; ++ch)
        runVoices<1> ({ &voices[(size_t) ch] }, { buffer.getWritePointer (ch) }, numSamples, block);
}

//==============================================================================
double Kr7Processor::getTailLengthSeconds() const { return 0.0; }
bool Kr7Processor::acceptsMidi() const { return false; }
bool Kr7Processor::producesMidi() const { return false; }
bool Kr7Processor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* Kr7Processor::createEditor() { return new juce::GenericAudioProcessorEditor (*this); }
bool Kr7Processor::hasEditor() const { return true; }

int Kr7Processor::getNumPrograms() { return 1; }
int Kr7Processor::getCurrentProgram() { return 0; }
void Kr7Processor::setCurrentProgram (int) {}
const juce::String Kr7Processor::getProgramName (int) { return {}; }
void Kr7Processor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void Kr7Processor::getStateInformation (juce::MemoryBlock& destData)
{
    copyXmlToBinary (*apvts.copyState().createXml(), destData);
}

void Kr7Processor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // An exact match: hasTagName would also take "params".
    if (xml != nullptr && xml->getTagName() == apvts.state.getType().toString())
        apvts.replaceState (juce::ValueTree::fromXml (*xml));
}

bool Kr7Processor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (input != output)
        return false;

    return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Kr7Processor();
}
