// kr7-host presets: the factory presets, each with its settings, its Program
// Change number for live, and what it is for.

#include "Command.h"

#include "shared/Presets.h"

namespace kr7host
{
namespace
{
/** Wide enough for the longest name and its settings, so the columns line up. */
constexpr int nameColumn = 14, settingColumn = 7;

juce::Result runPresets (const ParsedArguments& arguments)
{
    if (! arguments.getPositional().isEmpty())
        return juce::Result::fail ("presets: unexpected argument \"" + arguments.getPositional()[0] + "\"");

    printLine (juce::String ("Program").paddedRight (' ', settingColumn + 2) + juce::String ("Name").paddedRight (' ', nameColumn)
               + juce::String ("Rate").paddedRight (' ', settingColumn) + juce::String ("Depth").paddedRight (' ', settingColumn) + "For");

    for (int program = 0; program < kr7shared::presets::count; ++program)
    {
        const auto& preset = kr7shared::presets::all[program];
        printLine (juce::String (program).paddedRight (' ', settingColumn + 2) + juce::String (preset.name).paddedRight (' ', nameColumn)
                   + juce::String (preset.rate).paddedRight (' ', settingColumn) + juce::String (preset.depth).paddedRight (' ', settingColumn)
                   + preset.purpose);
    }

    return juce::Result::ok();
}
} // namespace

Command makePresetsCommand()
{
    return { "presets",
             {},
             "lists the factory presets that --preset NAME and live's MIDI Program Changes select, each with its "
             "Program Change number, its Rate and Depth (the footswitch off) and what it is for",
             {},
             runPresets };
}

} // namespace kr7host
