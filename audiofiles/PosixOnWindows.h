#pragma once

// The few POSIX calls the file code makes, on Windows (MinGW-w64), whose C
// library has the descriptors but not these: no links to follow, no sockets
// among files, and every descriptor opened in binary mode, never text mode,
// which would turn each byte 10 of a WAV into two.
#if defined(_WIN32)
#include <climits>
#include <cstdlib>
#include <io.h>
#include <sys/stat.h>

#define O_CLOEXEC O_BINARY // nothing is executed here, and every file is bytes
#define S_ISLNK(mode) 0
#define S_ISSOCK(mode) 0
#define lstat stat
#define fsync _commit

inline long readlink (const char*, char*, unsigned long)
{
    return -1;
}

inline char* realpath (const char* name, char* resolved)
{
    return _fullpath (resolved, name, PATH_MAX);
}
#endif
