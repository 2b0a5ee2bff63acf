/*
 * Walks back from a stream's last byte to the nearest offset where a complete page starts, then
 * reads that page's flags. A candidate must pass the pattern, version, length and checksum tests
 * in turn, so "OggS" turning up by chance inside packet data is passed over. The checksum table is
 * built at compile time, and no state is kept between calls.
 */
#include "OggPages.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace kr7audiofiles::ogg
{
namespace
{
constexpr size_t headerBytes = 27, flagsAt = 5, checksumAt = 22, segmentCountAt = 26;
constexpr std::uint8_t lastPageFlag = 0x04;

/** Ogg's CRC-32: polynomial 0x04c11db7, most significant bit first, no
    reflection, starting from 0.
*/
constexpr std::array<std::uint32_t, 256> makeChecksumTable()
{
    std::array<std::uint32_t, 256> table {};

    for (std::uint32_t i = 0; i < 256; ++i)
    {
        auto value = i << 24;

        // Entry 1 starts as 0x01000000, reaches 0x80000000 after seven shifts, and the eighth
        // leaves 0x04c11db7.
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x80000000u) != 0 ? (value << 1) ^ 0x04c11db7u : value << 1;

        table[i] = value;
    }

    return table;
}

constexpr auto checksumTable = makeChecksumTable();

std::uint32_t readLittleEndian (const std::uint8_t* bytes)
{
    return (std::uint32_t) bytes[0] | (std::uint32_t) bytes[1] << 8 | (std::uint32_t) bytes[2] << 16 | (std::uint32_t) bytes[3] << 24;
}

/** The length of the whole page that starts at the given byte, or 0. */
size_t wholePageAt (const std::uint8_t* bytes, size_t available)
{
    if (available < headerBytes || std::memcmp (bytes, "OggS", 4) != 0 || bytes[4] != 0)
        return 0;

    const auto segments = (size_t) bytes[segmentCountAt];

    // The lacing values must all be present before the sum below reads them.
    if (available < headerBytes + segments)
        return 0;

    auto length = headerBytes + segments;

    for (size_t i = 0; i < segments; ++i)
        length += bytes[headerBytes + i];

    if (length > available)
        return 0;

    std::uint32_t checksum = 0;

    for (size_t i = 0; i < length; ++i)
    {
        // The checksum was computed with its own four bytes as zero.
        const auto byte = i >= checksumAt && i < checksumAt + 4 ? std::uint8_t { 0 } : bytes[i];
        checksum = (checksum << 8) ^ checksumTable[((checksum >> 24) ^ byte) & 0xff];
    }

    return checksum == readLittleEndian (bytes + checksumAt) ? length : 0;
}
} // namespace

bool endsOnLastPage (const std::vector<char>& streamEnd)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*> (streamEnd.data());

    // An empty vector skips the loop; offset 0 is still tried.
    for (auto at = streamEnd.size(); at-- > 0;)
        if (wholePageAt (bytes + at, streamEnd.size() - at) != 0)
            return (bytes[at + flagsAt] & lastPageFlag) != 0;

    return false;
}

} // namespace kr7audiofiles::ogg
