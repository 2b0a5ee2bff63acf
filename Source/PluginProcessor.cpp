#include "PluginProcessor.h"

#include "PluginEditor.h"
#include "shared/StateText.h"

#include <cmath>

namespace
{
/** Removes the parameter entries of a state whose value is NaN or infinite. */
void dropNonFiniteValues (juce::ValueTree& state)
{
    for (auto i = state.getNumChildren(); --i >= 0;)
        if (! std::isfinite ((double) state.getChild (i).getProperty ("value", 0.0)))
            state.removeChild (i, nullptr);
}
} // namespace

//==============================================================================
Kr7Processor::Kr7Processor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, juce::Identifier (kr7shared::stateRootTag), createLayout())
{
    rateParam = apvts.getRawParameterValue (kr7shared::parameters::rate.id);
    depthParam = apvts.getRawParameterValue (kr7shared::parameters::depth.id);
    bypassParam = apvts.getRawParameterValue (kr7shared::parameters::bypass.id);
    footswitch = dynamic_cast<FootswitchParameter*> (apvts.getParameter (kr7shared::parameters::bypass.id));
    jassert (footswitch != nullptr);

    finiteSettings = kr7engine::FiniteSettings (rateParam->load(), depthParam->load());

    // A host may process before it prepares: the voices then reset in the
    // first block, on the audio thread, at the default rate. Their lines stay
    // empty until then, but their memory is here already.
    kr7engine::reserve (voices, sampleRate);

    startTimerHz (footswitchReportsPerSecond);
}

Kr7Processor::~Kr7Processor()
{
    stopTimer(); // before the parameters it reports on go
}

void Kr7Processor::timerCallback()
{
    // Only the listeners hear it (the host among them): the value stays the
    // switch's own, which the audio thread may be setting at this moment.
    const juce::ScopedLock lock (restoring);

    if (footswitch->takeDueReport())
        footswitch->sendValueChangedMessageToListeners (footswitch->getValue());
}

juce::AudioProcessorValueTreeState::ParameterLayout Kr7Processor::createLayout()
{
    const auto knob = [] (const kr7shared::parameters::Knob& k) {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { k.id, kr7shared::parameters::versionHint }, k.name,
                                                            juce::NormalisableRange<float> (k.minimum, k.maximum, k.step), k.defaultValue);
    };
    const auto& bypass = kr7shared::parameters::bypass;

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;
    params.push_back (knob (kr7shared::parameters::rate));
    params.push_back (knob (kr7shared::parameters::depth));
    params.push_back (std::make_unique<FootswitchParameter> (bypass, kr7shared::parameters::versionHint));

    return { params.begin(), params.end() };
}

//==============================================================================
const juce::String Kr7Processor::getName() const { return "KR-7 Rerazu"; }

void Kr7Processor::prepareToPlay (double newSampleRate, int /*maximumExpectedSamplesPerBlock*/)
{
    sampleRate = kr7engine::preparedSampleRate (newSampleRate, sampleRate);
    kr7engine::prepare (voices, sampleRate);

    setLatencySamples (0);
}

void Kr7Processor::releaseResources()
{
    // The delay lines stay allocated and keep their contents until the next prepare.
}

void Kr7Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    for (auto ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    const auto settings = finiteSettings.forBlock ({ rateParam->load(), depthParam->load(), bypassParam->load() });

    if (! settings.has_value() || numChannels <= 0)
        return;

    if (numSamples <= 0)
    {
        buffer.getWritePointer (0); // marks the buffer as not clear, as a processed block would
        return;
    }

    kr7engine::process (voices, sampleRate, lfoSine, blockSettings, *settings, buffer.getArrayOfWritePointers(), numChannels, numSamples);
}

//==============================================================================
double Kr7Processor::getTailLengthSeconds() const { return 0.0; }
bool Kr7Processor::acceptsMidi() const { return false; }
bool Kr7Processor::producesMidi() const { return false; }
bool Kr7Processor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* Kr7Processor::createEditor() { return new Kr7Editor (*this); }
bool Kr7Processor::hasEditor() const { return true; }

int Kr7Processor::getNumPrograms() { return 1; }
int Kr7Processor::getCurrentProgram() { return 0; }
void Kr7Processor::setCurrentProgram (int) {}
const juce::String Kr7Processor::getProgramName (int) { return {}; }
void Kr7Processor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void Kr7Processor::getStateInformation (juce::MemoryBlock& destData)
{
    // A broken host may have set a parameter to NaN, which JUCE cannot write as
    // text (and which loading would drop again): that entry is left out, so the
    // project reopens with that parameter at its default.
    auto state = apvts.copyState();
    dropNonFiniteValues (state);
    copyXmlToBinary (*state.createXml(), destData);
}

void Kr7Processor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! kr7shared::isSafeToParse (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // An exact match: hasTagName would also take "params".
    if (xml == nullptr || xml->getTagName() != apvts.state.getType().toString())
        return;

    // A damaged project can hold "nan" or "inf" as a value, which would reach the
    // engine as a NaN. Such an entry is dropped: that parameter then loads as it
    // would from a state without it, and every other entry as usual.
    auto restored = juce::ValueTree::fromXml (*xml);
    dropNonFiniteValues (restored);

    const juce::ScopedLock lock (restoring);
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
