#include "PedalInstance.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace kr7lv2
{
namespace
{
/** The processor ignores the block size it is prepared for and takes blocks of
    any length; an LV2 host need not say how long its blocks are, so this is
    what the processor is told.
*/
constexpr int nominalBlockSize = 512;

juce::AudioProcessor::BusesLayout busesFor (const Layout& layout)
{
    const auto channels = layout.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (channels);
    buses.outputBuses.add (channels);
    return buses;
}
} // namespace

//==============================================================================
MessageDispatcher::MessageDispatcher()
    : Thread ("KR-7 Rerazu LV2 messages")
{
    startThread();
    started.wait (-1);
}

MessageDispatcher::~MessageDispatcher()
{
    juce::MessageManager::getInstance()->stopDispatchLoop();
    stopThread (-1);
}

void MessageDispatcher::run()
{
    auto* messageManager = juce::MessageManager::getInstance();
    messageManager->setCurrentThreadAsMessageThread();
    started.signal();
    messageManager->runDispatchLoop();
}

//==============================================================================
ParameterPort::ParameterPort (juce::RangedAudioParameter& parameterToDrive, std::atomic<float>& rawValueToSet)
    : parameter (parameterToDrive)
    , rawValue (rawValueToSet)
{
}

void ParameterPort::set (float plainValue) noexcept
{
    parameter.setValue (parameter.convertTo0to1 (plainValue));
    rawValue.store (parameter.convertFrom0to1 (parameter.getValue()));
}

//==============================================================================
PedalInstance::PedalInstance (const Layout& layoutToPlay, double sampleRateToPlayAt)
    : layout (layoutToPlay)
    , sampleRate (sampleRateToPlayAt)
{
    processor.setBusesLayout (busesFor (layout));

    for (uint32_t index = 0; index < numControlPorts; ++index)
    {
        const auto& port = controlPorts[index];

        if (port.role != ControlRole::enabled)
            parameterPorts[index].emplace (*processor.apvts.getParameter (port.symbol), *processor.apvts.getRawParameterValue (port.symbol));
    }

    lastRead.fill (std::numeric_limits<float>::quiet_NaN());
}

void PedalInstance::connectPort (uint32_t index, void* data) noexcept
{
    if (index < numControlPorts)
        controls[index] = static_cast<const float*> (data);
    else if (index < layout.outputIndex (0))
        inputs[index - layout.inputIndex (0)] = static_cast<const float*> (data);
    else if (index < layout.numPorts())
        outputs[index - layout.outputIndex (0)] = static_cast<float*> (data);
}

void PedalInstance::activate()
{
    // What the VST3 layer does when a host activates it.
    processor.setRateAndBufferSizeDetails (sampleRate, nominalBlockSize);
    processor.prepareToPlay (sampleRate, nominalBlockSize);
}

void PedalInstance::deactivate()
{
    processor.releaseResources();
}

void PedalInstance::readControls() noexcept
{
    for (uint32_t index = 0; index < numControlPorts; ++index)
    {
        // Unchanged since the last read: nothing to do.
        const auto* connection = controls[index];
        if (connection == nullptr || std::equal_to<float>() (*connection, lastRead[index]))
            continue;

        const auto value = controlPorts[index].valueOf (*connection);

        if (! value.has_value())
            continue;

        lastRead[index] = *connection;

        if (auto& parameter = parameterPorts[index])
            parameter->set (*value);
        else
            hostBypassed = *value <= 0.0f;
    }
}

void PedalInstance::run (uint32_t numFrames) noexcept
{
    readControls();

    const auto numChannels = layout.numChannels;

    for (int ch = 0; ch < numChannels; ++ch)
        if (inputs[(size_t) ch] == nullptr || outputs[(size_t) ch] == nullptr)
            return;

    // The processor works in place, as in the VST3 layer; a host may give the same buffer for both.
    for (int ch = 0; ch < numChannels; ++ch)
        if (inputs[(size_t) ch] != outputs[(size_t) ch])
            std::copy_n (inputs[(size_t) ch], numFrames, outputs[(size_t) ch]);

    // A call longer than a JUCE buffer counts goes through in pieces, with the
    // same settings: the engine's output does not depend on where blocks end.
    constexpr auto longestPiece = (uint32_t) std::numeric_limits<int>::max();

    for (uint32_t start = 0; start < numFrames;)
    {
        const auto length = std::min (numFrames - start, longestPiece);
        std::array<float*, maxChannels> piece {};

        for (int ch = 0; ch < numChannels; ++ch)
            piece[(size_t) ch] = outputs[(size_t) ch] + start;

        juce::AudioBuffer<float> buffer (piece.data(), numChannels, (int) length);

        if (hostBypassed)
            processor.processBlockBypassed (buffer, noMidi);
        else
            processor.processBlock (buffer, noMidi);

        start += length;
    }
}

} // namespace kr7lv2
