#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

//==============================================================================
/** The bytes a CLAP host keeps for the pedal: the settings the VST3 keeps
    (Rate, Depth and Bypass as their parameters hold them), in a small format
    of its own that needs no parser:

        "KR7C"            4 bytes, what the bytes are
        version           1 byte, 1
        Rate              IEEE 754 single, little-endian, 0 to 1
        Depth             IEEE 754 single, little-endian, 0 to 1
        Bypass            1 byte, 0 or 1

    A later version would take another version byte; this one reads exactly
    these 14 bytes and refuses anything else.
*/
namespace kr7clap
{
struct StateValues
{
    float rate;
    float depth;
    float bypass;
};

constexpr std::array<uint8_t, 4> stateMagic { 'K', 'R', '7', 'C' };
constexpr uint8_t stateVersion = 1;
constexpr size_t stateLength = stateMagic.size() + 1 + 4 + 4 + 1;

/** The bytes for these values. */
std::array<uint8_t, stateLength> stateBytes (const StateValues& values) noexcept;

/** The values stateLength bytes hold, or nothing for bytes that are not a
    state of this version, or hold a value out of its range or not finite.
*/
std::optional<StateValues> valuesFromState (const uint8_t* bytes) noexcept;

} // namespace kr7clap
