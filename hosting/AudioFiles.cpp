#include "AudioFiles.h"
#include "SequentialReaders.h"
#include "StandardStreams.h"

#include <limits>

#include <unistd.h>

namespace kr7host
{
namespace
{
/** The data size a WAV header gives when its writer could not know it: SoX's
    value, which SoX and kr7-host read as "until the stream ends".
*/
constexpr juce::uint32 openEndedDataSize = 0x7ffff000;

constexpr int wavHeaderSize = 104;

/** The header of a 32-bit float WAV: a plain RIFF one whose JUNK chunk keeps room
    for the RF64 form that 4 GiB of samples or more need, so that either can be
    written over the other once the length is known. lengthInFrames -1: open-ended.
*/
juce::MemoryBlock makeWavHeader (int numChannels, double sampleRate, juce::int64 lengthInFrames)
{
    const auto bytesPerFrame = 4 * numChannels;
    const auto dataSize = lengthInFrames < 0 ? (juce::int64) openEndedDataSize : lengthInFrames * bytesPerFrame;
    const auto riffSize = wavHeaderSize - 8 + dataSize;
    const auto isRF64 = riffSize > (juce::int64) std::numeric_limits<juce::uint32>::max();

    juce::MemoryOutputStream header;

    const auto chunk = [&header] (const char* name, juce::uint32 size) {
        header.write (name, 4);
        header.writeInt ((int) size);
    };

    if (isRF64)
    {
        chunk ("RF64", 0xffffffff);
        header.write ("WAVE", 4);
        chunk ("ds64", 28);
        header.writeInt64 (riffSize);
        header.writeInt64 (dataSize);
        header.writeRepeatedByte (0, 12); // no sample count, no table
        chunk ("fmt ", 40);
        header.writeShort ((short) 0xfffe); // WAVE_FORMAT_EXTENSIBLE, as RF64 readers expect
    }
    else
    {
        chunk ("RIFF", (juce::uint32) riffSize);
        header.write ("WAVE", 4);
        chunk ("JUNK", 50);
        header.writeRepeatedByte (0, 50);
        chunk ("fmt ", 18);
        header.writeShort (3); // WAVE_FORMAT_IEEE_FLOAT
    }

    header.writeShort ((short) numChannels);
    header.writeInt ((int) sampleRate);
    header.writeInt ((int) (bytesPerFrame * sampleRate));
    header.writeShort ((short) bytesPerFrame);
    header.writeShort (32);

    if (isRF64)
    {
        header.writeShort (22); // the extension's size
        header.writeShort (32); // valid bits
        header.writeInt (0); // no speaker positions, as for any mono or stereo file
        header.writeInt (3); // the IEEE float format's GUID
        header.write ("\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 12);
        chunk ("data", 0xffffffff);
    }
    else
    {
        header.writeShort (0); // no extension
        chunk ("data", (juce::uint32) dataSize);
    }

    jassert (header.getDataSize() == wavHeaderSize);
    return header.getMemoryBlock();
}

juce::String describeFrames (juce::int64 frames, double sampleRate)
{
    return juce::String ((double) frames / sampleRate, 2) + " s";
}
} // namespace

//==============================================================================
/** A file written through a hidden temporary file beside it and renamed over it
    only when every byte is out, so it is never left half-written: it holds
    either its old contents or the new ones.
*/
class ReplacementFile
{
public:
    explicit ReplacementFile (const juce::File& destination)
        : target (destination)
        , temporary (destination, juce::TemporaryFile::useHiddenFile)
    {
    }

    juce::Result open()
    {
        if (const auto checked = checkWritable (target); checked.failed())
            return checked;

        stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
        return stream->openedOk() ? juce::Result::ok() : failure();
    }

    juce::OutputStream& getStream() noexcept { return *stream; }

    juce::Result commit()
    {
        stream->flush();
        const auto written = stream->getStatus().wasOk();
        stream.reset();

        return written && temporary.overwriteTargetFileWithTemporary() ? juce::Result::ok() : failure();
    }

    juce::Result failure() const { return juce::Result::fail ("could not write " + target.getFullPathName()); }

private:
    const juce::File target;
    const juce::TemporaryFile temporary;
    std::unique_ptr<juce::FileOutputStream> stream;
};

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

        reader = createWavReader (std::make_unique<StandardInputStream>());

        return reader != nullptr ? juce::Result::ok() : juce::Result::fail ("cannot read standard input as a WAV stream");
    }

    name = path->getFullPathName();

    if (! path->existsAsFile())
        return juce::Result::fail ("no such file: " + name);

    auto stream = path->createInputStream();

