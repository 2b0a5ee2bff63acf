// The options several commands take alike, each declared once: its word, what
// the help shows for its value, and what it sets.

#include "SharedOptions.h"

#include "shared/Parameters.h"
#include "shared/Presets.h"

#include <algorithm>

namespace kr7host
{
namespace
{
struct SharedOption
{
    const char* word;
    const char* valueName; // as the help shows it; none for a switch
    const char* parameterName = nullptr; // for a setting: a knob's value from 0 to 1, or a switch that turns it on
};

/** Sets all three, as the preset of its name has them. */
constexpr SharedOption presetOption { "--preset", "NAME" };

std::vector<SharedOption> settingOptions()
{
    return {
        presetOption,
        { "--rate", "R", kr7shared::parameters::rate.name },
        { "--depth", "D", kr7shared::parameters::depth.name },
        { "--bypass", nullptr, kr7shared::parameters::bypass.name },
    };
}

constexpr SharedOption stateToLoadOption { "--state", "FILE" };
constexpr SharedOption stateToSaveOption { "--save-state", "FILE" };

std::vector<SharedOption> stateOptions (StateOptions which)
{
    if (which == StateOptions::load)
        return { stateToLoadOption };

    return { stateToLoadOption, stateToSaveOption };
}

void declare (const std::vector<SharedOption>& declared, CommandOptions& options)
{
    for (const auto& option : declared)
        (option.valueName != nullptr ? options.withValue : options.switches).add (option.word);
}

juce::String synopsisOf (const std::vector<SharedOption>& options)
{
    juce::StringArray words;

    for (const auto& option : options)
        words.add ("[" + juce::String (option.word) + (option.valueName != nullptr ? " " + juce::String (option.valueName) : juce::String()) + "]");

    return words.joinIntoString (" ");
}

std::optional<juce::File> fileOf (const ParsedArguments& arguments, const SharedOption& option)
{
    if (! arguments.has (option.word))
        return {};

    return ParsedArguments::toFile (arguments.valueOf (option.word));
}
} // namespace

CommandOptions sharedOptions (StateOptions which)
{
    CommandOptions options;
    declare (settingOptions(), options);
    declare (stateOptions (which), options);
    return options;
}

juce::String settingsSynopsis()
{
    return synopsisOf (settingOptions());
}

juce::String stateSynopsis (StateOptions which)
{
    return synopsisOf (stateOptions (which));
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

    for (const auto& option : settingOptions())
    {
        if (! arguments.has (option.word))
            continue;

        std::vector<std::pair<juce::String, float>> settings;

        if (option.parameterName == nullptr)
        {
            if (const auto found = presetSettings (arguments.valueOf (option.word), settings); found.failed())
                return found;
        }
        else
        {
            auto value = 1.0f; // a switch turns its parameter on

            if (option.valueName != nullptr)
                if (const auto parsed = parseUnitValue (option.word, arguments.valueOf (option.word), value); parsed.failed())
                    return parsed;

            settings.emplace_back (option.parameterName, value);
        }

        placed.emplace_back (arguments.positionOf (option.word), std::move (settings));
    }

    std::stable_sort (placed.begin(), placed.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    for (const auto& [position, settings] : placed)
        request.settings.insert (request.settings.end(), settings.begin(), settings.end());

    request.stateToLoad = fileOf (arguments, stateToLoadOption);
    request.stateToSave = fileOf (arguments, stateToSaveOption);
    return juce::Result::ok();
}

} // namespace kr7host
