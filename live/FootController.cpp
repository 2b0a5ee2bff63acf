#include "FootController.h"

namespace kr7live
{
namespace
{
constexpr std::uint8_t statusBit = 0x80, controlChangeStatus = 0xb0, programChangeStatus = 0xc0, statusTypeMask = 0xf0, channelMask = 0x0f;
constexpr size_t controlChangeSize = 3, programChangeSize = 2;
} // namespace

bool FootController::read (const std::uint8_t* data, size_t size, int frame, ControlChange& change) noexcept
{
    // A control change is exactly three bytes: its status, then two data bytes
    // below 128; a program change is two. Anything shorter, or starting with a
    // data byte (a running status, which JACK does not use), is not one.
    if (data == nullptr || size < programChangeSize || (data[1] & statusBit) != 0)
        return false;

    if (map.channel != 0 && (data[0] & channelMask) != map.channel - 1)
        return false;

    if ((data[0] & statusTypeMask) == programChangeStatus)
    {
        if (size != programChangeSize || data[1] >= kr7shared::presets::count)
            return false;

        change = { frame, PedalControl::rate, 0.0f, false, &kr7shared::presets::all[data[1]] };
        return true;
    }

    if (size != controlChangeSize || (data[0] & statusTypeMask) != controlChangeStatus || (data[2] & statusBit) != 0)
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
        change.preset = nullptr;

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
