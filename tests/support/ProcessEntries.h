#pragma once

#include <filesystem>
#include <iterator>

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

/** How many threads this process has. */
inline int countThreads()
{
    return countEntries ("/proc/self/task");
}
} // namespace kr7test
