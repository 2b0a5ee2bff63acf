#pragma once

#include <cstddef>
#include <vector>

namespace kr7audiofiles::ogg
{
/** The most bytes an Ogg page takes: its header, 255 lacing values and 255
    segments of 255 bytes.
*/
constexpr int largestPageBytes = 27 + 255 + 255 * 255;

/** Whether the last whole page (one whose checksum holds) in the bytes that end
    a stream is marked as its stream's last. A stream cut short ends on a page
    cut through, or on a whole page that is not its stream's last; libsndfile
    gives no sign of either that holds in every release.
*/
bool endsOnLastPage (const std::vector<char>& streamEnd);

} // namespace kr7audiofiles::ogg
