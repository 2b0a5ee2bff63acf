#pragma once

//==============================================================================
/** The pedal's parameters, side by side: the IDs that hosts and saved projects
    know them by, the names hosts show, their ranges, steps and defaults. The
    processor builds its parameters from this table and the editor binds to
    them through it. The IDs and the version hint are in every saved project:
    they never change.
*/
namespace kr7shared::parameters
{
struct Knob
{
    const char* id;
    const char* name;
    float minimum;
    float maximum;
    float step;
    float defaultValue;
};

struct Switch
{
    const char* id;
    const char* name;
    bool defaultValue;

    /** A switch is on above the middle of its normalised range, off at it and
        below (and for a NaN). This is the one test of a switch's value: the
        parameter takes a host's value in between as the position it gives,
        and everything that reads the switch asks the same.
    */
    static constexpr float onAbove = 0.5f;

    static constexpr bool isOn (float normalisedValue) { return normalisedValue > onAbove; }

    /** The position a normalised value puts the switch in: exactly 1 or 0. */
    static constexpr float positionFor (float normalisedValue) { return isOn (normalisedValue) ? 1.0f : 0.0f; }
};

/** The version every parameter was introduced in (1.0.0). */
constexpr int versionHint = 1;

constexpr Knob rate { "rate", "Rate", 0.0f, 1.0f, 0.001f, 0.35f };
constexpr Knob depth { "depth", "Depth", 0.0f, 1.0f, 0.001f, 0.5f };
constexpr Switch bypass { "bypass", "Bypass", false };
} // namespace kr7shared::parameters
