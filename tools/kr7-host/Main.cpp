// kr7-host: a command-line VST3 host for KR-7 Rerazu. It loads the plug-in's
// bundle exactly as a DAW does and renders audio files through it.

#include "Command.h"

#include <juce_events/juce_events.h>

#include <iostream>

#ifndef KR7_DEFAULT_PLUGIN
 #error "KR7_DEFAULT_PLUGIN must name the bundle this build makes"
#endif

namespace kr7host
{
namespace
{
    // Takes the first word as a command name, parses the remaining words against that command's
    // options, runs it and turns the outcome into the exit status: 0 for success or requested
    // help, 1 for anything else. The help text and the lookup both read the table built here, so a
    // command added to it appears in both.
    std::vector<Command> allCommands()
    {
        return { makeInfoCommand(), makeRenderCommand(), makeDemoCommand() };
    }

    juce::String usage()
    {
        juce::String text ("usage: kr7-host COMMAND [ARGUMENTS] [--plugin PATH]\n\n");

        for (const auto& command : allCommands())
            text << "  kr7-host " << command.name << " " << command.synopsis << "\n      " << command.summary << "\n";

        text << "\n--plugin PATH names the .vst3 bundle to load; by default the one built with this program:\n  "
             << KR7_DEFAULT_PLUGIN << "\n";
        return text;
    }

    int fail (const juce::String& message)
    {
        std::cerr << "kr7-host: " << message << std::endl;
        return 1;
    }

    // Takes the words by value because the command name is removed before parsing; "COMMAND a.wav
    // --plugin B" leaves "a.wav --plugin B" for the parser.
    int runCommandLine (juce::StringArray words)
    {
        if (words.isEmpty())
        {
            // Running with no words counts as an error, so the help goes to standard error with
            // status 1, while a request for help uses standard output and 0.
            std::cerr << usage();
            return 1;
        }

        const auto name = words[0];
        words.remove (0);

        if (name == "--help" || name == "-h" || name == "help")
        {
            std::cout << usage();
            return 0;
        }

        for (const auto& command : allCommands())
        {
            if (command.name != name)
                continue;

            // Works on a copy to which --plugin is added, since parse rejects options it is not
            // told about.
            auto options = command.options;
            options.withValue.add ("--plugin");

            ParsedArguments arguments;

            if (const auto parsed = ParsedArguments::parse (words, options, arguments); parsed.failed())
                return fail (command.name + ": " + parsed.getErrorMessage() + " (see kr7-host --help)");

            if (const auto result = command.run (arguments); result.failed())
                return fail (result.getErrorMessage());

            return 0;
        }

        return fail ("unknown command \"" + name + "\" (see kr7-host --help)");
    }
} // namespace

//==============================================================================
juce::File pluginBundle (const ParsedArguments& arguments)
{
    // The default passes through toFile as well, so a relative path from either source is resolved
    // against the working directory.
    return ParsedArguments::toFile (arguments.valueOf ("--plugin", KR7_DEFAULT_PLUGIN));
}

std::unique_ptr<HostedPlugin> loadPlugin (const ParsedArguments& arguments, juce::Result& error)
{
    juce::String message;
    auto plugin = HostedPlugin::load (pluginBundle (arguments), message);
    // A null plug-in is the sole sign of failure; message is read only then.
    error = plugin != nullptr ? juce::Result::ok() : juce::Result::fail (message);
    return plugin;
}

void printLine (const juce::String& text)
{
    std::cout << text << std::endl;
}

} // namespace kr7host

//==============================================================================
int main (int argc, char* argv[])
{
    // A JUCE plug-in expects its host to run JUCE's message machinery, as a DAW's
    // main thread does; this is that thread.
    const juce::ScopedJuceInitialiser_GUI messageThread;

    // Starts at 1 to skip the program name, and decodes as UTF-8 so that paths with non-ASCII
    // characters survive.
    juce::StringArray words;

    for (int i = 1; i < argc; ++i)
        words.add (juce::String::fromUTF8 (argv[i]));

    return kr7host::runCommandLine (words);
}
