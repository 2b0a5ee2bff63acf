#include "BlockRenderer.h"

#include <algorithm>

namespace kr7host
{
//==============================================================================
BlockPattern::BlockPattern (std::vector<int> sizesInTurn)
    : sizes (std::move (sizesInTurn))
{
    jassert (! sizes.empty() && *std::min_element (sizes.begin(), sizes.end()) >= 1);
    maximumSize = *std::max_element (sizes.begin(), sizes.end());
}

//==============================================================================
juce::Result render (HostedPlugin& plugin, juce::AudioBuffer<float>& audio, double sampleRate, const RenderOptions& options)
{
    const auto numChannels = audio.getNumChannels();

    if (! plugin.setChannels (numChannels))
        return juce::Result::fail ("the plug-in refuses " + juce::String (numChannels) + " channels in and out; it accepts "
                                   + listLayouts (plugin.probeCommonLayouts (true)));

    auto& instance = plugin.getInstance();
    instance.setNonRealtime (true); // a file render, like a DAW's export
    instance.prepareToPlay (sampleRate, options.blocks.getMaximumSize());

    juce::MidiBuffer noMidi;
    const auto totalSamples = audio.getNumSamples();

    options.blocks.forEachBlock (totalSamples, [&] (int blockIndex, int start, int length)
    {
        for (const auto& change : options.changes)
            if (change.block == blockIndex)
                change.parameter->setValueNotifyingHost (change.value);

        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), numChannels, start, length);
        instance.processBlock (block, noMidi);

        if (options.onProgress)
            options.onProgress ((double) (start + length) / (double) totalSamples);
    });

    instance.releaseResources();
    return juce::Result::ok();
}

} // namespace kr7host
