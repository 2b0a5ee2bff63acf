#include "AudioFiles.h"
#include "OutputFile.h"
#include "SequentialReaders.h"
#include "StandardStreams.h"
#include "WaveFormat.h"

#include <cerrno>
#include <cstdio>
#include <limits>
#include <type_traits>

#include <fcntl.h>
#include <unistd.h>

namespace kr7host
{
namespace
{
constexpr int wavHeaderSize = 104;

/** The header of a WAV of 32-bit floats or 16- or 24-bit integers: a plain RIFF
    one whose JUNK chunk keeps room for the RF64 form that 4 GiB of samples or
    more need, so that either can be written over the other once the length is
    known. lengthInFrames -1: open-ended.
*/
juce::MemoryBlock makeWavHeader (int numChannels, double sampleRate, int bitsPerSample, bool isFloat, juce::int64 lengthInFrames)
{
    const auto bytesPerFrame = bitsPerSample / 8 * numChannels;
    const auto dataSize = lengthInFrames < 0 ? (juce::int64) wave::soxOpenLength : lengthInFrames * bytesPerFrame;
    const auto riffSize = wavHeaderSize - 8 + dataSize;
    const auto isRF64 = riffSize > (juce::int64) std::numeric_limits<juce::uint32>::max();
    const auto formatTag = isFloat ? wave::ieeeFloat : wave::pcm;

    juce::MemoryOutputStream header;

    const auto chunk = [&header] (const char* name, juce::uint32 size) {
        header.write (name, 4);
        header.writeInt ((int) size);
    };

    if (isRF64)
    {
        chunk ("RF64", wave::largestChunkSize);
        header.write ("WAVE", 4);
        chunk ("ds64", 28);
        header.writeInt64 (riffSize);
        header.writeInt64 (dataSize);
        header.writeRepeatedByte (0, 12); // no sample count, no table
        chunk ("fmt ", 40);
        header.writeShort ((short) wave::extensible); // as RF64 readers expect
    }
    else
    {
        chunk ("RIFF", (juce::uint32) riffSize);
        header.write ("WAVE", 4);
        chunk ("JUNK", 50);
        header.writeRepeatedByte (0, 50);
        chunk ("fmt ", 18);
        header.writeShort ((short) formatTag);
    }

    header.writeShort ((short) numChannels);
    header.writeInt ((int) sampleRate);
    header.writeInt ((int) (bytesPerFrame * sampleRate));
    header.writeShort ((short) bytesPerFrame);
    header.writeShort ((short) bitsPerSample);

    if (isRF64)
    {
        header.writeShort (22); // the extension's size
        header.writeShort ((short) bitsPerSample); // valid bits
        header.writeInt (0); // no speaker positions, as for any mono or stereo file
        header.writeInt (formatTag); // the format's GUID
        header.write (wave::extensibleGuidTail, sizeof (wave::extensibleGuidTail));
        chunk ("data", wave::largestChunkSize);
    }
    else
    {
        header.writeShort (0); // no extension
        chunk ("data", (juce::uint32) dataSize);
    }

    jassert (header.getDataSize() == wavHeaderSize);
    return header.getMemoryBlock();
}

/** Interleaves a writer's channels into little-endian samples of the file's
    format: floats as floats, or left-justified integers to their top bits.
*/
template <typename SourceFormat, typename FileFormat>
void interleaveInto (void* destination, const int* const* channels, int numChannels, int numFrames)
{
    using Data = juce::AudioData;
    using SourceSample = std::remove_pointer_t<decltype (SourceFormat::data)>;
    using FileSample = std::remove_pointer_t<decltype (FileFormat::data)>;

    Data::interleaveSamples (Data::NonInterleavedSource<Data::Format<SourceFormat, Data::NativeEndian>> {
                                 reinterpret_cast<const SourceSample* const*> (channels), numChannels },
                             Data::InterleavedDest<Data::Format<FileFormat, Data::LittleEndian>> { static_cast<FileSample*> (destination), numChannels }, numFrames);
}

/** The sample rates kr7-host renders at: from telephone audio to eight times
    96 kHz. The plug-in would run far beyond them, but a rate outside them in a
    file's header is a damaged header, not audio.
*/
constexpr double lowestSampleRate = 8000.0, highestSampleRate = 768000.0;

/** Why the reader cannot be read from, or ok. */
juce::Result checkReadable (const SequentialReader& reader, const juce::String& name)
{
    if (reader.getRefusal().isNotEmpty())
        return juce::Result::fail (name + " " + reader.getRefusal());

    if (! (reader.sampleRate >= lowestSampleRate && reader.sampleRate <= highestSampleRate))
        return juce::Result::fail (name + " declares a sample rate of " + juce::String::formatted ("%.0f", reader.sampleRate) + " Hz; kr7-host renders at "
                                   + juce::String (lowestSampleRate, 0) + " to " + juce::String (highestSampleRate, 0) + " Hz");

    return juce::Result::ok();
}

juce::String describeFrames (juce::int64 frames, double sampleRate)
{
    return juce::String ((double) frames / sampleRate, 2) + " s";
}
} // namespace

//==============================================================================
AudioFileInput::AudioFileInput() = default;
AudioFileInput::~AudioFileInput() = default;

juce::Result AudioFileInput::open (const AudioPath& path)
{
    if (! path.has_value())
    {
        name = "standard input";

        if (isatty (STDIN_FILENO) != 0)
            return juce::Result::fail ("standard input is a terminal; \"-\" reads a WAV piped into kr7-host");

        return open (createWavReader (std::make_unique<StandardInputStream>()), name);
    }

    name = path->getFullPathName();

    if (! path->existsAsFile())
        return juce::Result::fail ("no such file: " + name);

    auto stream = std::make_unique<juce::FileInputStream> (*path);

    if (stream->failedToOpen())
        return juce::Result::fail ("cannot read " + name + ": " + describeSystemError (stream->getStatus()));

    auto recognised = createSequentialReader (std::move (stream));

    if (recognised == nullptr)
        return juce::Result::fail ("cannot read " + name + " as audio (" + describeFormatsRead() + ")");

    return open (std::move (recognised), name);
}

juce::Result AudioFileInput::open (std::unique_ptr<SequentialReader> readerToUse, const juce::String& nameToUse)
{
    reader = std::move (readerToUse);
    name = nameToUse;
    return checkReadable (*reader, name);
}

int AudioFileInput::getNumChannels() const
{
    return (int) reader->numChannels;
}

double AudioFileInput::getSampleRate() const
{
    return reader->sampleRate;
}

juce::int64 AudioFileInput::getLengthInFrames() const
{
    return reader->isLengthKnown() ? reader->lengthInSamples : -1;
}

int AudioFileInput::read (juce::AudioBuffer<float>& buffer, int start, int numFrames)
{
    const auto wanted = (int) std::min ((juce::int64) numFrames, reader->lengthInSamples - position);

    if (status.failed() || wanted <= 0)
        return 0;

    const auto readable = reader->read (&buffer, start, wanted, position, true, true);
    const auto found = (int) (reader->getFramesFound() - position);
    position += found;

    if (! readable || reader->isDamaged())
        status = juce::Result::fail (name + " is damaged: its audio cannot be decoded after " + describeFrames (position, getSampleRate())
                                     + " (" + juce::String (position) + " frames)");
    else if (found < wanted && reader->isLengthKnown())
        status = juce::Result::fail (name + " is cut short: its audio ends after " + describeFrames (position, getSampleRate()) + " of "
                                     + describeFrames (reader->lengthInSamples, getSampleRate()) + " (" + juce::String (position)
                                     + " of " + juce::String (reader->lengthInSamples) + " frames)");
    else if (found < wanted && reader->isCutShort())
        status = juce::Result::fail (name + " is cut short: its audio ends after " + describeFrames (position, getSampleRate()) + " ("
                                     + juce::String (position) + " frames)");

    return found;
}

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
/** A WAV written as it streams: its header goes out with the first samples,
    giving the length expected (or leaving it open), and is corrected when the
    writer finishes if the length turned out otherwise and the stream can seek.
    Samples come as JUCE's writers take them: floats, or integers left-justified
    in 32 bits.
*/
class StreamingWavWriter final : public juce::AudioFormatWriter
{
public:
    StreamingWavWriter (juce::OutputStream* stream, double rate, int channels, int bits, juce::int64 lengthExpected)
        : AudioFormatWriter (stream, "WAV file", rate, (unsigned int) channels, (unsigned int) bits)
        , framesInHeader (lengthExpected)
    {
        usesFloatingPointData = bits == 32;
    }

