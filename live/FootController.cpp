#include "FootController.h"

namespace kr7live
{
namespace
{
constexpr std::uint8_t statusBit = 0x80, controlChangeStatus = 0xb0, statusTypeMask = 0xf0, channelMask = 0x0f;
constexpr size_t controlChangeSize = 3;
} // namespace

bool FootController::read (const std::uint8_t* data, size_t size, int frame, ControlChange& change) noexcept
{
    // A control change is exactly three bytes: its status, then two data bytes
    // below 128. Anything shorter, or starting with a data byte (a running
    // status, which JACK does not use), is not one.
    if (data == nullptr || size != controlChangeSize || (data[0] & statusTypeMask) != controlChangeStatus
        || (data[1] & statusBit) != 0 || (data[2] & statusBit) != 0)
    {
        return false;
    }

    if (map.channel != 0 && (data[0] & channelMask) != map.channel - 1)
        return false;

    const auto number = (int) data[1];
    const auto value = (int) data[2];

    for (int index = 0; index < numPedalControls; ++index)
    {
        if (map.numbers[(size_t) index] != number)
            continue;

        change.frame = frame;
        change.control = (PedalControl) index;
        change.toggles = false;

        if (change.control != PedalControl::bypass)
        {
            change.value = (float) value / (float) highestControllerNumber;
            return true;
        }

        const auto down = value >= switchOnValue;

        if (map.bypassToggles)
        {
            const auto pressed = down && ! switchDown;
            switchDown = down;
            change.toggles = true;
            return pressed;
        }

        change.value = down ? 1.0f : 0.0f;
        return true;
    }

    return false;
}

} // namespace kr7live
