#pragma once

#include <string>

namespace kr7test::library
{
/** A module loaded as a host loads it, its symbols and why it would not load:
    dlopen (RTLD_NOW | RTLD_LOCAL) and dlsym, or on Windows LoadLibrary and
    GetProcAddress (SharedLibrary.cpp).
*/
void* open (const char* path);
void* symbol (void* handle, const char* name);
void close (void* handle);

/** Why the last open or symbol failed. */
std::string lastError();
} // namespace kr7test::library
