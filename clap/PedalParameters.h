#pragma once

#include "shared/Parameters.h"

#include <cstdint>
#include <optional>
#include <string>

//==============================================================================
/** The pedal's parameters as CLAP hosts see them: one table, on the shared
    parameter table, that the plug-in describes, reads and formats its
    parameters from. The IDs are in every saved project: they never change.
*/
namespace kr7clap
{
/** What a parameter drives: one of the pedal's knobs or its footswitch, which
    is also the host's bypass.
*/
struct Parameter
{
    uint32_t id;
    const char* key; // the shared table's, which the face's parameters go by
    const char* name;
    double minimum;
    double maximum;
    double defaultValue;
    const kr7shared::parameters::Knob* knob; // the knob's steps; null for the footswitch

    /** The value a host's value sets, as the VST3's parameter would hold it (a
        knob's clamped onto its steps, the footswitch's 0 or 1), or nothing to
        change for a NaN or an infinity.
    */
    std::optional<float> heldValue (double hostValue) const noexcept;

    /** The text the VST3 shows for this value: a knob's with three decimals,
        the footswitch's "On" or "Off".
    */
    std::string text (double value) const;

    /** The value a text names, as the VST3 reads it back, or nothing. */
    std::optional<double> valueOf (const std::string& text) const;
};

constexpr Parameter knobParameter (uint32_t id, const kr7shared::parameters::Knob& knob)
{
    return { id, knob.id, knob.name, knob.minimum, knob.maximum, knob.defaultValue, &knob };
}

/** The parameters by index: Rate, Depth, Bypass. */
constexpr Parameter parameters[] {
    knobParameter (1, kr7shared::parameters::rate),
    knobParameter (2, kr7shared::parameters::depth),
    { 3, kr7shared::parameters::bypass.id, kr7shared::parameters::bypass.name, 0.0, 1.0, kr7shared::parameters::bypass.defaultValue ? 1.0 : 0.0, nullptr },
};

constexpr uint32_t numParameters = sizeof (parameters) / sizeof (parameters[0]);
constexpr uint32_t rateIndex = 0, depthIndex = 1, bypassIndex = 2;

/** The index of the parameter with this ID, or nothing. */
constexpr std::optional<uint32_t> indexOf (uint32_t id)
{
    for (uint32_t index = 0; index < numParameters; ++index)
        if (parameters[index].id == id)
            return index;

    return std::nullopt;
}

} // namespace kr7clap
