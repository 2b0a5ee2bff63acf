// kr7-host --version: which kr7-host this is, and which plug-in it loads.

#include "Command.h"

#ifndef KR7_HOST_VERSION
#error "KR7_HOST_VERSION must give kr7-host's version"
#endif

namespace kr7host
{
namespace
{
// Refuses stray arguments first, then prints two lines, one for the program and one for the
// plug-in.
juce::Result runVersion (const ParsedArguments& arguments)
{
    if (! arguments.getPositional().isEmpty())
        return juce::Result::fail ("--version: unexpected argument \"" + arguments.getPositional()[0] + "\"");

    // Printed before the plug-in is loaded, so that the program's own version still appears when
    // loading fails and the command returns that failure.
    printLine (juce::String ("kr7-host ") + KR7_HOST_VERSION);

    std::unique_ptr<kr7hosting::HostedPlugin> plugin;

    if (const auto loaded = loadPlugin (arguments, plugin); loaded.failed())
        return loaded;

    const auto& description = plugin->getDescription();
    printLine (description.name + " " + description.version + " by " + description.manufacturerName + ", "
               + plugin->getBundle().getFullPathName());
    return juce::Result::ok();
}
} // namespace

// The empty braces stand for no positional arguments and no option tables.
Command makeVersionCommand()
{
    return { "--version",
             {},
             "prints the version of kr7-host and of the plug-in it loads",
             {},
             runVersion };
}

} // namespace kr7host