    if (stream == nullptr)
        return juce::Result::fail ("cannot read " + name);

    reader = createSequentialReader (std::move (stream));

    return reader != nullptr ? juce::Result::ok() : juce::Result::fail ("cannot read " + name + " as audio (WAV, AIFF or FLAC)");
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

    return found;
}

//==============================================================================
WavFileOutput::WavFileOutput() = default;
WavFileOutput::~WavFileOutput() = default;

juce::Result WavFileOutput::open (const AudioPath& path, int channels, double rate, juce::int64 lengthInFrames)
{
    numChannels = channels;
    sampleRate = rate;
    framesInHeader = lengthInFrames;

    if (! path.has_value())
    {
        name = "standard output";

        if (isatty (STDOUT_FILENO) != 0)
            return juce::Result::fail ("standard output is a terminal; \"-\" writes a WAV into a pipe or a redirected file");

        standardOutput = std::make_unique<StandardOutputStream>();
        return juce::Result::ok();
    }

    name = path->getFullPathName();
    file = std::make_unique<ReplacementFile> (*path);
    return file->open();
}

juce::OutputStream& WavFileOutput::getStream() noexcept
{
    return file != nullptr ? file->getStream() : *standardOutput;
}

juce::Result WavFileOutput::writeHeader (juce::int64 lengthInFrames)
{
    const auto header = makeWavHeader (numChannels, sampleRate, lengthInFrames);
    headerWritten = true;
    framesInHeader = lengthInFrames;

    return getStream().write (header.getData(), header.getSize()) ? juce::Result::ok() : failure();
}

juce::Result WavFileOutput::write (const juce::AudioBuffer<float>& buffer, int numFrames)
{
    if (! headerWritten)
        if (const auto written = writeHeader (framesInHeader); written.failed())
            return written;

    const auto numSamples = (size_t) numFrames * (size_t) numChannels;

    if (numSamples > interleavedCapacity)
    {
        interleaved.realloc (numSamples);
        interleavedCapacity = numSamples;
    }

    using Source = juce::AudioData::Format<juce::AudioData::Float32, juce::AudioData::NativeEndian>;
    using Dest = juce::AudioData::Format<juce::AudioData::Float32, juce::AudioData::LittleEndian>;
    juce::AudioData::interleaveSamples (juce::AudioData::NonInterleavedSource<Source> { buffer.getArrayOfReadPointers(), numChannels },
                                        juce::AudioData::InterleavedDest<Dest> { interleaved.get(), numChannels },
                                        numFrames);

    if (! getStream().write (interleaved, numSamples * sizeof (float)))
        return failure();

    framesWritten += numFrames;
    return juce::Result::ok();
}

juce::Result WavFileOutput::commit()
{
    // A header written before the length was known is corrected where the
    // output can seek back to it; a pipe's stays open-ended, as streaming tools
    // leave it.
    const auto headerNeeded = ! headerWritten || (framesInHeader != framesWritten && getStream().setPosition (0));

    if (headerNeeded)
        if (const auto written = writeHeader (framesWritten); written.failed())
            return written;

    if (file == nullptr)
    {
        getStream().flush();
        return juce::Result::ok();
    }

    return file->commit();
}

juce::Result WavFileOutput::failure() const
{
    return juce::Result::fail ("could not write " + name);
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

juce::Result writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    WavFileOutput output;

    if (const auto opened = output.open (file, samples.getNumChannels(), sampleRate, samples.getNumSamples()); opened.failed())
        return opened;

    if (const auto written = output.write (samples, samples.getNumSamples()); written.failed())
        return written;

    return output.commit();
}

juce::Result writeBinaryFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    ReplacementFile replacement (file);

    if (const auto opened = replacement.open(); opened.failed())
        return opened;

    if (! replacement.getStream().write (bytes.getData(), bytes.getSize()))
        return replacement.failure();

    return replacement.commit();
}

juce::Result readBinaryFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("no such file: " + file.getFullPathName());

    if (! file.loadFileAsData (bytes))
        return juce::Result::fail ("cannot read " + file.getFullPathName());

    return juce::Result::ok();
}

juce::Result checkWritable (const juce::File& file)
{
    const auto folder = file.getParentDirectory();

    if (file.isDirectory())
        return juce::Result::fail (file.getFullPathName() + " is a folder");

    if (! folder.isDirectory())
        return juce::Result::fail ("cannot write " + file.getFullPathName() + ": no folder " + folder.getFullPathName());

    if (! folder.hasWriteAccess())
        return juce::Result::fail ("cannot write " + file.getFullPathName() + ": its folder is read-only");

    return juce::Result::ok();
}

} // namespace kr7host
