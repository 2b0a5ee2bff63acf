/*
 * Turns stop signals into ordinary work on a thread: the constructor blocks them and starts a
 * watcher that waits for them. Until playing starts, a signal abandons the unfinished files and
 * ends the process; afterwards it only sets a flag. The destructor wakes and joins the watcher,
 * then restores the old mask.
 */
#include "StopSignals.h"

#include <iostream>

#include <pthread.h>

namespace kr7host
{
StopSignals::StopSignals (const juce::String& commandNameToSay)
    : commandName (commandNameToSay)
{
    sigemptyset (&signals);

    for (const auto signal : { SIGINT, SIGTERM, SIGHUP })
        sigaddset (&signals, signal);

    // Must come before the watcher starts: a new thread inherits this mask, and sigwait needs the
    // signals blocked.
    pthread_sigmask (SIG_BLOCK, &signals, &previousMask);
    watcher = std::thread ([this] { watch(); });
}

StopSignals::~StopSignals()
{
    // Set before the wake-up, so that the watcher returns instead of taking this SIGTERM for a
    // real stop.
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

    std::cerr << "kr7-host: " << commandName << " stopped (" << describeStopSignal (signal) << "); nothing "
              << (filesWritten == 0 ? "was" : "more was") << " written" << std::endl;

    // Ends as the signal ends a program, so that a shell sees its usual status (128 + the signal).
    std::signal (signal, SIG_DFL);
    // The signal is still blocked in this thread: without unblocking it, raise would leave it
    // pending and the process would not die by it.
    sigset_t only;
    sigemptyset (&only);
    sigaddset (&only, signal);
    pthread_sigmask (SIG_UNBLOCK, &only, nullptr);
    std::raise (signal);
    std::_Exit (128 + signal);
}

juce::String describeStopSignal (int signal)
{
    switch (signal)
    {
        case SIGINT:
            return "Ctrl-C";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + juce::String (signal);
    }
}

} // namespace kr7host