    ~StreamingWavWriter() override
    {
        const auto headerNeeded = ! headerWritten || (framesInHeader != framesWritten && output->setPosition (0));

        if (headerNeeded)
            writeHeader (framesWritten);
    }

    bool write (const int** channels, int numFrames) override
    {
        if (! headerWritten && ! writeHeader (framesInHeader))
            return false;

        const auto numBytes = (size_t) numFrames * numChannels * bitsPerSample / 8;
        interleaved.ensureSize (numBytes);
        const auto numChannelsToWrite = (int) numChannels;

        if (usesFloatingPointData)
            interleaveInto<juce::AudioData::Float32, juce::AudioData::Float32> (interleaved.getData(), channels, numChannelsToWrite, numFrames);
        else if (bitsPerSample == 16)
            interleaveInto<juce::AudioData::Int32, juce::AudioData::Int16> (interleaved.getData(), channels, numChannelsToWrite, numFrames);
        else
            interleaveInto<juce::AudioData::Int32, juce::AudioData::Int24> (interleaved.getData(), channels, numChannelsToWrite, numFrames);

        if (! output->write (interleaved.getData(), numBytes))
            return false;

        framesWritten += numFrames;
        return true;
    }

private:
    bool writeHeader (juce::int64 lengthInFrames)
    {
        const auto header = makeWavHeader ((int) numChannels, sampleRate, (int) bitsPerSample, usesFloatingPointData, lengthInFrames);
        headerWritten = true;
        framesInHeader = lengthInFrames;
        return output->write (header.getData(), header.getSize());
    }

