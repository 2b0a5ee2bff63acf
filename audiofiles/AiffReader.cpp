// AIFF and AIFF-C, read by JUCE's AIFF reader once the header is known to be
// one it reads.

#include "SequentialReaders.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kr7audiofiles
{
namespace
{
/** Passes a stream's bytes through, counting them. */
class CountingStream final : public juce::InputStream
{
public:
    explicit CountingStream (std::unique_ptr<juce::InputStream> sourceToUse)
        : source (std::move (sourceToUse))
    {
    }

    juce::int64 takeCount() noexcept { return std::exchange (count, 0); }

    /** Whether the reader asked for a place before the stream's start: its
        samples' start, taken from a damaged header, is outside the file.
    */
    bool wasAskedBeforeTheStart() const noexcept { return askedBeforeTheStart; }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }

    bool setPosition (juce::int64 newPosition) override
    {
        // A memory stream would go to its start instead, and the header read
        // there would count as audio for as long as the position stays short
        // of it: billions of frames.
        askedBeforeTheStart = askedBeforeTheStart || newPosition < 0;
        return ! askedBeforeTheStart && source->setPosition (newPosition);
    }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const auto got = source->read (destBuffer, maxBytesToRead);
        count += got;
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    juce::int64 count = 0;
    bool askedBeforeTheStart = false;
};

/** What an AIFF's COMM chunk says of its samples, read ahead of JUCE's reader,
    which would take widths it cannot convert.
*/
struct AiffEncoding
{
    bool isAifc = false;
    juce::uint32 compression = 0; // AIFF-C only; big-endian four letters
    unsigned int numChannels = 0, bitsPerSample = 0;
    bool found = false, chunkOverrun = false; // a count or a size beyond its chunk or the stream
    bool hasSamples = false; // an SSND chunk where JUCE's reader finds it

    /** JUCE's reader converts up to this many bytes a pass, none of a wider
        frame: it would loop for ever.
    */
    static constexpr unsigned int largestFrame = 5760;

    static constexpr juce::uint32 name (const char* letters) noexcept
    {
        return (juce::uint32) (juce::uint8) letters[0] << 24 | (juce::uint32) (juce::uint8) letters[1] << 16
               | (juce::uint32) (juce::uint8) letters[2] << 8 | (juce::uint32) (juce::uint8) letters[3];
    }

    /** Reads the chunks from the start of the stream, and goes back. */
    void read (juce::InputStream& stream)
    {
        const auto start = stream.getPosition();
        stream.readIntBigEndian(); // FORM
        const auto formSize = stream.readIntBigEndian(); // signed, as JUCE's reader takes it
        const auto formEnd = stream.getPosition() + formSize;
        isAifc = (juce::uint32) stream.readIntBigEndian() == name ("AIFC");

        // Where JUCE's reader stops looking for chunks: the FORM's end, or a
        // version it does not know.
        auto juceReaderStopped = false;

        while (! stream.isExhausted()) // to the last COMM, as JUCE's reader reads them all
        {
            juceReaderStopped = juceReaderStopped || stream.getPosition() >= formEnd;
            const auto type = (juce::uint32) stream.readIntBigEndian();
            const auto size = (juce::uint32) stream.readIntBigEndian();
            const auto next = stream.getPosition() + size + (size & 1);
            const auto remaining = stream.getNumBytesRemaining(); // -1 when the stream's length is unknown
            const auto room = remaining < 0 ? (juce::int64) size : std::min ((juce::int64) size, remaining);

            if (type == name ("COMM") && size >= 18)
            {
                numChannels = (unsigned int) (juce::uint16) stream.readShortBigEndian();
                stream.skipNextBytes (4); // frames
                bitsPerSample = (unsigned int) (juce::uint16) stream.readShortBigEndian();
                stream.skipNextBytes (10); // the rate, which JUCE's reader reads
                compression = isAifc && size >= 22 ? (juce::uint32) stream.readIntBigEndian() : name ("NONE");
                found = true;
            }

            // JUCE's reader reads as many comments and markers as their counts
            // say, from wherever the count stands, beyond the chunk and the
            // stream, each into its metadata: a damaged count costs it seconds.
            // Each comment and each marker has eight bytes at least, within the
            // chunk and within the stream.
            if (type == name ("COMT") || type == name ("MARK"))
            {
                const auto count = (juce::int64) (juce::uint16) stream.readShortBigEndian();
                chunkOverrun = chunkOverrun || 2 + count * 8 > room;
            }

            // JUCE's reader takes an INST chunk's size as the memory to allocate
            // for it, gigabytes for a damaged one.
            if (type == name ("INST") && (juce::int64) size > room)
                chunkOverrun = true;

            // JUCE's reader starts the samples where the SSND chunk's offset
            // says, taken as a signed number: one that points outside the chunk,
            // into the header before it, has it read the header as audio, over
            // and over where the stream cannot seek there.
            if (type == name ("SSND"))
            {
                const auto offset = (juce::int64) stream.readIntBigEndian();
                chunkOverrun = chunkOverrun || offset < 0 || 8 + offset > (juce::int64) size;
                hasSamples = hasSamples || ! juceReaderStopped;
            }

            if (type == name ("FVER"))
            {
                const auto version = (juce::uint32) stream.readIntBigEndian();
                juceReaderStopped = juceReaderStopped || (version != 0 && version != 0xa2805140);
            }

            if (type == name ("cate"))
                chunkOverrun = chunkOverrun || readsCategoriesPastTheirEnd (stream, size);

            if (! stream.setPosition (next))
                break;
        }

        stream.setPosition (start);
    }

    /** Whether JUCE's reader, looking for category tags in the "cate" chunk
        whose bytes start here, would read beyond them. It skips four bytes,
        then steps through the rest 50, 118 or 168 bytes at a time and tests
        three bytes wherever a step lands (an upper-case letter, then two
        lower-case ones), and takes a tag it finds as text up to a zero byte:
        near the chunk's end, either reads on past it.
    */
    static bool readsCategoriesPastTheirEnd (juce::InputStream& stream, juce::uint32 size)
    {
        juce::MemoryBlock bytes;
        stream.skipNextBytes (4);
        stream.readIntoMemoryBlock (bytes, (ssize_t) size - 4); // the rest of the stream when size < 4, as in JUCE's reader
        const auto* data = static_cast<const char*> (bytes.getData());
        const auto end = (juce::int64) bytes.getSize();
        auto past = false;

        // Its test of a tag, in its order: each letter tested reads one more byte.
        const auto isTagAt = [&] (juce::int64 at) {
            for (int i = 0; i < 3; ++i)
            {
                if (at + i >= end)
                    return ! (past = true);

                const auto c = data[at + i];
                const auto isCase = i == 0 ? juce::CharacterFunctions::isUpperCase (static_cast<juce::juce_wchar> (c))
                                           : juce::CharacterFunctions::isLowerCase (static_cast<juce::juce_wchar> (c));

                if (! (juce::CharacterFunctions::isLetterOrDigit (c) && isCase))
                    return false;
            }

            return true;
        };

        // The genres JUCE's reader knows, whose records are longer.
        static const juce::StringArray genres { "Rock/Blues", "Electronic/Dance", "Jazz", "Urban", "World/Ethnic",
                                                "Cinematic/New Age", "Orchestral", "Country/Folk", "Experimental", "Other Genre" };

        for (juce::int64 at = 0; at < end && ! past;)
        {
            auto isGenre = false;

            if (isTagAt (at))
            {
                const auto* tag = data + at;
                const auto* zero = static_cast<const char*> (std::memchr (tag, 0, (size_t) (end - at)));

                if (zero == nullptr)
                    return true; // a tag running to the end, which it reads as text on past it

                isGenre = genres.contains (juce::String::fromUTF8 (tag, (int) (zero - tag)));
            }

            at += isGenre ? 118 : 50;

            if (at < end && data[at] == 0)
            {
                if (at + 52 < end && isTagAt (at + 50))
                    at += 50;
                else if (at + 120 < end && isTagAt (at + 118))
                    at += 118;
                else if (at + 170 < end && isTagAt (at + 168))
                    at += 168;
            }
        }

        return past;
    }

    /** Empty when JUCE's reader converts the samples, else how to name them. */
    juce::String describeUnread() const
    {
        const auto isFloat = compression == name ("fl32") || compression == name ("FL32");
        const auto isInteger = compression == name ("NONE") || compression == name ("twos") || compression == name ("sowt");

        if (! isFloat && ! isInteger)
        {
            juce::String letters;

            for (int shift = 24; shift >= 0; shift -= 8)
                letters += juce::String::charToString ((juce::juce_wchar) juce::jlimit (32u, 126u, (compression >> shift) & 0xff));

            return "compressed as \"" + letters + "\"";
        }

        if (isFloat ? bitsPerSample != 32 : (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32))
            return "with " + juce::String (bitsPerSample) + "-bit " + (isFloat ? "floating-point " : "") + "samples";

        if (numChannels * bitsPerSample / 8 > largestFrame)
            return "with " + juce::String (numChannels) + " channels";

        return {};
    }
};

//==============================================================================
/** JUCE's AIFF reader, watched: it reads nothing but samples once its header is
    read, so the bytes it gets say how many frames were there.
*/
class AiffReader final : public SequentialReader
{
public:
    explicit AiffReader (std::unique_ptr<juce::InputStream> source)
        : SequentialReader (nullptr, "AIFF file")
    {
        AiffEncoding encoding;
        encoding.read (*source);

        // Without an SSND chunk, JUCE's reader would read its samples from
        // wherever its never-set start points.
        if (! encoding.found || ! encoding.hasSamples || encoding.chunkOverrun)
        {
            refuseHeader();
            return;
        }

        if (const auto unread = encoding.describeUnread(); unread.isNotEmpty())
        {
            refuseEncoding (unread);
            return;
        }

        auto counting = std::make_unique<CountingStream> (std::move (source));
        stream = counting.get();
        reader.reset (juce::AiffAudioFormat().createReaderFor (counting.release(), true));

        if (reader == nullptr)
        {
            refuseHeader();
            return;
        }

        sampleRate = reader->sampleRate;
        bitsPerSample = reader->bitsPerSample;
        lengthInSamples = reader->lengthInSamples;
        numChannels = reader->numChannels;
        usesFloatingPointData = reader->usesFloatingPointData;
        stream->takeCount();
        checkHeader();

        // JUCE's reader takes the header's counts as signed 16-bit numbers, so
        // one of 32768 or more comes out in the billions; and it divides by the
        // frame's width in bytes. A header it read otherwise than the one read
        // ahead (several COMM chunks) is no header to trust.
        constexpr unsigned int largestCount = 65535;
        const auto isWidthConverted = bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;

        if (numChannels > largestCount || ! isWidthConverted)
            refuseHeader();

        // As read ahead, should JUCE's reader have read its header otherwise.
        if ((juce::uint64) numChannels * bitsPerSample / 8 > AiffEncoding::largestFrame)
            refuseEncoding ("with " + juce::String (numChannels) + " channels");
    }

private:
    int readNextFrames (int* const* destChannels, int numDestChannels, int offset, int numFrames) override
    {
        if (! reader->readSamples (destChannels, numDestChannels, offset, getFramesFound(), numFrames))
            damaged = true;

        if (stream->wasAskedBeforeTheStart())
        {
            damaged = true;
            return 0;
        }

        const auto bytesPerFrame = (juce::int64) (numChannels * bitsPerSample / 8);
        return (int) juce::jmin ((juce::int64) numFrames, stream->takeCount() / bytesPerFrame);
    }

    std::unique_ptr<juce::AudioFormatReader> reader;
    CountingStream* stream = nullptr; // owned by the reader
};
} // namespace

std::unique_ptr<SequentialReader> createAiffReader (std::unique_ptr<juce::InputStream> stream)
{
    return std::make_unique<AiffReader> (std::move (stream));
}

} // namespace kr7audiofiles
