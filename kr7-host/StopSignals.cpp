/*
 * Blocks the stop signals in the constructing thread, so that one watcher thread can take them
 * with sigwait in ordinary code rather than in a signal handler. Until playing starts, a signal
 * leads through watch() to end(), which does not return; after that it only sets a flag, and the
 * watcher waits for the next. The threads share their state through atomic flags.
 */
#include "StopSignals.h"

#include <algorithm>
#include <iostream>

#if ! defined(_WIN32)
#include <pthread.h>
#endif

namespace kr7host
{
#if ! defined(_WIN32)
StopSignals::StopSignals (const juce::String& commandNameToSay, int numFilesToWrite)
    : commandName (commandNameToSay)
    , filesToWrite (numFilesToWrite)
{
    sigemptyset (&signals);

    for (const auto signal : { SIGINT, SIGTERM, SIGHUP })
        sigaddset (&signals, signal);

    // Comes before the watcher is made, since a new thread inherits the mask and sigwait needs its
    // signals blocked. The old mask is kept for the destructor.
    pthread_sigmask (SIG_BLOCK, &signals, &previousMask);
    watcher = std::thread ([this] { watch(); });
}

StopSignals::~StopSignals()
{
    // Set before the wake-up, or the watcher would take that SIGTERM for a real stop.
    finished.store (true);
    pthread_kill (watcher.native_handle(), SIGTERM); // wakes the watcher, which holds it back too
    watcher.join();
    pthread_sigmask (SIG_SETMASK, &previousMask, nullptr);
}

void StopSignals::watch()
{
    for (;;)
    {
        int signal = 0;

        if (sigwait (&signals, &signal) != 0 || finished.load())
            return;

        if (! playing.load())
            end (signal);

        stopRequested.store (true);
    }
}

void StopSignals::end (int signal)
{
    const auto filesWritten = unfinishedFiles.abandon();

    // With every file in place the command's work is done; it ends as stopped all the same, so that a script sees the signal.
    const auto* const outcome = filesWritten == 0             ? "; nothing was written"
                                : filesWritten < filesToWrite ? "; nothing more was written"
                                                              : " as it finished; every file was written";

    std::cerr << "kr7-host: " << commandName << " stopped (" << describeStopSignal (signal) << ")" << outcome << std::endl;

    // Ends as the signal ends a program, so that a shell sees its usual status (128 + the signal).
    std::signal (signal, SIG_DFL);
    sigset_t only;
    sigemptyset (&only);
    sigaddset (&only, signal);
    // Still blocked in this thread, the raised signal would stay pending; _Exit is the fallback,
    // with 130 for SIGINT (2).
    pthread_sigmask (SIG_UNBLOCK, &only, nullptr);
    std::raise (signal);
    std::_Exit (128 + signal);
}
#endif

const char* StopSignals::outcomeOf (int filesWritten) const noexcept
{
    return filesWritten == 0             ? "; nothing was written"
           : filesWritten < filesToWrite ? "; nothing more was written"
                                         : " as it finished; every file was written";
}

juce::String describeStopSignal (int signal)
{
    switch (signal)
    {
        case SIGINT:
            return "Ctrl-C";
        case SIGTERM:
            return "SIGTERM";
#if defined(SIGHUP)
        case SIGHUP:
            return "SIGHUP";
#endif
        default:
            return "signal " + juce::String (signal);
    }
}

int filesReplacedOf (std::initializer_list<std::optional<juce::File>> outputs)
{
    // An output file and an empty optional count as 1.
    return (int) std::count_if (outputs.begin(), outputs.end(), [] (const auto& output) {
        return output.has_value() && ! kr7audiofiles::isWrittenStraightThrough (*output);
    });
}

} // namespace kr7host
