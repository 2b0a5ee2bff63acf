#pragma once

#include "Command.h"

#include <vector>

namespace kr7host
{
//==============================================================================
/** kr7-host --help: every command with its arguments and options, and where
    kr7-host looks for the plug-in (the bundles at these paths, in order).
*/
juce::String usage (const std::vector<Command>& commands, const juce::StringArray& bundles);

/** kr7-host COMMAND --help: the command's arguments, what it does, and each
    of its options with its help.
*/
juce::String commandHelp (const Command& command);

//==============================================================================
/** The documents that hold generated parts: the manual page and the guide. */
enum class ManualFormat
{
    roff,
    markdown
};

/** The hidden command that rewrites a document's generated parts, as
    scripts/make-manual.sh runs it: "kr7-host --rewrite-manual roff < kr7-host.1".
*/
constexpr auto rewriteManualCommand = "--rewrite-manual";

/** The document with every part between a start marker and an end marker
    written anew from the commands' tables; fails on a part it does not know
    or one without its end marker. The parts the manual page holds are
    "synopsis" and "options"; the guide's, "help", "COMMAND synopsis" and
    "COMMAND options".
*/
juce::Result rewriteManual (const std::vector<Command>& commands, ManualFormat format, const juce::String& document, juce::String& rewritten);

} // namespace kr7host
