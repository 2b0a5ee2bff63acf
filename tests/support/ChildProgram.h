#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <cstdint>

namespace kr7test
{
//==============================================================================
/** A program running beside the test, as a shell would start it: its standard
    output and standard error each go to a file of their own, so that a chatty
    program never blocks on a full pipe and both can be read at any time. It
    gets a signal (SIGKILL unless told otherwise) when the test process ends,
    however that ends; when this goes, it is asked to end (SIGTERM) and killed
    if it does not.

    On Windows (ChildProgramWindows.cpp), which has no signals between
    programs, every signal ends it outright (TerminateProcess), with 128 + the
    signal as its exit code, and it is ended with the test through a job object.
*/
class ChildProgram
{
public:
    /** SIGKILL, which Windows's C library has no name for. */
    static constexpr int killSignal = 9;

    /** Starts command[0] with the rest as its arguments, with these variables
        ("NAME=value") added to the test's environment. Check isRunning().
    */
    explicit ChildProgram (const juce::StringArray& command, const juce::StringArray& environment = {}, int signalWhenTheTestEnds = killSignal);
    ~ChildProgram();

    bool hasStarted() const noexcept { return process != 0; }

    /** Whether it has not exited yet (reaps it when it has). */
    bool isRunning();

    /** Sends a signal, as kill(1) does; false if it has already exited. */
    bool sendSignal (int signal);

#if ! defined(_WIN32)
    /** Whether its main thread holds this signal back (blocks it) now. */
    bool holdsBack (int signal) const;
#endif

    /** Waits for it to exit; false if it has not within the time. */
    bool waitForExit (int timeoutMilliseconds);

    /** Its exit status once it has exited: the code, or 128 + the signal that ended it. */
    int getExitCode() const noexcept { return exitCode; }

    juce::String getOutput() const;
    juce::String getErrors() const;

    /** Waits until its standard output contains the text; false if it exits or the time runs out first. */
    bool waitForOutput (const juce::String& text, int timeoutMilliseconds);

private:
    const juce::File outputFile, errorFile;
    std::intptr_t process = 0; // its process ID, or on Windows its process's handle
#if defined(_WIN32)
    std::intptr_t job = 0; // on Windows, the job object that ends it with the test
#endif
    int exitCode = -1;

    JUCE_DECLARE_NON_COPYABLE (ChildProgram)
};

} // namespace kr7test
