#pragma once

// The few POSIX calls the file code makes, on Windows (MinGW-w64), whose C
// library has the descriptors but not these: no links to follow, no sockets
// among files, a rename that replaces the file it is given the name of, and
// every descriptor opened in binary mode, never text mode, which would turn
// each byte 10 of a WAV into two.
#if defined(_WIN32)
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <io.h>
#include <sys/stat.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#define O_CLOEXEC O_BINARY // nothing is executed here, and every file is bytes
#define S_ISLNK(mode) 0
#define S_ISSOCK(mode) 0
#define lstat stat
#define fsync _commit

inline long readlink (const char*, char*, unsigned long)
{
    return -1;
}

/** rename as POSIX has it, replacing the file of the new name at once, which
    Windows's C library refuses to.
*/
inline int replacingRename (const char* from, const char* to)
{
    return MoveFileExA (from, to, MOVEFILE_REPLACE_EXISTING) != 0 ? 0 : (errno = EACCES, -1);
}

#define rename replacingRename

inline char* realpath (const char* name, char* resolved)
{
    return _fullpath (resolved, name, PATH_MAX);
}
#endif
