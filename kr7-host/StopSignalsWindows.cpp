// StopSignals on Windows: Ctrl-C, Ctrl-Break and a closed console come to a
// handler that the console runs on a thread of its own, which does what the
// POSIX signal watcher does: removes the hidden files and ends kr7-host, or,
// once live plays, asks it to stop.
#include "StopSignals.h"

#include <atomic>
#include <iostream>

#include <windows.h>

namespace kr7host
{
namespace
{
/** The one StopSignals in force: the console's handler takes no user data. */
std::atomic<StopSignals*>& activeSignals()
{
    static std::atomic<StopSignals*> active { nullptr };
    return active;
}
} // namespace

StopSignals::StopSignals (const juce::String& commandNameToSay, int numFilesToWrite)
    : commandName (commandNameToSay)
    , filesToWrite (numFilesToWrite)
{
    activeSignals().store (this);
    SetConsoleCtrlHandler (
        [] (DWORD event) -> BOOL {
            auto* signals = activeSignals().load();
            if (signals == nullptr)
                return FALSE;
            signals->consoleEvent (event == CTRL_C_EVENT ? SIGINT : SIGTERM);
            return TRUE;
        },
        TRUE);
}

StopSignals::~StopSignals()
{
    activeSignals().store (nullptr);
}

void StopSignals::consoleEvent (int signal)
{
    if (! playing.load())
        end (signal);

    stopRequested.store (true);
}

void StopSignals::end (int signal)
{
    std::cerr << "kr7-host: " << commandName << " stopped (" << describeStopSignal (signal) << ")" << outcomeOf (unfinishedFiles.abandon()) << std::endl;
    std::_Exit (128 + signal);
}
} // namespace kr7host
