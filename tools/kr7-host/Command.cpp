// What the commands share: the plug-in they load, the host's first changes, output.

#include "Command.h"

#include <iostream>

#ifndef KR7_DEFAULT_PLUGIN
 #error "KR7_DEFAULT_PLUGIN must name the bundle this build makes"
#endif

namespace kr7host
{
juce::File defaultPluginBundle()
{
    return juce::File (KR7_DEFAULT_PLUGIN);
}

std::unique_ptr<HostedPlugin> loadPlugin (const ParsedArguments& arguments, juce::Result& error)
{
    const auto bundle = arguments.has ("--plugin") ? ParsedArguments::toFile (arguments.valueOf ("--plugin")) : defaultPluginBundle();

    juce::String message;
    auto plugin = HostedPlugin::load (bundle, message);
    error = plugin != nullptr ? juce::Result::ok() : juce::Result::fail (message);
    return plugin;
}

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
    auto* parameter = plugin.findParameter (parameterName);

    if (parameter == nullptr)
        return juce::Result::fail ("the plug-in has no parameter named \"" + parameterName + "\"");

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
