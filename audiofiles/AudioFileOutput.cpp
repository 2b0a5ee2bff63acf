#include "AudioFileOutput.h"
#include "AudioWriters.h"
#include "StandardStreams.h"

#include <unistd.h>

namespace kr7audiofiles
{
//==============================================================================
/** The stream a writer writes into: the destination's, which the writer does not
    own, though JUCE's writers delete theirs. Finishing, a writer goes back to
    complete its header; where the destination cannot seek (a pipe), what it
    writes there is dropped, so that the stream ends as it was streamed, with its
    length left open. An abandoned output drops whatever its writer says last.
*/
class WriterStream final : public juce::OutputStream
{
public:
    explicit WriterStream (juce::OutputStream& destinationToUse)
        : destination (destinationToUse)
    {
    }

    void flush() override { destination.flush(); }
    juce::int64 getPosition() override { return destination.getPosition(); }

    bool setPosition (juce::int64 newPosition) override
    {
        dropping = dropping || ! destination.setPosition (newPosition);
        return ! dropping;
    }

    bool write (const void* data, size_t numBytes) override { return dropping || destination.write (data, numBytes); }

    void dropTheRest() noexcept { dropping = true; }

private:
    juce::OutputStream& destination;
    bool dropping = false;
};

//==============================================================================
AudioFileOutput::AudioFileOutput() = default;

AudioFileOutput::~AudioFileOutput()
{
    // Uncommitted, the output says nothing more: no header after a failed render.
    if (writerStream != nullptr)
        writerStream->dropTheRest();
}

juce::Result AudioFileOutput::open (const AudioPath& path, int numChannels, double sampleRate, juce::int64 lengthInFrames,
                                    const AudioEncoding& encoding, UnfinishedFiles* unfinishedFiles)
{
    if (! path.has_value())
    {
        name = "standard output";

        if (isatty (STDOUT_FILENO) != 0)
            return juce::Result::fail ("standard output is a terminal; \"-\" writes a WAV into a pipe or a redirected file");

        standardOutput = std::make_unique<DescriptorOutputStream> (STDOUT_FILENO, false);
    }
    else
    {
        name = path->getFullPathName();
        file = std::make_unique<OutputFile> (*path, unfinishedFiles);

        if (const auto opened = file->open(); opened.failed())
            return opened;
    }

    destination = file != nullptr ? &file->getStream() : standardOutput.get();
    auto stream = std::make_unique<WriterStream> (*destination);

    const auto createWriter = encoding.fileType == AudioEncoding::FileType::flac   ? createFlacWriter
                              : encoding.fileType == AudioEncoding::FileType::aiff ? createAiffWriter
                                                                                   : createWavWriter;
    writer = createWriter (stream.get(), sampleRate, numChannels, encoding.bitsPerSample, lengthInFrames);

    // FLAC's writer writes its stream's start as it is made.
    if (writer == nullptr && destination->getError() != 0)
        return failure();

    if (writer == nullptr)
        return juce::Result::fail ("cannot write " + name + " as " + encoding.describe() + " at " + juce::String (sampleRate, 0) + " Hz");

    writerStream = stream.release();

    if (! encoding.isFloat())
    {
        quantiser = std::make_unique<Quantiser> (numChannels, encoding.bitsPerSample, encoding.dither);
        quantisedChannels.calloc ((size_t) numChannels + 1); // JUCE's writers take a null-terminated list
    }

    return juce::Result::ok();
}

juce::Result AudioFileOutput::write (const juce::AudioBuffer<float>& buffer, int numFrames)
{
    const auto written = quantiser == nullptr ? writer->writeFromFloatArrays (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), numFrames)
                                              : writeQuantised (buffer, numFrames);

    if (! written)
        return failure();

    framesWritten += numFrames;
    return juce::Result::ok();
}

bool AudioFileOutput::writeQuantised (const juce::AudioBuffer<float>& buffer, int numFrames)
{
    const auto numChannels = buffer.getNumChannels();

    if (numFrames > quantisedCapacity)
    {
        quantised.malloc ((size_t) numFrames * (size_t) numChannels);
        quantisedCapacity = numFrames;

        for (int ch = 0; ch < numChannels; ++ch)
            quantisedChannels[ch] = quantised + (size_t) ch * (size_t) numFrames;
    }

    quantiser->quantise (buffer, numFrames, quantisedChannels);
    return writer->write (const_cast<const int**> (quantisedChannels.get()), numFrames);
}

juce::Result AudioFileOutput::commit()
{
    writer.reset(); // which completes the file, and may fail doing so
    writerStream = nullptr;

    if (file == nullptr)
        return destination->getError() != 0 ? failure() : juce::Result::ok();

    return file->commit();
}

juce::Result AudioFileOutput::failure() const
{
    return writeFailure (name, destination->getError());
}

//==============================================================================
juce::Result writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, UnfinishedFiles* unfinishedFiles)
{
    AudioFileOutput output;

    if (const auto opened = output.open (file, samples.getNumChannels(), sampleRate, samples.getNumSamples(), {}, unfinishedFiles); opened.failed())
        return opened;

    if (const auto written = output.write (samples, samples.getNumSamples()); written.failed())
        return written;

    return output.commit();
}

} // namespace kr7audiofiles
