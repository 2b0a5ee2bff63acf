#pragma once

#include "CommandLine.h"

#include <optional>
#include <vector>

namespace kr7host
{
//==============================================================================
/** Which of the state files a command takes: snapshot only starts from a saved
    state; render and live also save the settings they end with.
*/
enum class StateOptions
{
    load,
    loadAndSave
};

/** The options render, snapshot and live take alike, for each command's table: the
    pedal's settings, "--preset NAME", "--rate R", "--depth D" and "--bypass".
*/
OptionTable settingOptions();

/** The state to start from, and the one to save at the end. */
constexpr Option stateToLoadOption = Option::value (
    "--state", "FILE",
    "Starts from the settings saved in *FILE* by `--save-state` (or from a state that a VST3 host saved); the options above then change "
    "them. A file that is not a KR-7 Rerazu state is refused before any work, naming the file and what is wrong with it.");

constexpr Option stateToSaveOption = Option::value (
    "--save-state", "FILE", "Saves the pedal's settings into *FILE* when the render is done, or when `live` stops, with the changes made in the window.");

/** The state files, for each command's table: "--state FILE", and "--save-state FILE" where the command saves one. */
OptionTable stateOptions (StateOptions);

/** What the shared options ask for, as every command holds it. */
struct SharedRequest
{
    std::vector<std::pair<juce::String, float>> settings; // normalised, by parameter name, in the command line's order (a preset's three at its place)
    std::optional<juce::File> stateToLoad, stateToSave; // none: not asked for
};

/** Fills request from the shared options; fails on a value out of its range. */
juce::Result parseSharedOptions (const ParsedArguments&, SharedRequest& request);

} // namespace kr7host
