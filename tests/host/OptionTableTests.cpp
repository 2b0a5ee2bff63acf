// What kr7-host makes of its commands' option tables: the help of each command,
// "--option=value", and the parts of the manual page and the guide written
// from them, run through the real program.

#include "CommandLineFixture.h"

using namespace kr7test;

namespace
{
/** The commands as kr7-host --help lists them, each with an option of its own
    that its help must list (none for those that take only --plugin).
*/
struct CommandCase
{
    const char* name;
    const char* ownOption;
};

const CommandCase commandCases[] {
    { "info", "--json" },
    { "render", "--blocks LIST" },
    { "demo", nullptr },
    { "snapshot", "--scale S" },
    { "live", "--connect-midi PORT..." },
    { "presets", nullptr },
    { "--version", nullptr },
};
} // namespace

TEST (OptionTables, EachCommandHasItsOwnHelpWhereverHelpIsAsked)
{
    for (const auto& command : commandCases)
    {
        SCOPED_TRACE (command.name);

        if (! liveIsHere && juce::String (command.name) == "live")
            continue;
        const auto help = runHost ({ command.name, "--help" });
        ASSERT_EQ (help.exitCode, 0) << help.output;

        EXPECT_TRUE (help.output.startsWith ("usage: kr7-host " + juce::String (command.name))) << help.output;
        EXPECT_TRUE (help.output.contains ("\n  --plugin PATH\n      The VST3 bundle to load")) << help.output;

        if (command.ownOption != nullptr)
        {
            EXPECT_TRUE (help.output.contains ("\n  " + juce::String (command.ownOption) + "\n      ")) << help.output;
        }

        // The same from "help COMMAND" and "--help COMMAND", and with --help after other words, which are not run
        EXPECT_EQ (runHost ({ "help", command.name }).output, help.output);
        EXPECT_EQ (runHost ({ "--help", command.name }).output, help.output);
        EXPECT_EQ (runHost ({ command.name, "no-such-file.wav", "--rate", "7", "--help" }).output, help.output);
    }

    const auto unknown = runHost ({ "help", "play" });
    EXPECT_EQ (unknown.exitCode, 1);
    EXPECT_EQ (unknown.output, "kr7-host: unknown command \"play\" (see kr7-host --help)\n");
}

TEST (OptionTables, EveryOptionTheHelpNamesIsOneACommandTakes)
{
    // The options each command's help lists, one a line ("  --rate R"), and
    // all the rest of the helps, where the words name options in passing
    // ("with --rate R after it"): those written where a renamed option was.
    juce::StringArray taken { "--help" };
    auto prose = runHost ({ "--help" }).output;

    for (const auto& command : commandCases)
    {
        taken.add (command.name);

        for (const auto& line : juce::StringArray::fromLines (runHost ({ command.name, "--help" }).output))
        {
            if (line.startsWith ("  --"))
                taken.add (line.trim().upToFirstOccurrenceOf (" ", false, false));
            else
                prose << line << "\n";
        }
    }

    // A command's own options and the one all take (live's only where it plays)
    EXPECT_TRUE (taken.contains ("--plugin") && taken.contains ("--json")) << taken.joinIntoString (" ");
    EXPECT_EQ (taken.contains ("--connect-midi"), liveIsHere) << taken.joinIntoString (" ");

    for (const auto& option : optionsIn (prose))
        EXPECT_TRUE (taken.contains (option)) << option << " is named in the help, but no command takes it";
}

