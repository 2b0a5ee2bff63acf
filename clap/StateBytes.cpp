/*
 * Packs the three held values into a fixed-length array and unpacks them again. Both directions
 * use the same offsets, and floats travel as their bit patterns. Reading is all or nothing: the
 * header and Bypass byte are checked first, then each knob's value, and one failure rejects the
 * whole state.
 */
#include "StateBytes.h"

#include "PedalParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kr7clap
{
namespace
{
// With four magic bytes, the version is at 4, Rate at 5, Depth at 9 and Bypass at 13.
constexpr size_t versionAt = stateMagic.size(), rateAt = versionAt + 1, depthAt = rateAt + 4, bypassAt = depthAt + 4;
static_assert (bypassAt + 1 == stateLength, "the fields fill the state");

void writeFloat (float value, uint8_t* bytes) noexcept
{
    uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));

    // Shifting fixes the byte order whatever the machine's own: 1.0f, bits 0x3F800000, is written
    // 00 00 80 3F.
    for (int i = 0; i < 4; ++i)
        bytes[i] = (uint8_t) (bits >> (8 * i));
}

float readFloat (const uint8_t* bytes) noexcept
{
    uint32_t bits = 0;

    for (int i = 0; i < 4; ++i)
        bits |= (uint32_t) bytes[i] << (8 * i);

    float value = 0.0f;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

/** A knob's value read back: finite, in range, on the knob's steps as it was saved. */
std::optional<float> knobValue (const Parameter& parameter, float value) noexcept
{
    // Checked before heldValue, which would clamp: a damaged 1.5 would otherwise load as 1.
    if (! std::isfinite (value) || value < parameter.minimum || value > parameter.maximum)
        return std::nullopt;

    return parameter.heldValue (value);
}
} // namespace

std::array<uint8_t, stateLength> stateBytes (const StateValues& values) noexcept
{
    std::array<uint8_t, stateLength> bytes {};
    std::copy (stateMagic.begin(), stateMagic.end(), bytes.begin());
    bytes[versionAt] = stateVersion;
    writeFloat (values.rate, bytes.data() + rateAt);
    writeFloat (values.depth, bytes.data() + depthAt);
    bytes[bypassAt] = kr7shared::parameters::Switch::isOn (values.bypass) ? 1 : 0;
    return bytes;
}

std::optional<StateValues> valuesFromState (const uint8_t* bytes) noexcept
{
    // The pointer carries no length, so the caller must supply at least stateLength bytes.
    if (! std::equal (stateMagic.begin(), stateMagic.end(), bytes) || bytes[versionAt] != stateVersion || bytes[bypassAt] > 1)
        return std::nullopt;

    const auto rate = knobValue (parameters[rateIndex], readFloat (bytes + rateAt));
    const auto depth = knobValue (parameters[depthIndex], readFloat (bytes + depthAt));

    if (! rate.has_value() || ! depth.has_value())
        return std::nullopt;

    return StateValues { *rate, *depth, (float) bytes[bypassAt] };
}

} // namespace kr7clap
