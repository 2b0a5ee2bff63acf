#pragma once

#include "CommandLine.h"
#include "SharedOptions.h"
#include "hosting/BlockRenderer.h"
#include "hosting/HostedPlugin.h"

#include <optional>

namespace kr7host
{
//==============================================================================
/** The steps render, snapshot and live take alike to start the pedal, in a
    host's order: the state file that --state names read and checked before
    any work, so that a damaged one is refused first (readState); then the
    plug-in loaded, its saved state restored and the command line's settings
    applied (load).
*/
class PedalStart
{
public:
    explicit PedalStart (const SharedRequest&);

    juce::Result readState();

    /** When the command line's settings reach the plug-in. */
    enum class Settings
    {
        now, // set on its parameters, as a host sets up a track before it shows the editor
        atFirstBlock // as the first block's changes (getFirstChanges()), as a host sets up a track before it plays
    };

    /** Loads the bundle that --plugin names (or the default one), with
        numChannels in and out when given, restores the saved state and applies
        the settings; fails naming a parameter the plug-in does not have.
    */
    juce::Result load (const ParsedArguments&, std::unique_ptr<kr7hosting::HostedPlugin>&, Settings, std::optional<int> numChannels = {});

    /** The settings as changes at the first block, after load (Settings::atFirstBlock). */
    const std::vector<kr7hosting::ParameterChange>& getFirstChanges() const noexcept { return firstChanges; }

    /** Sets the first block's changes on the parameters, for a player that runs the blocks itself. */
    void applyFirstChanges() const;

private:
    const SharedRequest& request;
    std::optional<juce::MemoryBlock> savedState;
    std::vector<kr7hosting::ParameterChange> firstChanges;
};

} // namespace kr7host
