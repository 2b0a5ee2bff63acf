// WAV and RF64 read in one pass, which a pipe allows: the header up to the data
// chunk, then the samples in order.

#include "SequentialReaders.h"
#include "WaveFormat.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kr7audiofiles
{
namespace
{
constexpr int chunkName (const char* name) noexcept
{
    return (int) ((juce::uint32) (juce::uint8) name[0] | ((juce::uint32) (juce::uint8) name[1] << 8)
                  | ((juce::uint32) (juce::uint8) name[2] << 16) | ((juce::uint32) (juce::uint8) name[3] << 24));
}

/** How a refusal names a format tag that is not PCM or float. */
juce::String describeFormatTag (juce::uint16 tag)
{
    switch (tag)
    {
        case wave::adpcm:
            return "of ADPCM samples";
        case wave::aLaw:
            return "of A-law samples";
        case wave::muLaw:
            return "of mu-law samples";
        case wave::imaAdpcm:
            return "of IMA ADPCM samples";
        case wave::gsm610:
            return "of GSM 6.10 samples";
        case wave::mpeg:
            return "of MPEG audio";
        case wave::mpegLayer3:
            return "of MP3 audio";
        default:
            return "of format tag 0x" + juce::String::toHexString ((int) tag).paddedLeft ('0', 4);
    }
}

/** A 64-bit float sample as the 32-bit float the engine takes: the nearest one,
    or an infinity beyond the largest.
*/
float toFloat (double sample) noexcept
{
    if (std::abs (sample) > (double) std::numeric_limits<float>::max())
        return std::copysign (std::numeric_limits<float>::infinity(), (float) std::copysign (1.0, sample));

    return (float) sample;
}

//==============================================================================
/** The samples come out exactly as JUCE's WAV reader gives them (the same
    sample converters), so a file renders the same bits either way; 64-bit
    floats, which JUCE does not read, come out as the nearest 32-bit ones.
*/
class WavReader final : public SequentialReader
{
public:
    explicit WavReader (juce::InputStream* source)
        : SequentialReader (source, "WAV file")
    {
        readHeader();
        checkHeader();

        if (getRefusal().isEmpty())
            bytes.malloc ((size_t) framesPerRead * (size_t) bytesPerFrame);
    }

private:
    int readNextFrames (int* const* destChannels, int numDestChannels, int offset, int numFrames) override
    {
        int done = 0;

        while (done < numFrames)
        {
            const auto framesWanted = juce::jmin (numFrames - done, framesPerRead);
            const auto framesGot = input->read (bytes.get(), framesWanted * bytesPerFrame) / bytesPerFrame;

            convert (destChannels, numDestChannels, offset + done, framesGot);
            done += framesGot;

            if (framesGot < framesWanted)
                break;
        }

        return done;
    }

    /** Reads up to the start of the samples, refusing what it cannot read. */
    void readHeader()
    {
        const auto kind = input->readInt();
        const auto isRF64 = kind == chunkName ("RF64");

        input->readInt(); // the RIFF size, which a pipe's writer may not have known

        if ((kind != chunkName ("RIFF") && ! isRF64) || input->readInt() != chunkName ("WAVE"))
            return refuse ("is not a WAV stream");

        juce::uint64 rf64DataSize = 0;

        while (! input->isExhausted())
        {
            const auto type = input->readInt();
            const auto size = (juce::uint32) input->readInt();
            auto toSkip = (juce::int64) size + (size & 1);

            if (type == chunkName ("data"))
                return startData (isRF64 && size == wave::largestChunkSize ? rf64DataSize : size, isRF64);

            if (type == chunkName ("ds64") && size >= 16)
            {
                input->readInt64(); // the RF64 size
                rf64DataSize = (juce::uint64) input->readInt64();
                toSkip -= 16;
            }
            else if (type == chunkName ("fmt "))
            {
                if (! readFormat (size))
                    return;

                toSkip = 0;
            }

            input->skipNextBytes (toSkip);
        }

        refuseHeader(); // no samples
    }

    /** Reads a "fmt " chunk of the given size, leaving the stream after it;
        false, refused, for a format it does not read.
    */
    bool readFormat (juce::uint32 size)
    {
        if (size < 16)
            return refuseHeader(), false;

        const auto tag = (juce::uint16) input->readShort();
        numChannels = (unsigned int) (juce::uint16) input->readShort();
        sampleRate = (double) (juce::uint32) input->readInt();
        input->readInt(); // bytes per second, which follows from the rest
        const auto blockAlign = (int) (juce::uint16) input->readShort();
        bitsPerSample = (unsigned int) (juce::uint16) input->readShort();
        auto read = 16u;
        auto format = tag;

        if (tag == wave::extensible)
        {
            if (size < 40)
                return refuseHeader(), false;

            input->skipNextBytes (8); // extension size, valid bits, channel mask
            const auto guidStart = (juce::uint32) input->readInt();
            juce::uint8 tail[sizeof (wave::extensibleGuidTail)] {};
            input->read (tail, (int) sizeof (tail));
            read = 40;

            if (guidStart > 0xffff || std::memcmp (tail, wave::extensibleGuidTail, sizeof (tail)) != 0)
                return refuseEncoding ("of an extensible format that is not PCM or float"), false;

            format = (juce::uint16) guidStart;
        }

        input->skipNextBytes ((juce::int64) (size - read) + (size & 1));

        usesFloatingPointData = format == wave::ieeeFloat;

        if (format != wave::pcm && ! usesFloatingPointData)
            return refuseEncoding (describeFormatTag (format)), false;

        const auto widthRead = usesFloatingPointData ? bitsPerSample == 32 || bitsPerSample == 64
                                                     : bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;

        if (! widthRead)
            return refuseEncoding ("with " + juce::String (bitsPerSample) + "-bit " + (usesFloatingPointData ? "floating-point " : "") + "samples"), false;

        bytesPerFrame = (int) (numChannels * bitsPerSample / 8);

        if (blockAlign != bytesPerFrame || numChannels == 0)
            return refuseHeader(), false;

        return true;
    }

    void startData (juce::uint64 dataSize, bool isRF64)
    {
        if (bytesPerFrame <= 0)
            return refuseHeader(); // no format before the data

        // What a writer puts in the header when it cannot know the length: the
        // largest size (RF64 and most tools) or SoX's marker for a pipe.
        const auto lengthOpen = isRF64 ? dataSize == std::numeric_limits<juce::uint64>::max()
                                       : dataSize == wave::largestChunkSize || dataSize == wave::soxOpenLength;

        lengthKnown = ! lengthOpen;
        lengthInSamples = lengthKnown ? (juce::int64) (dataSize / (juce::uint64) bytesPerFrame) : unknownLength;
        framesPerRead = juce::jmax (1, 65536 / bytesPerFrame);
    }

    void convert (int* const* dest, int numDest, int destOffset, int numFrames) const noexcept
    {
        using namespace juce;
        const void* source = bytes.get();
        const auto channels = (int) numChannels;

        switch (bitsPerSample)
        {
            case 8:
                ReadHelper<AudioData::Int32, AudioData::UInt8, AudioData::LittleEndian>::read (dest, destOffset, numDest, source, channels, numFrames);
                break;
            case 16:
                ReadHelper<AudioData::Int32, AudioData::Int16, AudioData::LittleEndian>::read (dest, destOffset, numDest, source, channels, numFrames);
                break;
            case 24:
                ReadHelper<AudioData::Int32, AudioData::Int24, AudioData::LittleEndian>::read (dest, destOffset, numDest, source, channels, numFrames);
                break;
            case 64:
                convertDoubles (dest, numDest, destOffset, numFrames);
                break;
            default:
                if (usesFloatingPointData)
                    ReadHelper<AudioData::Float32, AudioData::Float32, AudioData::LittleEndian>::read (dest, destOffset, numDest, source, channels, numFrames);
                else
                    ReadHelper<AudioData::Int32, AudioData::Int32, AudioData::LittleEndian>::read (dest, destOffset, numDest, source, channels, numFrames);
                break;
        }
    }

    /** Floats go out in the ints' place, as from JUCE's float readers. */
    void convertDoubles (int* const* dest, int numDest, int destOffset, int numFrames) const noexcept
    {
        const auto* source = reinterpret_cast<const juce::uint8*> (bytes.get());

        for (int ch = 0; ch < numDest; ++ch)
        {
            if (dest[ch] == nullptr)
                continue;

            if (ch >= (int) numChannels)
            {
                juce::zeromem (dest[ch] + destOffset, (size_t) numFrames * sizeof (int));
                continue;
            }

            for (int i = 0; i < numFrames; ++i)
            {
                const auto bits = juce::ByteOrder::littleEndianInt64 (source + ((size_t) i * numChannels + (size_t) ch) * sizeof (double));
                double sample;
                std::memcpy (&sample, &bits, sizeof (sample));
                const auto converted = toFloat (sample);
                std::memcpy (dest[ch] + destOffset + i, &converted, sizeof (converted));
            }
        }
    }

    int bytesPerFrame = 0, framesPerRead = 0;
    juce::HeapBlock<char> bytes;
};
} // namespace

std::unique_ptr<SequentialReader> createWavReader (std::unique_ptr<juce::InputStream> stream)
{
    return std::make_unique<WavReader> (stream.release());
}

} // namespace kr7audiofiles
