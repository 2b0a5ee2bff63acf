// kr7-host: a command-line VST3 host for KR-7 Rerazu. It loads the plug-in's
// bundle exactly as a DAW does, renders audio files through it and shows its
// editor in a window.

#include "Command.h"
#include "Display.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <exception>
#include <iostream>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace kr7host
{
namespace
{
/** A new command is a file defining its make...Command(), declared in
    Command.h, listed here and in CMakeLists.txt.
*/
std::vector<Command> allCommands()
{
    return { makeInfoCommand(), makeRenderCommand(), makeDemoCommand(), makeSnapshotCommand(), makeLiveCommand(), makePresetsCommand(), makeVersionCommand() };
}

juce::String usage()
{
    juce::String text ("usage: kr7-host COMMAND [ARGUMENTS] [--plugin PATH]\n\n");

    for (const auto& command : allCommands())
        text << ("  kr7-host " + command.name + " " + command.synopsis).trimEnd() << "\n      " << command.summary << "\n";

    text << "  kr7-host --help\n      prints this, and the manual page kr7-host(1) says more\n";

    text << "\n--plugin PATH names the .vst3 bundle to load; without it, the first of these that exists:\n";

    for (const auto& bundle : defaultPluginBundles())
        text << "  " << bundle.getFullPathName() << "\n";

    return text;
}

int fail (const juce::String& message)
{
    std::cerr << "kr7-host: " << message << std::endl;
    return 1;
}

int runCommandLine (juce::StringArray words)
{
    if (words.isEmpty())
    {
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

        auto options = command.options;
        options.withValue.add (pluginOption);

        ParsedArguments arguments;

        if (const auto parsed = ParsedArguments::parse (words, options, arguments); parsed.failed())
            return fail (command.name + ": " + parsed.getErrorMessage() + " (see kr7-host --help)");

        // Decided before JUCE or the plug-in starts a thread: it changes the environment.
        if (! command.showsWindow (arguments))
            hideDisplay();

        // JUCE's VST3 hosting talks to a plug-in from the message thread, as a
        // DAW does from its main thread: this thread is it.
        const juce::ScopedJuceInitialiser_GUI messageThread;

        // Caught here, so that the command's files are unwound (and their
        // hidden files taken away) as on any other failure.
        try
        {
            if (const auto result = command.run (arguments); result.failed())
                return fail (result.getErrorMessage());
        }
        catch (const std::exception& error)
        {
            return fail (command.name + " failed: " + error.what());
        }

        return 0;
    }

    return fail ("unknown command \"" + name + "\" (see kr7-host --help)");
}
} // namespace

} // namespace kr7host

//==============================================================================
int main (int argc, char* argv[])
{
    // JUCE's VST3 hosting talks to a plug-in from the message thread, as a DAW
    // does from its main thread: this thread is it.
    const juce::ScopedJuceInitialiser_GUI messageThread;

    // A write beyond the file-size limit (ulimit -f) then fails with "file too
    // large", which is reported, and the hidden file removed, like any other
    // failed write, instead of ending kr7-host where it stands.
#if defined(_WIN32)
    // The standard streams carry WAV bytes, which text mode would change.
    _setmode (_fileno (stdin), _O_BINARY);
    _setmode (_fileno (stdout), _O_BINARY);
#endif

#if defined(SIGXFSZ)
    std::signal (SIGXFSZ, SIG_IGN);
#endif

    juce::StringArray words;

    for (int i = 1; i < argc; ++i)
        words.add (juce::String::fromUTF8 (argv[i]));

    return kr7host::runCommandLine (words);
}
