#pragma once

#include "HostedPlugin.h"
#include "audiofiles/AudioStreams.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace kr7hosting
{
//==============================================================================
/** The sizes of successive audio blocks. The list is used in turn and repeats,
    so { 512 } is a steady 512 and { 512, 7, 1, 4096 } a ragged pattern; the
    last block of a file is cut short where the audio ends.
*/
class BlockPattern
{
public:
    /** Every size must be at least 1. */
    explicit BlockPattern (std::vector<int> sizesInTurn);

    int getMaximumSize() const noexcept { return maximumSize; }
    const std::vector<int>& getSizes() const noexcept { return sizes; }

    /** The size of the block with this index (counting from 0), before any cut at the end. */
    int getSize (juce::int64 blockIndex) const noexcept { return sizes[(size_t) (blockIndex % (juce::int64) sizes.size())]; }

    /** Calls callback (blockIndex, startSample, numSamples) for each block of totalSamples. */
    template <typename Callback>
    void forEachBlock (int totalSamples, Callback&& callback) const
    {
        int index = 0;

        for (int start = 0; start < totalSamples; ++index)
        {
            const auto length = std::min (getSize (index), totalSamples - start);
            callback (index, start, length);
            start += length;
        }
    }

private:
    std::vector<int> sizes;
    int maximumSize = 0;
};

//==============================================================================
/** A host's parameter change, applied just before the block it names. */
struct ParameterChange
{
    int block = 0;
    juce::AudioProcessorParameter* parameter = nullptr; // one of the hosted instance's
    float value = 0.0f; // normalised, 0 to 1
};

struct RenderOptions
{
    BlockPattern blocks { { 512 } };
    std::vector<ParameterChange> changes;
    std::function<void (double fractionDone)> onProgress; // now and then, when the input's length is known
};

/** Runs the input through the plug-in into the output, as a DAW plays a track:
    switches the plug-in to the input's channel count, prepares it for the
    sample rate and the largest block, and processes block by block. Each
    change is set with setValueNotifyingHost before its block, the way
    automation reaches a VST3 plug-in: once per block, at its start.

    Audio goes through a stretch at a time, so memory does not grow with the
    length; the blocks the plug-in sees are the same as for the whole audio at
    once. Fails, having written nothing, when the plug-in refuses the channel
    count; fails with the input's or the output's reason when either does.
*/
juce::Result render (HostedPlugin& plugin, kr7audiofiles::AudioInput& input, kr7audiofiles::AudioOutput& output, const RenderOptions& options);

/** The same, with the audio in a buffer, processed in place; the buffer is left
    as it was when the plug-in refuses its channel count.
*/
juce::Result render (HostedPlugin& plugin, juce::AudioBuffer<float>& audio, double sampleRate, const RenderOptions& options);

} // namespace kr7hosting
