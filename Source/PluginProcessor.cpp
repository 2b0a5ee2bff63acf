#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
/** Our state is two levels deep. JUCE's XML parser recurses once per level, so a
    damaged block with thousands of nested elements would overflow the stack of
    whichever host thread restores it; such a block is no state of ours anyway.
*/
constexpr int maximumStateNesting = 32;

bool isNestedTooDeeply (const char* text, int length)
{
    int depth = 0;

    for (int i = 0; i + 1 < length; ++i)
    {
        const auto next = text[i + 1];

        if ((text[i] == '/' && next == '>') || (text[i] == '<' && next == '/'))
            --depth;
        else if (text[i] == '<' && next != '?' && next != '!' && ++depth > maximumStateNesting)
            return true;
    }

    return false;
}

/** Checks the XML text of a saved-state block, as getXmlFromBinary will read it,
    for what would make JUCE's parser misbehave: broken UTF-8 (a truncated
    multi-byte character makes it read past the end of the text) and runaway nesting.
*/
bool isSafeToParse (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 8)
        return true; // too short to hold any XML: getXmlFromBinary gives none

    const auto* text = static_cast<const char*> (data) + 8;
    const auto length = juce::jmin (sizeInBytes - 8, (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4));

    return length <= 0
        || (juce::CharPointer_UTF8::isValidString (text, length) && ! isNestedTooDeeply (text, length));
}
} // namespace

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
    {
        auto* samples = buffer.getWritePointer (ch);
        auto& voice = voices[(size_t) ch];

        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = samples[i];

            if (voice.delay.empty())
                voice.reset (lineLength); // only when no prepareToPlay came first

            const auto n = (int) voice.delay.size();

            voice.smoothedRate = (rateTarget - voice.smoothedRate) * (1.0f - smoothing) + voice.smoothedRate;
            voice.smoothedDepth = (depthTarget - voice.smoothedDepth) * (1.0f - smoothing) + voice.smoothedDepth;

            auto p = voice.phase + (double) voice.smoothedRate / (double) sr;
            if (p >= 1.0)
                p -= 1.0;
            voice.phase = p;

            const auto lfo = (float) std::sin (6.283185307179586 * p);

            auto delaySamples = ((voice.smoothedDepth * lfo + 20.0f) * 0.001f) * sr;
            if ((float) (n - 3) < delaySamples)
                delaySamples = (float) (n - 3);

            // The write comes before the read, so the line already holds x.
            voice.delay[(size_t) voice.writeIndex] = x;

            auto readPosition = (float) voice.writeIndex - delaySamples;
            while (readPosition < 0.0f)
                readPosition += (float) n;

            const auto whole = (int) readPosition;
            const auto frac = readPosition - (float) whole;
            const auto i0 = whole % n;
            const auto i1 = (i0 + 1) % n;

            const auto y0 = voice.delay[(size_t) i0];
            const auto y1 = voice.delay[(size_t) i1];
            const auto y = (y1 - y0) * frac + y0;

            voice.writeIndex = (voice.writeIndex + 1) % n;

            voice.dampState = (y - voice.dampState) * (1.0f - damping) + voice.dampState;

            samples[i] = 0.5f * x + 0.5f * voice.dampState;
        }
    }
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
    if (! isSafeToParse (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // An exact match: hasTagName would also take "params".
    if (xml == nullptr || xml->getTagName() != apvts.state.getType().toString())
        return;

    auto restored = juce::ValueTree::fromXml (*xml);

    // A damaged project can hold "nan" or "inf" as a value, which would reach the
    // engine as a NaN and silence it. Such an entry is dropped: that parameter then
    // loads as it would from a state without it, and every other entry as usual.
    for (auto i = restored.getNumChildren(); --i >= 0;)
        if (! std::isfinite ((double) restored.getChild (i).getProperty ("value", 0.0)))
            restored.removeChild (i, nullptr);

    apvts.replaceState (restored);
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
