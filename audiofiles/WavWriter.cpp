#include "AudioWriters.h"
#include "WaveFormat.h"

#include <limits>
#include <type_traits>

namespace kr7audiofiles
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

} // namespace

std::unique_ptr<juce::AudioFormatWriter> createWavWriter (juce::OutputStream* stream, double sampleRate, int numChannels, int bitsPerSample,
                                                          juce::int64 lengthInFrames)
{
    return std::make_unique<StreamingWavWriter> (stream, sampleRate, numChannels, bitsPerSample, lengthInFrames);
}

} // namespace kr7audiofiles
