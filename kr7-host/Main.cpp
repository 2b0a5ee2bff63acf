// kr7-host: a command-line VST3 host for KR-7 Rerazu. It loads the plug-in's
// bundle exactly as a DAW does, renders audio files through it and shows its
// editor in a window.

#include "Command.h"
#include "Display.h"
#include "Help.h"
#include "hosting/HiddenDisplay.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>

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
    juce::StringArray bundles;

    for (const auto& bundle : defaultPluginBundles())
        bundles.add (bundle.getFullPathName());

    return usage (allCommands(), bundles);
}

int fail (const juce::String& message)
{
    std::cerr << "kr7-host: " << message << std::endl;
    return 1;
}

/** Reads a manual page (roff) or the guide (markdown) on standard input and
    writes it with its generated parts written anew.
*/
int rewriteManual (const juce::StringArray& words)
{
    if (words.size() != 1 || (words[0] != "roff" && words[0] != "markdown"))
        return fail (juce::String (rewriteManualCommand) + " takes roff or markdown");

    std::string document ((std::istreambuf_iterator<char> (std::cin)), std::istreambuf_iterator<char>());
    juce::String rewritten;

    if (const auto done = rewriteManual (allCommands(), words[0] == "roff" ? ManualFormat::roff : ManualFormat::markdown,
                                         juce::String::fromUTF8 (document.data(), (int) document.size()), rewritten);
        done.failed())
        return fail (done.getErrorMessage());

    std::cout << rewritten;
    return 0;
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

    if (name == rewriteManualCommand)
        return rewriteManual (words);

    const auto asksForHelp = name == helpOption || name == "-h" || name == "help";

    // "kr7-host help render" is "kr7-host render --help"
    if (asksForHelp && words.isEmpty())
    {
        std::cout << usage();
        return 0;
    }

    const auto commandName = asksForHelp ? words[0] : name;

    for (const auto& command : allCommands())
    {
        if (command.name != commandName)
            continue;

        if (asksForHelp || words.contains (helpOption))
        {
            std::cout << commandHelp (command);
            return 0;
        }

        ParsedArguments arguments;

        if (const auto parsed = ParsedArguments::parse (words, joinTables ({ command.options, everyCommandsOptions() }), arguments); parsed.failed())
            return fail (command.name + ": " + parsed.getErrorMessage() + seeTheHelp());

        // Decided before JUCE or the plug-in starts a thread: it changes the environment.
        if (! command.showsWindow (arguments))
            kr7hosting::hideDisplay();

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

    return fail ("unknown command \"" + commandName + "\"" + seeTheHelp());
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
    // The standard streams carry WAV bytes, which text mode would change; and
    // standard error ends its lines as standard output does, with LF alone.
    _setmode (_fileno (stdin), _O_BINARY);
    _setmode (_fileno (stdout), _O_BINARY);
    _setmode (_fileno (stderr), _O_BINARY);
#endif

#if defined(SIGXFSZ)
    std::signal (SIGXFSZ, SIG_IGN);
#endif

    juce::StringArray words;

    for (int i = 1; i < argc; ++i)
        words.add (juce::String::fromUTF8 (argv[i]));

    return kr7host::runCommandLine (words);
}
