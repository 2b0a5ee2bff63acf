// kr7-host live on Windows: not there. Live playing goes through the JACK
// sound server, which this build does not have; the command stays in the list
// so that its help, and a run of it, say so instead of "unknown command".

#include "Command.h"

namespace kr7host
{
Command makeLiveCommand()
{
    return { "live",
             "",
             "not on Windows: it plays through the JACK sound server, which kr7-host has on Linux only; "
             "render files through the pedal instead",
             {},
             [] (const ParsedArguments&) {
                 return juce::Result::fail ("live is not in kr7-host on Windows: it plays through the JACK sound server, "
                                            "which kr7-host has on Linux only; render files through the pedal instead");
             } };
}
} // namespace kr7host
