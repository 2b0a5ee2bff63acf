#include "HiddenDisplay.h"

#include <cstdlib>

namespace kr7hosting
{
namespace
{
/** No colon, so no display name to Xlib: XOpenDisplay gives up before it opens a socket. */
[[maybe_unused]] constexpr auto unreachableDisplayName = "none";
} // namespace

void hideDisplay()
{
#ifndef _WIN32
    ::setenv ("DISPLAY", unreachableDisplayName, 1);
#endif
}
} // namespace kr7hosting
