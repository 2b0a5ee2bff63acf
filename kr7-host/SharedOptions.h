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

/** The options render, snapshot and live take alike, for each command's table:
    the pedal's settings (--preset NAME, --rate R, --depth D, --bypass) and its state files
    (--state FILE, and --save-state FILE where the command saves one).
*/
CommandOptions sharedOptions (StateOptions);

/** The pedal's settings as the help shows them: "[--preset NAME] [--rate R] [--depth D] [--bypass]". */
juce::String settingsSynopsis();

/** The state files as the help shows them: "[--state FILE] [--save-state FILE]". */
juce::String stateSynopsis (StateOptions);

/** What the shared options ask for, as every command holds it. */
struct SharedRequest
{
    std::vector<std::pair<juce::String, float>> settings; // normalised, by parameter name, in the command line's order (a preset's three at its place)
    std::optional<juce::File> stateToLoad, stateToSave; // none: not asked for
};

/** Fills request from the shared options; fails on a value out of its range. */
juce::Result parseSharedOptions (const ParsedArguments&, SharedRequest& request);

} // namespace kr7host
