// Ogg Vorbis decoded page by page with libvorbisfile.

#include "SequentialReaders.h"

#include <vorbis/vorbisfile.h>

#include <cstring>
#include <optional>

namespace kr7audiofiles
{
namespace
{
/** The frames of a single-stream Ogg file as its last page gives them, read
    from the end of the stream, which is left where it was. None when the last
    page is missing or cut off, or does not end the stream: the stream was cut
    short, which libvorbisfile, reading front to back, takes for its end.
    Nothing is known of a chained file (its links have serial numbers of
    their own) beyond its being whole.
*/
struct OggEnding
{
    bool startsAsVorbis = false; // its first packet is Vorbis's identification header
    bool isWhole = false;
    std::optional<juce::int64> frames;

    static OggEnding of (juce::InputStream& stream)
    {
        const auto start = stream.getPosition();
        const auto total = stream.getTotalLength();
        constexpr juce::int64 largestPage = 27 + 255 + 255 * 255;
        const auto tailStart = juce::jmax (start, total - largestPage);
        juce::MemoryBlock first (27 + 255 + 7), tail ((size_t) juce::jmax ((juce::int64) 0, total - tailStart));
        const auto gotFirst = stream.read (first.getData(), (int) first.getSize());
        const auto* firstPage = static_cast<const juce::uint8*> (first.getData());
        const auto firstPacket = 27 + (int) firstPage[26];
        const auto got = stream.setPosition (tailStart) ? stream.read (tail.getData(), (int) tail.getSize()) : 0;
        stream.setPosition (start);

        const auto* bytes = static_cast<const juce::uint8*> (tail.getData());
        OggEnding ending;
        ending.startsAsVorbis = gotFirst >= firstPacket + 7 && std::memcmp (firstPage + firstPacket, "\x01vorbis", 7) == 0;

        for (auto page = got - 27; page >= 0; --page)
        {
            if (std::memcmp (bytes + page, "OggS", 4) != 0)
                continue;

            const auto numSegments = (int) bytes[page + 26];

            if (page + 27 + numSegments > got)
                return ending;

            auto size = 27 + numSegments;

            for (int i = 0; i < numSegments; ++i)
                size += bytes[page + 27 + i];

            const auto endsStream = (bytes[page + 5] & 0x04) != 0;
            ending.isWhole = endsStream && page + size == got;

            const auto granule = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + page + 6);
            const auto sameStream = gotFirst >= 27 && std::memcmp (bytes + page + 14, firstPage + 14, 4) == 0;

            if (ending.isWhole && sameStream && granule >= 0)
                ending.frames = granule;

            return ending;
        }

        return ending;
    }
};

//==============================================================================
/** Samples come out as floats, in the ints' place as from JUCE's float readers. */
class VorbisReader final : public SequentialReader
{
public:
    explicit VorbisReader (juce::InputStream* source)
        : SequentialReader (source, "Ogg Vorbis file")
    {
        // Read front to back, as libvorbisfile reads a pipe: it then reports
        // damage where it meets it, which reading as it reads a file hides.
        const auto ending = OggEnding::of (*input);
        const auto openedAs = ov_open_callbacks (this, &file, nullptr, 0, { readBytes, nullptr, nullptr, nullptr });
        opened = openedAs == 0;

        if (openedAs == OV_ENOTVORBIS && ! ending.startsAsVorbis)
        {
            refuse ("is an Ogg file whose stream is not Vorbis, which kr7-host does not read");
            return;
        }

        if (! opened)
        {
            refuseHeader();
            return;
        }

        const auto* info = ov_info (&file, -1);
        numChannels = (unsigned int) juce::jmax (0, info->channels);
        sampleRate = (double) info->rate;
        bitsPerSample = 32;
        usesFloatingPointData = true;

        cutShort = ! ending.isWhole;
        lengthKnown = ending.frames.has_value();
        lengthInSamples = ending.frames.value_or (unknownLength);
        checkHeader();
    }

    ~VorbisReader() override
    {
        if (opened)
            ov_clear (&file);
    }

private:
    int readNextFrames (int* const* destChannels, int numDestChannels, int offset, int numFrames) override
    {
        int done = 0;

        while (done < numFrames && ! damaged)
        {
            float** decoded = nullptr;
            int link = 0;
            const auto got = (int) ov_read_float (&file, &decoded, juce::jmin (numFrames - done, 4096), &link);

            if (got == 0)
                break;

            const auto* info = ov_info (&file, link);
            damaged = got < 0 || info == nullptr || info->channels != (int) numChannels || info->rate != (long) sampleRate;

            if (damaged)
                break;

            for (int ch = 0; ch < numDestChannels; ++ch)
                if (destChannels[ch] != nullptr)
                {
                    auto* dest = destChannels[ch] + offset + done;

                    if (ch < (int) numChannels)
                        std::memcpy (dest, decoded[ch], (size_t) got * sizeof (float));
                    else
                        juce::zeromem (dest, (size_t) got * sizeof (int));
                }

            done += got;
        }

        return done;
    }

    static size_t readBytes (void* buffer, size_t size, size_t count, void* reader)
    {
        const auto wanted = (int) juce::jmin (size * count, (size_t) std::numeric_limits<int>::max());
        const auto got = static_cast<VorbisReader*> (reader)->input->read (buffer, wanted);
        return size > 0 ? (size_t) juce::jmax (0, got) / size : 0;
    }

    OggVorbis_File file {};
    bool opened = false;
};
} // namespace

std::unique_ptr<SequentialReader> createVorbisReader (std::unique_ptr<juce::InputStream> stream)
{
    return std::make_unique<VorbisReader> (stream.release());
}

} // namespace kr7audiofiles
