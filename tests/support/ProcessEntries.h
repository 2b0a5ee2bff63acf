#pragma once

#include <filesystem>
#include <iterator>

#ifdef _WIN32
#include <windows.h>

// after windows.h, whose types it uses
#include <tlhelp32.h>
#endif

namespace kr7test
{
/** How many entries a folder of /proc/self has: the process's open files
    ("/proc/self/fd") or threads ("/proc/self/task"). What a plug-in leaves
    behind shows as a difference between two counts.
*/
inline int countEntries (const char* folder)
{
    return (int) std::distance (std::filesystem::directory_iterator (folder), std::filesystem::directory_iterator());
}

/** How many threads this process has: on Windows, those of this process in a
    snapshot of the system's threads, which has no /proc.
*/
inline int countThreads()
{
#ifdef _WIN32
    const auto snapshot = CreateToolhelp32Snapshot (TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry {};
    entry.dwSize = sizeof (entry);
    int count = 0;

    for (auto more = Thread32First (snapshot, &entry); more; more = Thread32Next (snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;

    CloseHandle (snapshot);
    return count;
#else
    return countEntries ("/proc/self/task");
#endif
}
} // namespace kr7test