TEST (OptionTables, AValueAfterAnEqualsSignIsTheValueAfterASpace)
{
    const TemporaryFolder files;
    const auto input = files / "in.wav";
    writeTestWav (input, noiseBuffer (2, 4800, 7), 48000.0);

    const auto render = [&] (const juce::String& name, const juce::StringArray& options) {
        juce::StringArray arguments { "render", input.getFullPathName(), (files / name).getFullPathName() };
        arguments.addArray (options);
        const auto run = runHost (arguments);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return files / name;
    };

    const auto spaced = render ("spaced.flac", { "--rate", "0.7", "--depth", "0.2", "--blocks", "64,7", "--bits", "16" });
    const auto joined = render ("joined.flac", { "--rate=0.7", "--depth=0.2", "--blocks=64,7", "--bits=16" });
    const auto defaults = render ("defaults.flac", {});
    EXPECT_TRUE (spaced.hasIdenticalContentTo (joined));
    EXPECT_FALSE (spaced.hasIdenticalContentTo (defaults));

    // Refused as the spaced forms are, naming the option without its value
    const std::pair<const char*, const char*> refusals[] {
        { "--rate=1.5", "kr7-host: --rate takes a number from 0 to 1, not \"1.5\"\n" },
        { "--rate=", "kr7-host: --rate takes a number from 0 to 1, not \"\"\n" },
        { "--speed=2", "kr7-host: render: unknown option --speed (see kr7-host --help)\n" },
        { "--bypass=1", "kr7-host: render: --bypass takes no value (see kr7-host --help)\n" },
    };

    for (const auto& [option, message] : refusals)
    {
        const auto run = runHost ({ "render", input.getFullPathName(), (files / "refused.wav").getFullPathName(), option });
        EXPECT_EQ (run.exitCode, 1) << option;
        EXPECT_EQ (run.output, message) << option;
        EXPECT_FALSE ((files / "refused.wav").exists()) << option;
    }
}

TEST (OptionTables, TheManualPageAndTheGuideAreCurrent)
{
    // Each file as kr7-host writes its generated parts anew from this build's tables
    for (const auto& [format, path] : { std::pair { "roff", KR7_MANUAL_PAGE }, std::pair { "markdown", KR7_HOST_GUIDE } })
    {
        const auto rewritten = runProgram ({ "sh", "-c", "exec \"$0\" --rewrite-manual \"$1\" < \"$2\"", KR7_HOST_EXECUTABLE, format, path });
        ASSERT_EQ (rewritten.exitCode, 0) << rewritten.output;
        EXPECT_EQ (rewritten.output.toStdString(), juce::File (path).loadFileAsString().toStdString())
            << path << " is not as the option tables write it: run scripts/make-manual.sh";
    }

    // Both hold every part that kr7-host writes
    const auto page = juce::File (KR7_MANUAL_PAGE).loadFileAsString();
    const auto guide = juce::File (KR7_HOST_GUIDE).loadFileAsString();

    for (const auto* part : { "synopsis", "options" })
        EXPECT_TRUE (page.contains (".\\\" generated from kr7-host's option tables by scripts/make-manual.sh: " + juce::String (part) + "\n")) << part;

    for (const auto* part : { "help", "render synopsis", "render options", "live synopsis", "live options" })
        EXPECT_TRUE (guide.contains ("<!-- generated from kr7-host's option tables by scripts/make-manual.sh: " + juce::String (part) + " -->\n")) << part;
}

TEST (OptionTables, APartWithoutItsEndOrOfAnUnknownNameIsRefused)
{
    const auto rewrite = [] (const juce::String& format, const juce::String& document) {
        return runProgram ({ "sh", "-c", "printf '%s' \"$2\" | exec \"$0\" --rewrite-manual \"$1\"", KR7_HOST_EXECUTABLE, format, document });
    };

    const auto unended = rewrite ("markdown", "<!-- generated from kr7-host's option tables by scripts/make-manual.sh: help -->\ntext\n");
    EXPECT_EQ (unended.exitCode, 1);
    EXPECT_EQ (unended.output, "kr7-host: the generated part \"help\" has no end marker \"<!-- end of the generated part -->\"\n");

    const auto unknown = rewrite ("roff", ".\\\" generated from kr7-host's option tables by scripts/make-manual.sh: examples\n.\\\" end of the generated part\n");
    EXPECT_EQ (unknown.exitCode, 1);
    EXPECT_EQ (unknown.output, "kr7-host: no generated part is named \"examples\"\n");

    // A document without parts comes back as it was
    const auto plain = rewrite ("markdown", "# kr7-host\n\nno parts\n");
    EXPECT_EQ (plain.exitCode, 0);
    EXPECT_EQ (plain.output, "# kr7-host\n\nno parts\n");
}