    juce::int64 framesInHeader, framesWritten = 0;
    bool headerWritten = false;
    juce::MemoryBlock interleaved;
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

    if (encoding.fileType == AudioEncoding::FileType::wav)
    {
        writer = std::make_unique<StreamingWavWriter> (stream.get(), sampleRate, numChannels, encoding.bitsPerSample, lengthInFrames);
    }
    else
    {
        // JUCE's own writers; they take integers whatever the bits, and ask
        // nothing of the length.
        std::unique_ptr<juce::AudioFormat> format;

        if (encoding.fileType == AudioEncoding::FileType::flac)
            format = std::make_unique<juce::FlacAudioFormat>();
        else
            format = std::make_unique<juce::AiffAudioFormat>();

        writer.reset (format->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, encoding.bitsPerSample, {}, 0));
    }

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
juce::Result readAudioFile (const juce::File& file, AudioFileContents& contents)
{
    AudioFileInput input;

    if (const auto opened = input.open (file); opened.failed())
        return opened;

    const auto length = input.getLengthInFrames();

    if (length < 0 || length > std::numeric_limits<int>::max())
        return juce::Result::fail (input.getName() + (length < 0 ? " does not give its length" : " is too long"));

    contents.samples.setSize (input.getNumChannels(), (int) length);
    contents.sampleRate = input.getSampleRate();
    input.read (contents.samples, 0, (int) length);
    return input.getStatus();
}

juce::Result writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, UnfinishedFiles* unfinishedFiles)
{
    AudioFileOutput output;

    if (const auto opened = output.open (file, samples.getNumChannels(), sampleRate, samples.getNumSamples(), {}, unfinishedFiles); opened.failed())
        return opened;

    if (const auto written = output.write (samples, samples.getNumSamples()); written.failed())
        return written;

    return output.commit();
}

juce::Result readBinaryFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("no such file: " + file.getFullPathName());

    juce::FileInputStream stream (file);

    if (stream.failedToOpen())
        return juce::Result::fail ("cannot read " + file.getFullPathName() + ": " + describeSystemError (stream.getStatus()));

    bytes.reset();
    stream.readIntoMemoryBlock (bytes);

    return juce::Result::ok();
}

} // namespace kr7host
