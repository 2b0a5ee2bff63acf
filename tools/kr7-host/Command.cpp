// What the commands share: the plug-in they load, the host's first changes, output.

#include "Command.h"

#include <iostream>

#ifndef KR7_DEFAULT_PLUGIN
#error "KR7_DEFAULT_PLUGIN must name the bundle this build makes"
#endif

namespace kr7host
{
// Turns parsed arguments into what a command needs before it starts: a loaded plug-in and a list
// of parameter changes placed at position 0. Settings are first gathered as name and value pairs
// without touching the plug-in; addStartingChange then resolves a name on a loaded one, so loading
// has to come first. Failures go back to the caller as a juce::Result.
juce::File defaultPluginBundle()
{
    return juce::File (KR7_DEFAULT_PLUGIN);
}

juce::Result loadPlugin (const ParsedArguments& arguments, std::unique_ptr<HostedPlugin>& plugin)
{
    const auto bundle = arguments.has ("--plugin") ? ParsedArguments::toFile (arguments.valueOf ("--plugin")) : defaultPluginBundle();
    return HostedPlugin::load (bundle, plugin);
}

// After ok the pointer is not null, so callers can use it unchecked; after a failure it is null.
juce::Result findParameter (HostedPlugin& plugin, const juce::String& name, juce::AudioProcessorParameter*& parameter)
{
    parameter = plugin.findParameter (name);

    if (parameter == nullptr)
        return juce::Result::fail ("the plug-in has no parameter named \"" + name + "\"");

    return juce::Result::ok();
}

// Appends in table order, whatever the order typed: "--bypass --rate 0.35" adds Rate 0.35, then
// Bypass 1. Absent options add nothing, so those parameters keep their current values.
juce::Result parsePedalSettings (const ParsedArguments& arguments, std::vector<std::pair<juce::String, float>>& values)
{
    for (const auto& [option, name] : { std::pair<const char*, const char*> { "--rate", "Rate" }, { "--depth", "Depth" } })
    {
        if (! arguments.has (option))
            continue;

        float value = 0.0f;

        if (const auto parsed = parseUnitValue (option, arguments.valueOf (option), value); parsed.failed())
            return parsed;

        values.emplace_back (name, value);
    }

    if (arguments.has ("--bypass"))
        values.emplace_back ("Bypass", 1.0f);

    return juce::Result::ok();
}

juce::Result addStartingChange (HostedPlugin& plugin, const juce::String& parameterName, float value,
                                std::vector<ParameterChange>& changes)
{
    juce::AudioProcessorParameter* parameter = nullptr;

    if (const auto found = findParameter (plugin, parameterName, parameter); found.failed())
        return found;

    // The plug-in owns the parameter, so the list must not be used once the plug-in is destroyed.
    changes.push_back ({ 0, parameter, value });
    return juce::Result::ok();
}

void printLine (const juce::String& text)
{
    std::cout << text << std::endl;
}

void printMessage (const juce::String& text)
{
    std::cerr << text << std::endl;
}

} // namespace kr7host
