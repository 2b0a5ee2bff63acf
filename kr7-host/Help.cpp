// kr7-host's help and the generated parts of its manual page and guide, all
// written from the commands' option tables, so that an option's words and help
// have one home.

#include "Help.h"

#include <algorithm>

#ifndef KR7_BUILT_BUNDLE
#error "KR7_BUILT_BUNDLE must name the bundle this build makes, relative to kr7-host's folder"
#endif

namespace kr7host
{
namespace
{
/** The terminal width the help is wrapped to. */
constexpr int helpWidth = 80;

/** Where the help's summaries and the options' help begin. */
constexpr int summaryIndent = 6;

/** Where the guide's examples run: a clone at ~/kr7-rerazu, built by ./build.sh,
    whose build is a Release one.
*/
const juce::String guideBuildFolder ("~/kr7-rerazu/build/");
const juce::String guideConfiguration ("Release");

/** The bundle this build makes, where the guide's build has it: the same
    whatever this build's configuration, so that every tree writes the guide alike.
*/
juce::String guideBundle()
{
    const juce::String configurationFolder ("/" KR7_BUILD_CONFIGURATION "/");
    return guideBuildFolder + juce::String (KR7_BUILT_BUNDLE).replace (configurationFolder, "/" + guideConfiguration + "/");
}

const juce::String helpSummary ("prints this; kr7-host COMMAND --help prints one command's options, and the manual page kr7-host(1) says more");

//==============================================================================
/** The words of a text, with each "[...]" kept whole, so that a synopsis breaks between its options. */
juce::StringArray unbreakableWords (const juce::String& text)
{
    juce::StringArray words;
    juce::String word;
    auto depth = 0;

    for (const auto& piece : juce::StringArray::fromTokens (text, " ", {}))
    {
        if (piece.isEmpty())
            continue;

        word = word.isEmpty() ? piece : word + " " + piece;
        depth += piece.retainCharacters ("[").length() - piece.retainCharacters ("]").length();

        if (depth <= 0)
        {
            words.add (word);
            word = {};
            depth = 0;
        }
    }

    if (word.isNotEmpty())
        words.add (word);

    return words;
}

/** The text after firstLine's start, filled to helpWidth, each further line indented so. */
juce::String wrap (const juce::String& firstLine, const juce::String& text, int indent)
{
    juce::String wrapped (firstLine);
    auto column = firstLine.length();
    auto lineIsEmpty = firstLine.trim().isEmpty();

    for (const auto& word : unbreakableWords (text))
    {
        if (! lineIsEmpty && column + 1 + word.length() > helpWidth)
        {
            wrapped << "\n"
                    << juce::String::repeatedString (" ", indent);
            column = indent;
            lineIsEmpty = true;
        }

        if (! lineIsEmpty)
        {
            wrapped << " ";
            ++column;
        }

        wrapped << word;
        column += word.length();
        lineIsEmpty = false;
    }

    return wrapped + "\n";
}

/** A help text as a terminal shows it: without its marks. */
juce::String plainText (const juce::String& help)
{
    return help.removeCharacters ("`*");
}

/** "[--preset NAME] [--rate R] [--block N | --blocks LIST]" */
juce::String synopsisOf (const OptionTable& options)
{
    juce::StringArray choices;

    for (const auto& option : options)
    {
        if (option.orPrevious && ! choices.isEmpty())
            choices.set (choices.size() - 1, choices[choices.size() - 1].dropLastCharacters (1) + " | " + option.withValueName() + "]");
        else
            choices.add ("[" + option.withValueName() + "]");
    }

    return choices.joinIntoString (" ");
}

/** A command's own options and those every command takes, as its help and the manual list them. */
OptionTable allOptionsOf (const Command& command)
{
    return joinTables ({ command.options, everyCommandsOptions() });
}

/** "IN OUT [--preset NAME] ..." */
juce::String argumentsAndOptions (const juce::String& arguments, const OptionTable& options)
{
    return (arguments + " " + synopsisOf (options)).trim();
}

/** A command's synopsis after start ("usage: kr7-host render"), continued in line with its first word. */
juce::String wrapSynopsis (const juce::String& start, const juce::String& synopsis)
{
    return wrap (start, synopsis, start.length() + 1);
}

juce::String entryFor (const juce::String& name, const juce::String& synopsis, const juce::String& summary)
{
    return wrapSynopsis ("  kr7-host " + name, synopsis) + wrap (juce::String::repeatedString (" ", summaryIndent), summary, summaryIndent);
}
} // namespace

//==============================================================================
juce::String usage (const std::vector<Command>& commands, const juce::StringArray& bundles)
{
    auto text = "usage: kr7-host COMMAND [ARGUMENTS] [" + pluginOption.withValueName() + "]\n\n";

    for (const auto& command : commands)
        text << entryFor (command.name, argumentsAndOptions (command.arguments, command.options), command.summary);

    text << entryFor (helpOption, {}, helpSummary);

    text << "\n"
         << pluginOption.withValueName() << " names the .vst3 bundle to load; without it, the first of these that exists:\n";

    for (const auto& bundle : bundles)
        text << "  " << bundle << "\n";

    return text;
}

juce::String commandHelp (const Command& command)
{
    auto text = wrapSynopsis ("usage: kr7-host " + command.name, argumentsAndOptions (command.arguments, allOptionsOf (command)));
    text << "\n"
         << wrap ({}, command.summary, 0) << "\n";

    for (const auto& option : allOptionsOf (command))
        text << "  " << option.withValueName() << "\n"
             << wrap (juce::String::repeatedString (" ", summaryIndent), plainText (option.help), summaryIndent);

    return text;
}

//==============================================================================
namespace
{
/** The lines around each part of a document that the tables write: the start
    marker names the part.
*/
struct Markers
{
    juce::String start, end;
    juce::String startEnd; // what closes the start marker's line: "" for roff, " -->" for markdown
};

Markers markersFor (ManualFormat format)
{
    if (format == ManualFormat::roff)
        return { ".\\\" generated from kr7-host's option tables by scripts/make-manual.sh: ", ".\\\" end of the generated part", {} };

    return { "<!-- generated from kr7-host's option tables by scripts/make-manual.sh: ", "<!-- end of the generated part -->", " -->" };
}

//==============================================================================
/** A word as typed, in bold, each minus a minus sign rather than a hyphen. */
juce::String roffBold (const juce::String& word)
{
    return "\\fB" + word.replace ("\\", "\\e").replace ("-", "\\-") + "\\fR";
}

juce::String roffItalic (const juce::String& word)
{
    return "\\fI" + word.replace ("\\", "\\e") + "\\fR";
}

/** A help text as roff: its marks as fonts, each sentence on a line of its own as roff wants them. */
juce::String roffText (const juce::String& help)
{
    juce::String text;
    auto rest = help;

    while (rest.isNotEmpty())
    {
        const auto mark = rest.indexOfAnyOf ("`*");

        if (mark < 0)
        {
            text << rest.replace ("\\", "\\e");
            break;
        }

        text << rest.substring (0, mark).replace ("\\", "\\e");
        const auto close = rest.indexOfChar (mark + 1, rest[mark]);
        const auto marked = rest.substring (mark + 1, close);
        text << (rest[mark] == '`' ? roffBold (marked) : roffItalic (marked));
        rest = rest.substring (close + 1);
    }

    // A new sentence on a new line; none starts with a dot, which would make it a request.
    for (juce::juce_wchar letter = 'A'; letter <= 'Z'; ++letter)
        text = text.replace (". " + juce::String::charToString (letter), ".\n" + juce::String::charToString (letter));

    return text;
}

/** "\fB\-\-rate\fR \fIR\fR"; a list of choices ("16|24|32") in roman, as typed. */
juce::String roffOption (const Option& option)
{
    if (option.takes == Option::Takes::nothing)
        return roffBold (option.word);

    const juce::String valueName (option.valueName);
    const auto value = valueName.containsChar ('|') ? valueName : roffItalic (valueName);
    return roffBold (option.word) + " " + value + (option.takes == Option::Takes::values ? "..." : "");
}

/** "IN OUT", "[OUTDIR]": each name in italics, the brackets around it in roman. */
juce::String roffArguments (const juce::String& arguments)
{
    juce::StringArray words;

    for (const auto& word : juce::StringArray::fromTokens (arguments, " ", {}))
    {
        const auto name = word.removeCharacters ("[]");
        words.add (word.upToFirstOccurrenceOf (name, false, false) + roffItalic (name) + word.fromLastOccurrenceOf (name, false, false));
    }

    return words.joinIntoString (" ");
}

/** A command's line in SYNOPSIS: its options named where it takes two at most, else "[options]". */
constexpr size_t mostOptionsNamed = 2;

juce::String roffSynopsis (const std::vector<Command>& commands)
{
    juce::StringArray lines;

    for (const auto& command : commands)
    {
        juce::StringArray words { roffBold ("kr7-host " + command.name) };

        if (command.arguments.isNotEmpty())
            words.add (roffArguments (command.arguments));

        const auto options = allOptionsOf (command);

        if (options.size() > mostOptionsNamed)
            words.add ("[" + roffItalic ("options") + "]");
        else
            for (const auto& option : options)
                words.add ("[" + roffOption (option) + "]");

        lines.add (words.joinIntoString (" "));
    }

    lines.add (roffBold (juce::String ("kr7-host ") + helpOption));
    return lines.joinIntoString ("\n.br\n") + "\n";
}

/** The options of every command, each once, under the commands that take it:
    those every command takes first, then those of most commands.
*/
juce::String roffOptions (const std::vector<Command>& commands)
{
    struct Group
    {
        juce::StringArray commandNames;
        OptionTable options;
    };

    std::vector<Group> groups;
    juce::StringArray listed;

    for (const auto& command : commands)
    {
        for (const auto& option : allOptionsOf (command))
        {
            if (! listed.addIfNotAlreadyThere (option.word))
                continue;

            juce::StringArray takenBy;

            for (const auto& other : commands)
            {
                const auto otherOptions = allOptionsOf (other);

                if (std::any_of (otherOptions.begin(), otherOptions.end(), [&] (const Option& o) { return juce::String (o.word) == option.word; }))
                    takenBy.add (other.name);
            }

            auto group = std::find_if (groups.begin(), groups.end(), [&] (const Group& g) { return g.commandNames == takenBy; });

            if (group == groups.end())
                group = groups.insert (groups.end(), { takenBy, {} });

            group->options.push_back (option);
        }
    }

    std::stable_sort (groups.begin(), groups.end(), [] (const Group& a, const Group& b) { return a.commandNames.size() > b.commandNames.size(); });

    juce::String text;

    for (const auto& group : groups)
    {
        const auto heading = group.commandNames.size() == (int) commands.size() ? juce::String ("Every command") : joinWithAnd (group.commandNames);
        text << ".SS " << heading.quoted() << "\n";

        for (const auto& option : group.options)
            text << ".TP\n"
                 << roffOption (option) << "\n"
                 << roffText (option.help) << "\n";
    }

    return text;
}

//==============================================================================
/** A table cell: a "|" in it would end the cell. */
juce::String markdownCell (const juce::String& text)
{
    return text.replace ("|", "\\|");
}

juce::String markdownOptions (const OptionTable& options)
{
    juce::String text ("| Option | What it does |\n|---|---|\n");

    for (const auto& option : options)
        text << "| `" << markdownCell (option.withValueName()) << "` | " << markdownCell (option.help) << " |\n";

    return text;
}

const Command* findCommand (const std::vector<Command>& commands, const juce::String& name)
{
    const auto found = std::find_if (commands.begin(), commands.end(), [&] (const Command& c) { return c.name == name; });
    return found != commands.end() ? &*found : nullptr;
}

/** The text of the part named so, or a failure naming it. */
juce::Result generatePart (const std::vector<Command>& commands, ManualFormat format, const juce::String& name, juce::String& part)
{
    // The guide's parts of one command: "render synopsis", "render options"
    const auto* command = findCommand (commands, name.upToLastOccurrenceOf (" ", false, false));
    const auto kind = name.fromLastOccurrenceOf (" ", false, false);

    if (format == ManualFormat::roff && name == "synopsis")
        part = roffSynopsis (commands);
    else if (format == ManualFormat::roff && name == "options")
        part = roffOptions (commands);
    else if (format == ManualFormat::markdown && name == "help")
        // Under the marker that the host tests look for, as typed in the clone
        part = "<!-- kr7-host --help as it prints it: the host tests check this copy -->\n```\n$ build/kr7-host --help\n"
               + usage (commands, { guideBundle() }) + "```\n";
    else if (format == ManualFormat::markdown && command != nullptr && kind == "synopsis")
        part = "```\n" + wrapSynopsis ("kr7-host " + command->name, argumentsAndOptions (command->arguments, allOptionsOf (*command))) + "```\n";
    else if (format == ManualFormat::markdown && command != nullptr && kind == "options")
        part = markdownOptions (command->options);
    else
        return juce::Result::fail ("no generated part is named \"" + name + "\"");

    return juce::Result::ok();
}
} // namespace

juce::Result rewriteManual (const std::vector<Command>& commands, ManualFormat format, const juce::String& document, juce::String& rewritten)
{
    const auto markers = markersFor (format);
    const auto lines = juce::StringArray::fromLines (document);
    rewritten = {};

    for (int i = 0; i < lines.size(); ++i)
    {
        // fromLines gives one empty line after the document's last newline
        if (i == lines.size() - 1 && lines[i].isEmpty())
            break;

        rewritten << lines[i] << "\n";

        if (! lines[i].startsWith (markers.start))
            continue;

        const auto name = lines[i].fromFirstOccurrenceOf (markers.start, false, false).dropLastCharacters (markers.startEnd.length());
        juce::String part;

        if (const auto generated = generatePart (commands, format, name, part); generated.failed())
            return generated;

        rewritten << part;

        while (++i < lines.size() && lines[i] != markers.end)
        {
        }

        if (i == lines.size())
            return juce::Result::fail ("the generated part \"" + name + "\" has no end marker " + markers.end.quoted());

        rewritten << lines[i] << "\n";
    }

    return juce::Result::ok();
}

} // namespace kr7host
