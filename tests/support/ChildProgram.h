#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <sys/types.h>

namespace kr7test
{
//==============================================================================
/** A program running beside the test, as a shell would start it: its standard
    output and standard error each go to a file of their own, so that a chatty
    program never blocks on a full pipe and both can be read at any time. It
    gets a signal (SIGKILL unless told otherwise) when the test process ends,
    however that ends; when this goes, it is asked to end (SIGTERM) and killed
    if it does not.
*/
class ChildProgram
{
public:
    /** Starts command[0] with the rest as its arguments, with these variables
        ("NAME=value") added to the test's environment. Check isRunning().
    */
    explicit ChildProgram (const juce::StringArray& command, const juce::StringArray& environment = {}, int signalWhenTheTestEnds = SIGKILL);
    ~ChildProgram();

    bool hasStarted() const noexcept { return pid > 0; }

    /** Whether it has not exited yet (reaps it when it has). */
    bool isRunning();

    /** Sends a signal, as kill(1) does; false if it has already exited. */
    bool sendSignal (int signal);

    /** Whether its main thread holds this signal back (blocks it) now. */
    bool holdsBack (int signal) const;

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
    pid_t pid = -1;
    int exitCode = -1;

    JUCE_DECLARE_NON_COPYABLE (ChildProgram)
};

} // namespace kr7test
