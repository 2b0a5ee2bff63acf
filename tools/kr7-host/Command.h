#pragma once

#include "CommandLine.h"
#include "hosting/HostedPlugin.h"

#include <functional>

namespace kr7host
{
//==============================================================================
/** One subcommand of kr7-host. Each lives in a file of its own and is listed in
    the table in Main.cpp; every command also takes --plugin PATH.
*/
struct Command
{
    juce::String name;
    juce::String synopsis; // the arguments after the name, as the help shows them
    juce::String summary;
    OptionSpec options;
    std::function<juce::Result (const ParsedArguments&)> run;
};

Command makeInfoCommand();
Command makeRenderCommand();
Command makeDemoCommand();

//==============================================================================
/** The bundle named by --plugin, or by default the one this build made. */
juce::File pluginBundle (const ParsedArguments&);

/** Loads the bundle that --plugin names; null with error set if that fails. */
std::unique_ptr<HostedPlugin> loadPlugin (const ParsedArguments&, juce::Result& error);

/** Prints a line to standard output. */
void printLine (const juce::String& text);

} // namespace kr7host
