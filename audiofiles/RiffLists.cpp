#include "RiffLists.h"
#include "SoundFileStreams.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kr7audiofiles
{
namespace
{
constexpr int idBytes = 4, chunkHeaderBytes = 8, riffHeaderBytes = 12;

/** Enough for any LIST chunk a recording carries, and for the chunks of any
    header; beyond them the file is left to libsndfile.
*/
constexpr int largestListChecked = 1 << 20, mostChunksChecked = 1 << 16;

juce::int64 readSize (const char* bytes)
{
    return (juce::int64) juce::ByteOrder::littleEndianInt (bytes);
}

bool isId (const char* bytes, const char* id)
{
    return std::memcmp (bytes, id, idBytes) == 0;
}

/** As libsndfile walks a LIST chunk's body: markers of no size, then sub-chunks
    with theirs, until a marker of zeros or a data chunk.
*/
bool subChunksFit (const std::vector<char>& body)
{
    for (size_t at = 0; at + idBytes <= body.size();)
    {
        const auto* marker = body.data() + at;
        at += idBytes;

        if (isId (marker, "adtl") || isId (marker, "INFO"))
            continue;

        if (isId (marker, "data") || isId (marker, "\0\0\0\0"))
            return true;

        if (at + idBytes > body.size())
            return true;

        const auto size = readSize (body.data() + at);
        at += idBytes;

        if (size + (size & 1) > (juce::int64) (body.size() - at))
            return false;

        at += (size_t) (size + (size & 1));
    }

    return true;
}
} // namespace

bool listChunksFit (SoundFileSource& source)
{
    char header[riffHeaderBytes];

    if (source.readAt (0, header, riffHeaderBytes) != riffHeaderBytes || ! (isId (header, "RIFF") || isId (header, "RF64"))
        || ! isId (header + 8, "WAVE"))
        return true;

    const auto isRf64 = isId (header, "RF64");
    juce::int64 at = riffHeaderBytes;
    char chunk[chunkHeaderBytes];

    const auto reach = source.getReach();

    for (int chunks = 0; chunks < mostChunksChecked && at + chunkHeaderBytes <= reach; ++chunks)
    {
        if (source.readAt (at, chunk, chunkHeaderBytes) != chunkHeaderBytes)
            return true;

        const auto size = readSize (chunk + idBytes);

        // An RF64's data size is in its ds64 chunk.
        if (isRf64 && isId (chunk, "data"))
            return true;

        if (isId (chunk, "LIST"))
        {
            const auto bodyStart = at + chunkHeaderBytes;
            std::vector<char> body ((size_t) std::min ({ size, (juce::int64) largestListChecked, reach - bodyStart }));
            body.resize ((size_t) std::max (source.readAt (bodyStart, body.data(), (int) body.size()), 0));

            if (! subChunksFit (body))
                return false;
        }

        at += chunkHeaderBytes + size + (size & 1);
    }

    return true;
}

} // namespace kr7audiofiles
