/*
 * Converts between a host's numbers, the values a parameter holds and the text shown for them. A
 * null knob pointer selects the footswitch's path. Parsed numbers pass through heldValue, so typed
 * text lands on the same steps as a host's value.
 */
#include "PedalParameters.h"

#include "engine/Chorus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kr7clap
{
namespace
{
/** How the VST3 writes a knob's value: its 0.001 step's three decimals. */
constexpr auto knobFormat = "%.3f";
constexpr auto onText = "On", offText = "Off";
} // namespace

std::optional<float> Parameter::heldValue (double hostValue) const noexcept
{
    if (! std::isfinite (hostValue))
        return std::nullopt;

    // Clamped while still a double, so a huge value such as 1e300 becomes the maximum before it is
    // narrowed to float.
    if (knob != nullptr)
        return kr7engine::snappedToStep (*knob, (float) std::clamp (hostValue, minimum, maximum));

    return kr7shared::parameters::Switch::positionFor ((float) hostValue);
}

std::string Parameter::text (double value) const
{
    if (knob == nullptr)
        return kr7shared::parameters::Switch::isOn ((float) value) ? onText : offText;

    char buffer[32] {};
    std::snprintf (buffer, sizeof (buffer), knobFormat, value);
    return buffer;
}

std::optional<double> Parameter::valueOf (const std::string& text) const
{
    if (knob == nullptr && (text == onText || text == offText))
        return text == onText ? 1.0 : 0.0;

    char* end = nullptr;
    const auto value = std::strtod (text.c_str(), &end);

    if (end == text.c_str() || ! std::isfinite (value))
        return std::nullopt;

    // heldValue is empty only for a non-finite value, already turned away above.
    return (double) *heldValue (value);
}

} // namespace kr7clap
