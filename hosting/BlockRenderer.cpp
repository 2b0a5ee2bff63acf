/*
 * Runs audio of any length through a plug-in in blocks of chosen sizes, holding only one chunk in
 * memory besides what the input and output keep. Frames are read into the chunk, processed there
 * in place, written out, and the unprocessed remainder moves to the front before the next read.
 * The block sizes therefore follow the pattern however the reads happen to divide the audio. The
 * plug-in is given its channels, then prepared, and released once the loop has ended. On success
 * as many frames come out as went in.
 */
#include "BlockRenderer.h"

#include <algorithm>

namespace kr7hosting
{
namespace
{
//==============================================================================
class BufferInput final : public kr7audiofiles::AudioInput
{
public:
    BufferInput (const juce::AudioBuffer<float>& audioToRead, double rate)
        : audio (audioToRead)
        , sampleRate (rate)
    {
    }

    int getNumChannels() const override { return audio.getNumChannels(); }
    double getSampleRate() const override { return sampleRate; }
    juce::int64 getLengthInFrames() const override { return audio.getNumSamples(); }

    int read (juce::AudioBuffer<float>& buffer, int start, int numFrames) override
    {
        // Less than asked for once the audio runs out, then 0; the render loop takes a short read
        // as the end.
        const auto frames = std::min (numFrames, audio.getNumSamples() - position);

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            buffer.copyFrom (ch, start, audio, ch, position, frames);

        position += frames;
        return frames;
    }

private:
    const juce::AudioBuffer<float>& audio;
    const double sampleRate;
    int position = 0;
};

class BufferOutput final : public kr7audiofiles::AudioOutput
{
public:
    explicit BufferOutput (juce::AudioBuffer<float>& audioToWrite)
        : audio (audioToWrite)
    {
    }

    juce::Result write (const juce::AudioBuffer<float>& buffer, int numFrames) override
    {
        // The frames must fit: copyFrom does not grow the audio.
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            audio.copyFrom (ch, position, buffer, ch, 0, numFrames);

        position += numFrames;
        return juce::Result::ok();
    }

private:
    juce::AudioBuffer<float>& audio;
    int position = 0;
};

//==============================================================================
/** The prepared plug-in's side of a render: reads a chunk, runs every whole
    block in it through the plug-in, writes what was processed and carries the
    rest, a block's beginning, to the front of the next chunk (the buffer, at
    least a stretch and a block long). At the end of the
    input the last block is cut short, as it would be for the whole audio.
*/
juce::Result processInChunks (juce::AudioPluginInstance& instance, kr7audiofiles::AudioInput& input, kr7audiofiles::AudioOutput& output,
                              const RenderOptions& options, juce::AudioBuffer<float>& chunk)
{
    const auto numChannels = input.getNumChannels();
    const auto totalFrames = input.getLengthInFrames();

    juce::MidiBuffer noMidi;
    juce::int64 blockIndex = 0, framesDone = 0;
    int filled = 0;
    bool inputEnded = false;

    // With a chunk of 10 frames, blocks of 4 and 15 frames of input, the first pass processes 8
    // and carries 2; the second reads 5 of the 8 wanted, then processes blocks of 4 and 3.
    while (! inputEnded || filled > 0)
    {
        if (! inputEnded)
        {
            // At least 1, as the frames carried over are fewer than the next block, which the
            // chunk can hold whole.
            const auto wanted = chunk.getNumSamples() - filled;
            const auto got = input.read (chunk, filled, wanted);

            if (const auto status = input.getStatus(); status.failed())
                return status;

            filled += got;
            // Input that ends exactly with the chunk is noticed only by the next read, which
            // returns 0.
            inputEnded = got < wanted;
        }

        int processed = 0;

        // The index advances only after a block has run, so a block that did not fit is asked for
        // again, at the same size, in the next chunk.
        for (auto length = options.blocks.getSize (blockIndex); processed + length <= filled || (inputEnded && processed < filled);
             length = options.blocks.getSize (++blockIndex))
        {
            // Changes take effect at block boundaries, in list order; one for a block past the
            // last is not applied.
            for (const auto& change : options.changes)
                if (change.block == blockIndex)
                    change.parameter->setValueNotifyingHost (change.value);

            length = std::min (length, filled - processed);
            // Refers to the chunk's own samples, so the plug-in's output replaces its input.
            juce::AudioBuffer<float> block (chunk.getArrayOfWritePointers(), numChannels, processed, length);
            instance.processBlock (block, noMidi);
            processed += length;
        }

        if (const auto written = output.write (chunk, processed); written.failed())
            return written;

        framesDone += processed;
        filled -= processed;

        // Copying forwards is sound although the ranges may overlap, since the destination starts
        // before the source.
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy_n (chunk.getReadPointer (ch, processed), filled, chunk.getWritePointer (ch));

        if (options.onProgress && totalFrames > 0)
            options.onProgress ((double) framesDone / (double) totalFrames);
    }

    return juce::Result::ok();
}
} // namespace

//==============================================================================
BlockPattern::BlockPattern (std::vector<int> sizesInTurn)
    : sizes (std::move (sizesInTurn))
{
    // A size of 0 would keep the render loop from advancing, and an empty list has no largest
    // element to dereference below.
    jassert (! sizes.empty() && *std::min_element (sizes.begin(), sizes.end()) >= 1);
    maximumSize = *std::max_element (sizes.begin(), sizes.end());
}

//==============================================================================
juce::Result render (HostedPlugin& plugin, kr7audiofiles::AudioInput& input, kr7audiofiles::AudioOutput& output, const RenderOptions& options)
{
    const auto numChannels = input.getNumChannels();

    if (! plugin.setChannels (numChannels))
        return juce::Result::fail ("the plug-in refuses " + juce::String (numChannels) + " channels in and out; it accepts "
                                   + listLayouts (plugin.probeCommonLayouts (true)));

    // Everything the loop needs is allocated before the plug-in is prepared.
    juce::AudioBuffer<float> chunk (numChannels, std::max (kr7audiofiles::framesPerStretch, options.blocks.getMaximumSize()));

    auto& instance = plugin.getInstance();
    instance.setNonRealtime (true); // a file render, like a DAW's export
    instance.prepareToPlay (input.getSampleRate(), options.blocks.getMaximumSize());

    // Kept rather than returned at once, so that the plug-in is released after a failure too.
    const auto processed = processInChunks (instance, input, output, options, chunk);

    instance.releaseResources();
    return processed;
}

juce::Result render (HostedPlugin& plugin, juce::AudioBuffer<float>& audio, double sampleRate, const RenderOptions& options)
{
    // Output never overtakes input, so the two can share the buffer.
    BufferInput input (audio, sampleRate);
    BufferOutput output (audio);
    return render (plugin, input, output, options);
}

} // namespace kr7hosting
