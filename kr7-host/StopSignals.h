#pragma once

#include "audiofiles/OutputFile.h"

#include <atomic>
#include <csignal>
#include <optional>
#include <thread>

namespace kr7host
{
//==============================================================================
/** SIGINT (Ctrl-C), SIGTERM and SIGHUP (on Windows: Ctrl-C, Ctrl-Break and the
    console closing, StopSignalsWindows.cpp) while a command works: held back from
    every thread started while this lives, and taken by a thread of its own,
    which removes the hidden files being written (so that every destination is
    left as it was), says so in one line and ends kr7-host as the signal would
    have, with its usual exit status. Made before the command starts any thread.

    Once live plays, a signal instead asks it to stop (arrived()), so that it
    never dies in the middle of a period and saves its settings.
*/
class StopSignals
{
public:
    /** commandName: what the line says was stopped ("render"); filesToWrite:
        how many files the command puts in place when it ends well, so that the
        line says truly whether any was left unwritten (see filesReplacedOf()).
    */
    StopSignals (const juce::String& commandName, int filesToWrite);
    ~StopSignals();

    /** The files being written, which every output of the command is to list. */
    kr7audiofiles::UnfinishedFiles* getUnfinishedFiles() noexcept { return &unfinishedFiles; }

    /** From now on a signal asks the command to stop instead of ending kr7-host. */
    void startPlaying() noexcept { playing.store (true); }

    /** Whether a stop signal has come since playing started. */
    bool arrived() const noexcept { return stopRequested.load(); }

private:
#if defined(_WIN32)
    void consoleEvent (int signal);
#else
    void watch();
#endif
    [[noreturn]] void end (int signal);

    /** How the line ends, for this many files put in place. */
    const char* outcomeOf (int filesWritten) const noexcept;

    const juce::String commandName;
    const int filesToWrite;
    kr7audiofiles::UnfinishedFiles unfinishedFiles;
    std::atomic<bool> playing { false }, stopRequested { false }, finished { false };
#if ! defined(_WIN32)
    sigset_t signals, previousMask;
    std::thread watcher;
#endif

    JUCE_DECLARE_NON_COPYABLE (StopSignals)
};

/** How a stop signal is named to the player: "Ctrl-C", "SIGTERM", "SIGHUP". */
juce::String describeStopSignal (int signal);

/** How many of a command's outputs (none: standard output) are files put in
    place; a device or a pipe is written straight through, and none is counted.
*/
int filesReplacedOf (std::initializer_list<std::optional<juce::File>> outputs);

} // namespace kr7host
