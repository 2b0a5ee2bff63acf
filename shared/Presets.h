#pragma once

#include "Parameters.h"

#include <cctype>
#include <string>

//==============================================================================
/** The factory presets, side by side: the symbol that names each in LV2 URIs
    and file names, the name hosts list it by, its Rate and Depth, and what it
    is for. Every preset plays the chorus: the footswitch off. The LV2 bundle's
    presets, the VST3's preset files and kr7-host's --preset and Program
    Changes all come from this table, in its order. A symbol is in saved
    pedalboards and sessions: it never changes.
*/
namespace kr7shared::presets
{
struct Preset
{
    const char* symbol;
    const char* name;
    float rate; // normalised, as the knob's value
    float depth;
    const char* purpose;
};

/** The footswitch's value in every preset: off, so the chorus plays. */
constexpr float footswitch = 0.0f;

constexpr Preset all[] {
    { "standard", "Standard", parameters::rate.defaultValue, parameters::depth.defaultValue,
      "the pedal as it starts: a moderate sweep that suits most parts" },
    { "slow-shimmer", "Slow Shimmer", 0.2f, 0.7f,
      "a slow, wide sweep, one cycle in five seconds, for clean arpeggios and held chords" },
    { "classic", "Classic", 0.45f, 0.6f,
      "the familiar chorus of clean rhythm parts, a little quicker and fuller than Standard" },
    { "deep", "Deep", 0.25f, 1.0f,
      "the widest sweep at a slow rate: a seasick, detuned wash for ballads and pads" },
    { "fast-warble", "Fast Warble", 0.8f, 0.4f,
      "a quick pitch wobble, about three cycles a second, near vibrato, for leads" },
    { "thickener", "Thickener", 0.1f, 0.15f,
      "barely moving: a second player doubling the part, for a full sound without an audible sweep" },
};

constexpr int count = (int) (sizeof (all) / sizeof (all[0]));

/** A name as find() compares it: lower case, a hyphen for each space. */
inline std::string comparable (const std::string& text)
{
    std::string result;

    for (const auto c : text)
        result += c == ' ' ? '-' : (char) std::tolower ((unsigned char) c);

    return result;
}

/** The preset a name asks for, or null: its name or its symbol, in any case,
    with a space or a hyphen between words alike ("slow shimmer", "Slow-Shimmer").
*/
inline const Preset* find (const std::string& asked)
{
    const auto wanted = comparable (asked);

    for (const auto& preset : all)
        if (wanted == comparable (preset.name) || wanted == preset.symbol)
            return &preset;

    return nullptr;
}

/** Every preset's name, in order, between separators: "Standard, Slow Shimmer, ...". */
inline std::string listNames (const char* separator = ", ")
{
    std::string names;

    for (const auto& preset : all)
        names += (names.empty() ? "" : separator) + std::string (preset.name);

    return names;
}
} // namespace kr7shared::presets
