#include "PedalStart.h"

#include "Command.h"
#include "StateFile.h"

namespace kr7host
{
namespace
{
/** Sets the named parameters as a host sets up a track before it plays or shows
    the editor; fails naming a parameter the plug-in does not have.
*/
juce::Result setPedalSettings (kr7hosting::HostedPlugin& plugin, const std::vector<std::pair<juce::String, float>>& values)
{
    for (const auto& [name, value] : values)
    {
        juce::AudioProcessorParameter* parameter = nullptr;

        if (const auto found = findParameter (plugin, name, parameter); found.failed())
            return found;

        parameter->setValueNotifyingHost (value);
    }

    return juce::Result::ok();
}

/** Adds a change of the named parameter at the first block, as a host sets up a
    track before it plays; fails naming the parameter if the plug-in has none.
*/
juce::Result addStartingChange (kr7hosting::HostedPlugin& plugin, const juce::String& parameterName, float value,
                                std::vector<kr7hosting::ParameterChange>& changes)
{
    juce::AudioProcessorParameter* parameter = nullptr;

    if (const auto found = findParameter (plugin, parameterName, parameter); found.failed())
        return found;

    changes.push_back ({ 0, parameter, value });
    return juce::Result::ok();
}

} // namespace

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
