// The options several commands take alike, each declared once: its word, what
// the help shows for its value, its help and what it sets.

#include "SharedOptions.h"

#include "shared/Parameters.h"
#include "shared/Presets.h"

#include <algorithm>

namespace kr7host
{
namespace
{
/** An option that sets the pedal, and the parameter it sets: a knob's value
    from 0 to 1, or a switch that turns it on; none for --preset, which sets all three.
*/
struct SettingOption
{
    Option option;
    const char* parameterName;
};

constexpr Option presetOption = Option::value (
    "--preset", "NAME",
    "Sets Rate and Depth as the factory preset of this name has them, with the footswitch off; the name in any case, a hyphen or a space "
    "between its words (`--preset slow-shimmer`). An unknown name is refused with a line that lists the names. Of this and the three "
    "options below, one given later on the command line wins: with `--rate` *R* after it, Rate is *R* (`--preset deep --rate 0.4` is "
    "Deep at Rate 0.4).");

std::vector<SettingOption> settingsTable()
{
    return {
        { presetOption, nullptr },
        { Option::value ("--rate", "R", "The pedal's Rate knob, from 0 to 1 (default 0.35): how fast the chorus sweeps."), kr7shared::parameters::rate.name },
        { Option::value ("--depth", "D", "The pedal's Depth knob, from 0 to 1 (default 0.5): how far it sweeps."), kr7shared::parameters::depth.name },
        { Option::flag ("--bypass", "Switches the pedal off with its own footswitch: the audio passes through untouched."), kr7shared::parameters::bypass.name },
    };
}

std::optional<juce::File> fileOf (const ParsedArguments& arguments, const Option& option)
{
    if (! arguments.has (option))
        return {};

    return ParsedArguments::toFile (arguments.valueOf (option));
}
} // namespace

OptionTable settingOptions()
{
    OptionTable options;

    for (const auto& setting : settingsTable())
        options.push_back (setting.option);

    return options;
}

OptionTable stateOptions (StateOptions which)
{
    if (which == StateOptions::load)
        return { stateToLoadOption };

    return { stateToLoadOption, stateToSaveOption };
}

namespace
{
/** The settings a preset's name asks for; fails with one line that lists the names. */
juce::Result presetSettings (const juce::String& name, std::vector<std::pair<juce::String, float>>& settings)
{
    const auto* preset = kr7shared::presets::find (name.toStdString());

    if (preset == nullptr)
        return juce::Result::fail (juce::String (presetOption.word) + " takes one of " + juce::String (kr7shared::presets::listNames()) + ", not \""
                                   + name + "\" (see kr7-host presets)");

    settings = { { kr7shared::parameters::rate.name, preset->rate },
                 { kr7shared::parameters::depth.name, preset->depth },
                 { kr7shared::parameters::bypass.name, kr7shared::presets::footswitch } };
    return juce::Result::ok();
}
} // namespace

juce::Result parseSharedOptions (const ParsedArguments& arguments, SharedRequest& request)
{
    // Each option's settings at its place on the command line: a later one wins.
    std::vector<std::pair<int, std::vector<std::pair<juce::String, float>>>> placed;

    for (const auto& [option, parameterName] : settingsTable())
    {
        if (! arguments.has (option))
            continue;

        std::vector<std::pair<juce::String, float>> settings;

        if (parameterName == nullptr)
        {
            if (const auto found = presetSettings (arguments.valueOf (option), settings); found.failed())
                return found;
        }
        else
        {
            auto value = 1.0f; // a switch turns its parameter on

            if (option.takes == Option::Takes::value)
                if (const auto parsed = parseUnitValue (option.word, arguments.valueOf (option), value); parsed.failed())
                    return parsed;

            settings.emplace_back (parameterName, value);
        }

        placed.emplace_back (arguments.positionOf (option), std::move (settings));
    }

    std::stable_sort (placed.begin(), placed.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    for (const auto& [position, settings] : placed)
        request.settings.insert (request.settings.end(), settings.begin(), settings.end());

    request.stateToLoad = fileOf (arguments, stateToLoadOption);
    request.stateToSave = fileOf (arguments, stateToSaveOption);
    return juce::Result::ok();
}

} // namespace kr7host
