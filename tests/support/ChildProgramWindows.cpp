// ChildProgram on Windows: the program started with CreateProcessW, its
// standard output and error in files, in a job object that ends it when the
// test ends; a signal ends it outright (TerminateProcess), as SIGKILL would.

#include "ChildProgram.h"

#include "PatienceAndTemporaries.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace kr7test
{
namespace
{
/** One word of a command line, quoted as the C runtime's argument parser
    (CommandLineToArgvW's rules) splits it back: backslashes are literal
    except before a quote.
*/
juce::String quotedWord (const juce::String& word)
{
    if (word.isNotEmpty() && ! word.containsAnyOf (" \t\n\v\""))
        return word;

    juce::String quoted ("\"");
    int backslashes = 0;

    for (auto character = word.getCharPointer(); ! character.isEmpty();)
    {
        const auto c = character.getAndAdvance();

        if (c == '\\')
        {
            ++backslashes;
            continue;
        }

        quoted << juce::String::repeatedString ("\\", c == '"' ? backslashes * 2 + 1 : backslashes);
        quoted += c;
        backslashes = 0;
    }

    return quoted + juce::String::repeatedString ("\\", backslashes * 2) + "\"";
}

/** The test's environment with the added variables in place of any of the
    same name (which Windows compares without case), as CreateProcessW takes it.
*/
std::wstring environmentBlock (const juce::StringArray& added)
{
    std::wstring block;
    const auto append = [&block] (const juce::String& entry) {
        block += entry.toWideCharPointer();
        block += L'\0';
    };

    auto* const strings = GetEnvironmentStringsW();

    for (const auto* entry = strings; *entry != L'\0'; entry += wcslen (entry) + 1)
    {
        const juce::String existing (entry);
        const auto name = existing.upToFirstOccurrenceOf ("=", true, false);

        // Entries for the drives' folders ("=C:=C:\...") have no name before the sign.
        if (name == "=" || ! std::any_of (added.begin(), added.end(), [&] (const auto& variable) { return variable.startsWithIgnoreCase (name); }))
            append (existing);
    }

    FreeEnvironmentStringsW (strings);

    for (const auto& variable : added)
        append (variable);

    return block + L'\0';
}

HANDLE openInheritable (const juce::String& path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherited { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
    // Shared, so that the test reads and removes the files while the program writes them.
    return CreateFileW (path.toWideCharPointer(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}
} // namespace

ChildProgram::ChildProgram (const juce::StringArray& command, const juce::StringArray& environment, int)
    : outputFile (makeUniqueTemporary ("kr7-child", false, ".out"))
    , errorFile (makeUniqueTemporary ("kr7-child", false, ".err"))
{
    juce::StringArray words;

    for (const auto& word : command)
        words.add (quotedWord (word));

    std::wstring commandLine (words.joinIntoString (" ").toWideCharPointer());
    auto variables = environmentBlock (environment);

    const auto output = openInheritable (outputFile.getFullPathName(), GENERIC_WRITE, CREATE_ALWAYS);
    const auto errors = openInheritable (errorFile.getFullPathName(), GENERIC_WRITE, CREATE_ALWAYS);
    const auto none = openInheritable ("NUL", GENERIC_READ, OPEN_EXISTING);

    // Ended, with everything it starts, when the last handle to the job goes:
    // this one, which Windows closes when the test process ends, however it ends.
    const auto ending = CreateJobObjectW (nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;

    if (ending != nullptr)
        SetInformationJobObject (ending, JobObjectExtendedLimitInformation, &limits, sizeof (limits));

    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = none;
    startup.hStdOutput = output;
    startup.hStdError = errors;

    PROCESS_INFORMATION started {};

    // Suspended until it is in the job, so that nothing it starts escapes it.
    if (output != INVALID_HANDLE_VALUE && errors != INVALID_HANDLE_VALUE && none != INVALID_HANDLE_VALUE
        && CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT,
                           variables.data(), nullptr, &startup, &started))
    {
        if (ending != nullptr)
            AssignProcessToJobObject (ending, started.hProcess);

        ResumeThread (started.hThread);
        CloseHandle (started.hThread);
        process = reinterpret_cast<std::intptr_t> (started.hProcess);
    }

    for (const auto handle : { output, errors, none })
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle (handle);

    job = reinterpret_cast<std::intptr_t> (ending);
}

ChildProgram::~ChildProgram()
{
    // Nothing to ask of it first: every signal here ends it outright.
    if (sendSignal (killSignal))
        waitForExit (patienceMilliseconds);

    if (process != 0)
        CloseHandle (reinterpret_cast<HANDLE> (process));

    if (job != 0)
        CloseHandle (reinterpret_cast<HANDLE> (job));

    outputFile.deleteFile();
    errorFile.deleteFile();
}

bool ChildProgram::isRunning()
{
    if (process == 0 || exitCode >= 0)
        return false;

    const auto handle = reinterpret_cast<HANDLE> (process);
    DWORD code = 0;

    if (WaitForSingleObject (handle, 0) != WAIT_OBJECT_0 || ! GetExitCodeProcess (handle, &code))
        return true;

    exitCode = (int) code;
    return false;
}

bool ChildProgram::sendSignal (int signal)
{
    return isRunning() && TerminateProcess (reinterpret_cast<HANDLE> (process), (UINT) (128 + signal));
}

} // namespace kr7test
