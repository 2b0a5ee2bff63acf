#pragma once

#include "CommandLine.h"
#include "hosting/BlockRenderer.h"
#include "hosting/HostedPlugin.h"

#include <functional>
#include <optional>

namespace kr7host
{
//==============================================================================
/** One subcommand of kr7-host. Each lives in a file of its own and is listed in
    the table in Main.cpp; every command also takes the options of
    everyCommandsOptions().
*/
struct Command
{
    juce::String name;
    juce::String arguments; // what comes before the options, as the help shows it: "IN OUT", "[OUTDIR]"
    juce::String summary;
    OptionTable options;
    std::function<juce::Result (const ParsedArguments&)> run;

    /** Whether a run with these arguments shows a window. Every other run is
        kept from the X display (kr7hosting::hideDisplay()), the plug-in it loads included.
    */
    std::function<bool (const ParsedArguments&)> showsWindow = [] (const ParsedArguments&) { return false; };
};

Command makeInfoCommand();
Command makeVersionCommand();
Command makeRenderCommand();
Command makeDemoCommand();
Command makeSnapshotCommand();
Command makeLiveCommand();
Command makePresetsCommand();

//==============================================================================
/** The option every command takes: the bundle to load. */
constexpr Option pluginOption = Option::value ("--plugin", "PATH",
                                               "The VST3 bundle to load, instead of the first that exists of those that `kr7-host --help` lists at its end.");

/** The options every command takes besides its own: --plugin PATH. */
OptionTable everyCommandsOptions();

/** The word that asks any command for its help instead of a run: "render --help". */
constexpr auto helpOption = "--help";

/** What a refusal of a command line ends with: " (see kr7-host --help)". */
juce::String seeTheHelp();

/** Where commands look for the bundle when --plugin names none, in order: in
    the build tree the bundle built there; installed, the standard VST3 folders.
*/
juce::Array<juce::File> defaultPluginBundles();

/** Loads the bundle that --plugin names, or else the first of
    defaultPluginBundles() that exists, into plugin.
*/
juce::Result loadPlugin (const ParsedArguments&, std::unique_ptr<kr7hosting::HostedPlugin>& plugin);

/** The plug-in's parameter with this name; fails naming it if the plug-in has none. */
juce::Result findParameter (kr7hosting::HostedPlugin&, const juce::String& name, juce::AudioProcessorParameter*& parameter);

/** Refuses a file the command will write (none: standard output) where it
    cannot be written. Every command checks its outputs so, before it reads
    any input, so that a run that could not end well is refused before any work.
*/
juce::Result checkOutputs (std::initializer_list<std::optional<juce::File>> outputs);

/** A count and its noun, singular for one: "1 xrun", "2 xruns", "0 samples". */
juce::String describeCount (juce::int64 count, const juce::String& noun);

/** Prints a line to standard output. */
void printLine (const juce::String& text);

/** Prints a line to standard error, where messages go while standard output carries audio. */
void printMessage (const juce::String& text);

} // namespace kr7host
