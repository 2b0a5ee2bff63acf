/*
 * Lets libsndfile read a juce::InputStream and write a descriptor's stream through its virtual
 * I/O, pipes included. The open() methods hand sf_open_virtual static callbacks together with the
 * object's own address, so a source or sink must outlive the SNDFILE opened on it. When reading,
 * seek() sets the position and read() takes bytes from there, for a pipe by way of readFromPipe().
 * When writing, bytes go into held while a pipe's header may still change, and into gathered
 * otherwise; release() and flush() pass them on. Lengths must therefore be set before release(),
 * and a last flush() must follow libsndfile's last write.
 */
#include "SoundFileStreams.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace kr7audiofiles
{
namespace
{
/** Where a seek leads, as fseek's whence says, or -1. */
sf_count_t seekTarget (sf_count_t offset, int whence, sf_count_t position, sf_count_t length)
{
    switch (whence)
    {
        case SEEK_SET:
            return offset;
        case SEEK_CUR:
            return position + offset;
        case SEEK_END:
            // A length below 0 means unknown, so a seek from the end fails. Callers take any
            // negative target as a failure, which also refuses an offset that leads before the
            // start.
            return length < 0 ? -1 : length + offset;
        default:
            return -1;
    }
}

juce::uint32 readLittleEndian (const char* bytes)
{
    return juce::ByteOrder::littleEndianInt (bytes);
}

void writeLittleEndian (char* bytes, juce::uint32 value)
{
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (value);
    std::memcpy (bytes, &littleEndian, sizeof (littleEndian));
}

constexpr size_t chunkHeaderSize = 8, firstChunk = 12; // after "RIFF", its size and "WAVE"

/** Where the chunk named is in a WAV header, before the samples; or npos. */
size_t findChunk (const std::vector<char>& header, const char* name)
{
    for (auto at = firstChunk; at + chunkHeaderSize <= header.size();)
    {
        // Compared before the test for "data" below, so that the data chunk can itself be looked
        // for.
        if (std::memcmp (header.data() + at, name, 4) == 0)
            return at;

        if (std::memcmp (header.data() + at, "data", 4) == 0)
            break;

        const auto size = readLittleEndian (header.data() + at + 4);
        // Chunks start on even offsets: one of size 5 takes 8 + 5 + 1 = 14 bytes. A size that
        // leads past the header ends the loop.
        at += chunkHeaderSize + size + (size & 1);
    }

    return std::string::npos;
}

/** A WAV header whose 16-byte format chunk is followed by padding: the same
    with an 18-byte one, its extension's size 0, and two bytes less padding.
    Anything else is left as it is.
*/
void completeFormatChunk (std::vector<char>& header)
{
    constexpr juce::uint32 shortFormat = 16, extensionSizeBytes = 2;
    const auto format = findChunk (header, "fmt "), padding = findChunk (header, "PAD ");

    // The padding must come after the format chunk, as the offsets used below hold only in that
    // order, and must have two bytes to give.
    if (std::memcmp (header.data(), "RIFF", 4) != 0 || format == std::string::npos || padding == std::string::npos || padding < format
        || readLittleEndian (header.data() + format + 4) != shortFormat || readLittleEndian (header.data() + padding + 4) < extensionSizeBytes)
        return;

    // With the format chunk at 12 and 100 bytes of padding at 36, formatEnd is 36. Two bytes of
    // padding go, two zeros come in at 36, the format size becomes 18, and the padding chunk, now
    // at 38, gets size 98. The header's length and the place of the samples stay the same.
    const auto formatEnd = format + chunkHeaderSize + shortFormat;
    const auto paddingSize = readLittleEndian (header.data() + padding + 4);
    // Erased before the insertion, while the padding is still at the offset found.
    header.erase (header.begin() + (std::ptrdiff_t) (padding + chunkHeaderSize), header.begin() + (std::ptrdiff_t) (padding + chunkHeaderSize + extensionSizeBytes));
    header.insert (header.begin() + (std::ptrdiff_t) formatEnd, extensionSizeBytes, 0);
    writeLittleEndian (header.data() + format + 4, shortFormat + extensionSizeBytes);
    writeLittleEndian (header.data() + padding + extensionSizeBytes + 4, paddingSize - extensionSizeBytes);
}

/** What is written to the system at a time: libsndfile writes a few kilobytes at once. */
constexpr size_t bytesPerSystemWrite = 1 << 18;

template <typename Owner>
Owner& owner (void* opaque)
{
    return *static_cast<Owner*> (opaque);
}
} // namespace

//==============================================================================
SoundFileSource::SoundFileSource (std::unique_ptr<juce::InputStream> streamToRead, bool canSeek)
    : stream (std::move (streamToRead))
    , totalLength (canSeek ? stream->getTotalLength() : -1)
{
}

SNDFILE* SoundFileSource::open (SF_INFO& info)
{
    SF_VIRTUAL_IO io { getLength, seek, read, nullptr, tell };

    if (seek (0, SEEK_SET, this) < 0)
        return nullptr;

    auto* file = sf_open_virtual (&io, SFM_READ, &info, this);
    // A header parser looks past the samples for more chunks: only reads of audio count.
    ranOut = false;
    // Taken at once, since every later seek, readAt()'s included, changes lastSeek.
    samplesStart = lastSeek;
    return file;
}

// Goes through the same seek() and read() as libsndfile, then puts the position back. A short read
// here sets ranOut too, which open() clears.
int SoundFileSource::readAt (juce::int64 offset, void* destination, int count)
{
    const auto start = position;

    if (seek (offset, SEEK_SET, this) < 0)
        return 0;

    const auto got = read (destination, count, this);
    seek (start, SEEK_SET, this);
    return (int) got;
}

std::vector<char> SoundFileSource::readLastBytes (int count)
{
    std::vector<char> last;

    if (! canSeek())
        return last;

    // Works on the stream directly, so that neither position nor ranOut changes; the stream must
    // be put back, as read() goes on from wherever it stands.
    const auto start = stream->getPosition();
    // A stream shorter than count is read whole: with 10 bytes and a count of 128, from is 0 and
    // 10 bytes come back.
    const auto from = std::max<juce::int64> (0, totalLength - count);

    if (stream->setPosition (from))
    {
        last.resize ((size_t) (totalLength - from));
        last.resize ((size_t) std::max (stream->read (last.data(), (int) last.size()), 0));
    }

    stream->setPosition (start);
    return last;
}

sf_count_t SoundFileSource::getLength (void* opaque)
{
    // A pipe's length is unknown: as long as it may be, so that a header is believed.
    const auto& source = owner<SoundFileSource> (opaque);
    return source.canSeek() ? source.totalLength : std::numeric_limits<sf_count_t>::max() / 2;
}

sf_count_t SoundFileSource::seek (sf_count_t offset, int whence, void* opaque)
{
    auto& source = owner<SoundFileSource> (opaque);
    // A pipe's length is passed as -1, not as the huge one getLength() reports, so a seek from its
    // end fails.
    const auto target = seekTarget (offset, whence, source.position, source.canSeek() ? source.totalLength : -1);

    if (target < 0 || (source.canSeek() && ! source.stream->setPosition (target)))
        return -1;

    // For a pipe only this number moves; whether there are bytes to be had there is settled by
    // readFromPipe().
    source.position = target;
    source.lastSeek = target;
    return target;
}

sf_count_t SoundFileSource::read (void* destination, sf_count_t count, void* opaque)
{
    auto& source = owner<SoundFileSource> (opaque);
    sf_count_t got = 0;

    if (! source.canSeek())
    {
        got = source.readFromPipe (static_cast<char*> (destination), count);
    }
    else
    {
        // The stream takes an int count, so a larger request is cut down, and an error, given as a
        // negative number, counts as no bytes.
        got = std::max (source.stream->read (destination, (int) std::min<sf_count_t> (count, std::numeric_limits<int>::max())), 0);
        source.position += got;
    }

    source.ranOut = source.ranOut || got < count;
    return got;
}

// Each round either copies from kept or reads the pipe once. A first read of 12 bytes puts 12 into
// kept, then copies them out in the next round; after a seek back to 0 the same 12 come from kept
// again. A seek to 100 at that point finds the pipe at 12, and the read returns 0.
sf_count_t SoundFileSource::readFromPipe (char* destination, sf_count_t count)
{
    sf_count_t done = 0;

    while (done < count)
    {
        const auto keptSize = (sf_count_t) kept.size();

        if (position < keptSize)
        {
            const auto part = std::min (count - done, keptSize - position);
            std::memcpy (destination + done, kept.data() + position, (size_t) part);
            position += part;
            done += part;
            continue;
        }

        // Only where the pipe is: beyond it lies audio not yet read, which a
        // parser looking for more chunks after the samples must not swallow.
        if (position != stream->getPosition())
            break;

        const auto wanted = (int) std::min<sf_count_t> (count - done, std::numeric_limits<int>::max());
        // Bytes are kept only while kept reaches right up to the position and the limit is not yet
        // passed. After that they go straight to the destination, and the position stays beyond
        // kept unless libsndfile seeks back.
        const auto keeping = keptSize == position && position < headerBytesKept;

        if (keeping)
            kept.resize ((size_t) (keptSize + wanted));

        auto* into = keeping ? kept.data() + keptSize : destination + done;
        const auto got = std::max (stream->read (into, wanted), 0);

        if (keeping)
        {
            // Cut to what really came, or the unread rest would later be copied out as if it were
            // data.
            kept.resize ((size_t) (keptSize + got));

            if (got == 0)
                break;

            continue; // copied from what is kept
        }

        if (got == 0)
            break;

        position += got;
        done += got;
    }

    return done;
}

sf_count_t SoundFileSource::tell (void* opaque)
{
    return owner<SoundFileSource> (opaque).position;
}

//==============================================================================
SoundFileSink::SoundFileSink (DescriptorOutputStream& destinationToUse)
    : destination (destinationToUse)
    , holding (! destinationToUse.canSeek())
{
}

SNDFILE* SoundFileSink::open (SF_INFO& info)
{
    SF_VIRTUAL_IO io { getLength, seek, read, write, tell };
    return sf_open_virtual (&io, SFM_WRITE, &info, this);
}

void SoundFileSink::setWavLengths (juce::uint32 dataSize, juce::uint32 frames)
{
    const auto fact = findChunk (held, "fact"), data = findChunk (held, "data");

    // Also the way out after release(), which empties held.
    if (data == std::string::npos)
        return;

    if (fact != std::string::npos)
        writeLittleEndian (held.data() + fact + chunkHeaderSize, frames);

    writeLittleEndian (held.data() + data + 4, dataSize);
    // The RIFF size leaves out the file's first 8 bytes: with the data chunk at 36 and 1000 bytes
    // of samples it is 36 + 8 + 1000 - 8 = 1036. The sum is made in 64 bits and capped, as in 32
    // it could wrap round to a small size.
    writeLittleEndian (held.data() + 4, (juce::uint32) std::min<juce::uint64> (0xffffffff, (juce::uint64) data + chunkHeaderSize + dataSize - 8));
}

bool SoundFileSink::flush()
{
    // When dropping, the bytes are thrown away and this still counts as success, so libsndfile
    // sees no error.
    const auto written = gathered.empty() || dropping || destination.write (gathered.data(), gathered.size());
    gathered.clear();
    return written;
}

bool SoundFileSink::release()
{
    if (! holding)
        return true;

    holding = false;
    const auto written = dropping || destination.write (held.data(), held.size());
    held.clear();
    return written;
}

sf_count_t SoundFileSink::getLength (void* opaque)
{
    const auto& sink = owner<SoundFileSink> (opaque);
    // The expected length counts only while it is the larger; seek() goes by end alone.
    return std::max (sink.end, sink.lengthExpected);
}

sf_count_t SoundFileSink::seek (sf_count_t offset, int whence, void* opaque)
{
    auto& sink = owner<SoundFileSink> (opaque);
    const auto target = seekTarget (offset, whence, sink.position, sink.end);

    if (target < 0)
        return -1;

    if (sink.holding)
    {
        // A seek may go back over the held bytes or to their end, but not beyond, which would
        // leave a gap.
        if (target > (sf_count_t) sink.held.size())
            return -1;
    }
    else if (! sink.flush())
    {
        return -1;
    }
    else if (! sink.dropping && ! sink.destination.setPosition (target))
    {
        // A pipe cannot go back: whatever would be written there is dropped.
        sink.dropping = true;
        return -1;
    }

    sink.position = target;
    return target;
}

sf_count_t SoundFileSink::read (void*, sf_count_t, void*)
{
    return 0; // written only
}

sf_count_t SoundFileSink::write (const void* data, sf_count_t count, void* opaque)
{
    auto& sink = owner<SoundFileSink> (opaque);

    // libsndfile writes a header whole, from the start.
    if (sink.completingFormatChunks && sink.position == 0)
    {
        const auto* bytes = static_cast<const char*> (data);
        // Copied because libsndfile's buffer is const. Completing the header keeps its length, so
        // count still holds below.
        sink.completed.assign (bytes, bytes + count);
        completeFormatChunk (sink.completed);
        data = sink.completed.data();
    }

    if (sink.holding)
    {
        const auto until = (size_t) (sink.position + count);
        // Grows only: a header written again over the start leaves the held samples after it in
        // place.
        sink.held.resize (std::max (sink.held.size(), until));
        std::memcpy (sink.held.data() + sink.position, data, (size_t) count);
    }
    else if (! sink.dropping)
    {
        const auto* bytes = static_cast<const char*> (data);
        sink.gathered.insert (sink.gathered.end(), bytes, bytes + count);

        // A refusal by the destination shows only when a batch goes out, perhaps many writes
        // later. A smaller remainder waits for a seek or for flush().
        if (sink.gathered.size() >= bytesPerSystemWrite && ! sink.flush())
            return 0;
    }

    sink.position += count;
    // Rewriting a 44-byte header in a 5000-byte file leaves end at 5000; only endHere() lowers it.
    // Both numbers advance while dropping too.
    sink.end = std::max (sink.end, sink.position);
    return count;
}

sf_count_t SoundFileSink::tell (void* opaque)
{
    return owner<SoundFileSink> (opaque).position;
}

} // namespace kr7audiofiles
