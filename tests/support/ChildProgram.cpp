#include "ChildProgram.h"

#include "PatienceAndTemporaries.h"
#include "hosting/MessageLoop.h"

// What both systems share; the rest is POSIX's, and on Windows
// ChildProgramWindows.cpp's.
namespace kr7test
{
bool ChildProgram::waitForExit (int timeoutMilliseconds)
{
    return kr7hosting::runMessageLoopUntil ([this] { return ! isRunning(); }, timeoutMilliseconds);
}

juce::String ChildProgram::getOutput() const
{
    return outputFile.loadFileAsString();
}

juce::String ChildProgram::getErrors() const
{
    return errorFile.loadFileAsString();
}

bool ChildProgram::waitForOutput (const juce::String& text, int timeoutMilliseconds)
{
    return kr7hosting::runMessageLoopUntil ([&] { return getOutput().contains (text) || ! isRunning(); }, timeoutMilliseconds)
           && getOutput().contains (text);
}
} // namespace kr7test

#if ! defined(_WIN32)

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kr7test
{
static_assert (ChildProgram::killSignal == SIGKILL);

namespace
{
juce::File scratchFile (const char* suffix)
{
    return makeUniqueTemporary ("kr7-child", false, suffix);
}
} // namespace

ChildProgram::ChildProgram (const juce::StringArray& command, const juce::StringArray& environment, int signalWhenTheTestEnds)
    : outputFile (scratchFile (".out"))
    , errorFile (scratchFile (".err"))
{
    // Everything the child needs is made before the fork: after it, only
    // async-signal-safe calls are allowed until exec.
    std::vector<std::string> words, variables;

    for (const auto& word : command)
        words.push_back (word.toStdString());

    // The test's environment, with the added variables in place of any of the same name.
    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const juce::String existing (*entry);
        const auto variableName = existing.upToFirstOccurrenceOf ("=", true, false);

        if (! std::any_of (environment.begin(), environment.end(), [&] (const auto& added) { return added.startsWith (variableName); }))
            variables.push_back (existing.toStdString());
    }

    for (const auto& variable : environment)
        variables.push_back (variable.toStdString());

    std::vector<char*> argv, envp;

    for (auto& word : words)
        argv.push_back (word.data());

    for (auto& variable : variables)
        envp.push_back (variable.data());

    argv.push_back (nullptr);
    envp.push_back (nullptr);

    const auto output = outputFile.getFullPathName().toStdString();
    const auto errors = errorFile.getFullPathName().toStdString();
    const auto parent = getpid();
    const auto pid = fork();

    if (pid == 0)
    {
        // Gone with the test, however the test ends.
        prctl (PR_SET_PDEATHSIG, signalWhenTheTestEnds);

        if (getppid() != parent)
            _exit (127);

        const auto out = ::open (output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const auto err = ::open (errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const auto none = ::open ("/dev/null", O_RDONLY);

        if (out < 0 || err < 0 || none < 0)
            _exit (127);

        dup2 (none, 0);
        dup2 (out, 1);
        dup2 (err, 2);

        // The test holds no signals back from its children.
        sigset_t nothing;
        sigemptyset (&nothing);
        sigprocmask (SIG_SETMASK, &nothing, nullptr);

        execvpe (argv[0], argv.data(), envp.data());
        _exit (127);
    }

    if (pid > 0)
        process = pid;
}

ChildProgram::~ChildProgram()
{
    // Asked to end first, as a user would, so that it can leave things tidy.
    if (sendSignal (SIGTERM) && ! waitForExit (10000))
    {
        kill ((pid_t) process, SIGKILL);
        waitpid ((pid_t) process, nullptr, 0);
    }

    outputFile.deleteFile();
    errorFile.deleteFile();
}

bool ChildProgram::isRunning()
{
    if (process == 0 || exitCode >= 0)
        return false;

    int status = 0;

    if (waitpid ((pid_t) process, &status, WNOHANG) != (pid_t) process)
        return true;

    exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    return false;
}

bool ChildProgram::sendSignal (int signal)
{
    return isRunning() && kill ((pid_t) process, signal) == 0;
}

bool ChildProgram::holdsBack (int signal) const
{
    // Until the child has become the program, it runs the test's code with the
    // mask of the test's thread that forked it, which may hold signals back.
    const auto proc = juce::File ("/proc/" + juce::String ((int) process));

    if (proc.getChildFile ("exe").getLinkedTarget() == juce::File ("/proc/self/exe").getLinkedTarget())
        return false;

    // "SigBlk:" in the status file is the main thread's mask in hexadecimal, signal n at bit n - 1.
    const auto status = proc.getChildFile ("status").loadFileAsString();
    const auto mask = status.fromFirstOccurrenceOf ("SigBlk:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    return mask.isNotEmpty() && ((juce::uint64) mask.getHexValue64() & ((juce::uint64) 1 << (signal - 1))) != 0;
}

} // namespace kr7test

#endif
