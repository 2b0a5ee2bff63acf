#include "LivePedal.h"

#include "shared/Parameters.h"

#include <thread>

namespace kr7live
{
LivePedal::LivePedal (kr7hosting::HostedPlugin& pluginToPlay, int channels)
    : plugin (pluginToPlay)
    , numChannels (channels)
{
    jassert (numChannels == 1 || numChannels == 2);
}

LivePedal::~LivePedal()
{
    release();
}

void LivePedal::hold() noexcept
{
    for (;;)
    {
        auto expected = Access::ready;

        if (access.compare_exchange_weak (expected, Access::held) || expected == Access::held)
            return;

        // The audio thread is inside a block; it is done within one period.
        std::this_thread::yield();
    }
}

void LivePedal::prepare (double sampleRate, int maximumBlockSize)
{
    hold();

    auto& instance = plugin.getInstance();

    if (preparedBlockSize > 0)
        instance.releaseResources();

    instance.setNonRealtime (false);
    instance.prepareToPlay (sampleRate, maximumBlockSize);

    block.setSize (numChannels, maximumBlockSize);
    block.clear();

    // JUCE's VST3 hosting grows its lists of channel pointers in the first
    // block it processes. One block of silence here grows them on this
    // thread; preparing again then starts the plug-in afresh, and the lists
    // keep their size for the audio thread.
    instance.processBlock (block, noMidi);
    instance.releaseResources();
    instance.prepareToPlay (sampleRate, maximumBlockSize);

    preparedSampleRate = sampleRate;
    preparedBlockSize = maximumBlockSize;
    playedSincePrepared = false;
    longestBlockTicks.store (0);

    access.store (Access::ready);
}

void LivePedal::release()
{
    hold();

    if (preparedBlockSize > 0)
        plugin.getInstance().releaseResources();

    preparedBlockSize = 0;
}

bool LivePedal::isPreparedFor (double sampleRate, int blockSize) const noexcept
{
    // Written only while the audio is held, which is on this thread.
    return preparedBlockSize == blockSize && ! (preparedSampleRate < sampleRate || sampleRate < preparedSampleRate);
}

void LivePedal::setControlledParameters (const std::array<juce::AudioProcessorParameter*, numPedalControls>& parameters)
{
    controlled = parameters;
}

void LivePedal::playPart (int start, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;

    // A view of part of the prepared block: no allocation for up to 32 channels.
    juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), numChannels, start, numFrames);
    plugin.getInstance().processBlock (view, noMidi);
}

void LivePedal::apply (const ControlChange& change) noexcept
{
    // setValue is what the VST3 hosting hands to the next block; unlike
    // setValueNotifyingHost it calls no listeners on this thread.
    if (change.preset != nullptr)
    {
        const std::array<float, numPedalControls> values { change.preset->rate, change.preset->depth, kr7shared::presets::footswitch }; // by PedalControl

        for (size_t index = 0; index < values.size(); ++index)
            if (controlled[index] != nullptr)
                controlled[index]->setValue (values[index]);

        return;
    }

    auto* parameter = controlled[(size_t) change.control];

    if (parameter == nullptr)
        return;

    // The host's value reflects the window's footswitch too, so a toggle turns whichever was set last.
    const auto value = change.toggles ? (kr7shared::parameters::Switch::isOn (parameter->getValue()) ? 0.0f : 1.0f) : change.value;
    parameter->setValue (value);
}

void LivePedal::applyAll (ControlChanges* changes) noexcept
{
    ControlChange change;

    while (changes != nullptr && changes->next (change))
        apply (change);
}

bool LivePedal::process (const float* const* inputs, float* const* outputs, int numFrames, ControlChanges* changes) noexcept
{
    auto expected = Access::ready;

    if (! access.compare_exchange_strong (expected, Access::processing))
    {
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::clear (outputs[ch], numFrames);

        applyAll (changes); // a press while the plug-in is prepared again still counts
        return false;
    }

    const auto started = juce::Time::getHighResolutionTicks();
    auto firstSincePrepared = false;

    if (numFrames <= preparedBlockSize)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            block.copyFrom (ch, 0, inputs[ch], numFrames);

        int played = 0;
        ControlChange change;

        while (changes != nullptr && changes->next (change))
        {
            const auto frame = juce::jlimit (played, numFrames, change.frame);
            playPart (played, frame - played);
            played = frame;
            apply (change);
        }

        playPart (played, numFrames - played);

        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::copy (outputs[ch], block.getReadPointer (ch), numFrames);

        firstSincePrepared = ! playedSincePrepared;
        playedSincePrepared = true;
    }
    else
    {
        // The server's period grew; until the message thread prepares for it, silence.
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::clear (outputs[ch], numFrames);

        applyAll (changes);
    }

    const auto ticks = juce::Time::getHighResolutionTicks() - started;

    if (ticks > longestBlockTicks.load (std::memory_order_relaxed))
        longestBlockTicks.store (ticks, std::memory_order_relaxed);

    access.store (Access::ready);
    return firstSincePrepared;
}

double LivePedal::getLongestBlockSeconds() const noexcept
{
    return juce::Time::highResolutionTicksToSeconds (longestBlockTicks.load());
}

} // namespace kr7live
