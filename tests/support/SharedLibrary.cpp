/*
 * Wraps the platform's module loader behind void* handles, so callers need no system header.
 */
#include "SharedLibrary.h"

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace kr7test::library
{
#if defined(_WIN32)
void* open (const char* path)
{
    return static_cast<void*> (LoadLibraryA (path));
}

void* symbol (void* handle, const char* name)
{
    // A function's address as data, as dlsym gives it
    return reinterpret_cast<void*> (reinterpret_cast<std::uintptr_t> (GetProcAddress (static_cast<HMODULE> (handle), name)));
}

void close (void* handle)
{
    FreeLibrary (static_cast<HMODULE> (handle));
}

std::string lastError()
{
    // Later Windows calls on this thread may overwrite the code, so ask straight after the
    // failure.
    return "Windows error " + std::to_string (GetLastError());
}
#else
void* open (const char* path)
{
    // RTLD_NOW makes an unresolved symbol fail here, not at its first call.
    return dlopen (path, RTLD_NOW | RTLD_LOCAL);
}

void* symbol (void* handle, const char* name)
{
    return dlsym (handle, name);
}

void close (void* handle)
{
    dlclose (handle);
}

std::string lastError()
{
    const auto* error = dlerror();
    // Reading the error clears it: a second call gets null, which std::string cannot take.
    return error != nullptr ? error : "no error";
}
#endif
} // namespace kr7test::library
