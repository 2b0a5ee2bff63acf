#include "PedalStart.h"

#include "Command.h"
#include "StateFile.h"

namespace kr7host
{
PedalStart::PedalStart (const SharedRequest& requestToStart)
    : request (requestToStart)
{
}

juce::Result PedalStart::readState()
{
    return readStateFile (request.stateToLoad, savedState);
}

juce::Result PedalStart::load (const ParsedArguments& arguments, std::unique_ptr<kr7hosting::HostedPlugin>& plugin, Settings settings,
                               std::optional<int> numChannels)
{
    if (const auto loaded = loadPlugin (arguments, plugin); loaded.failed())
        return loaded;

    if (numChannels.has_value() && ! plugin->setChannels (*numChannels))
        return juce::Result::fail (juce::String ("the plug-in refuses ") + (*numChannels == 1 ? "mono" : "stereo") + " in and out");

    if (savedState.has_value())
        plugin->restoreState (*savedState);

    if (settings == Settings::now)
        return setPedalSettings (*plugin, request.settings);

    firstChanges.clear();

    for (const auto& [name, value] : request.settings)
        if (const auto added = addStartingChange (*plugin, name, value, firstChanges); added.failed())
            return added;

    return juce::Result::ok();
}

void PedalStart::applyFirstChanges() const
{
    for (const auto& change : firstChanges)
        change.parameter->setValueNotifyingHost (change.value);
}

} // namespace kr7host
