#include "FaceLibraryFile.h"

#include <dlfcn.h>
#include <string>

namespace kr7clap
{
namespace
{
/** The face's library (its file's name from the build), in the folder this module was loaded from. */
constexpr auto faceLibraryName = KR7_CLAP_FACE_LIBRARY;

std::string faceLibraryPath()
{
    Dl_info info {};

    if (dladdr (reinterpret_cast<const void*> (&faceLibraryPath), &info) == 0 || info.dli_fname == nullptr)
        return faceLibraryName;

    const std::string module (info.dli_fname);
    const auto slash = module.rfind ('/');
    return slash == std::string::npos ? faceLibraryName : module.substr (0, slash + 1) + faceLibraryName;
}
} // namespace

FaceLibraryFile::FaceLibraryFile()
    // Kept mapped once loaded (RTLD_NODELETE): JUCE's statics are not made to
    // be unloaded and loaded again in one process.
    : handle (dlopen (faceLibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE))
{
    const auto getter = handle != nullptr ? reinterpret_cast<Kr7FaceLibraryGetter> (dlsym (handle, faceLibrarySymbol)) : nullptr;
    library = getter != nullptr ? getter() : nullptr;
}

FaceLibraryFile::~FaceLibraryFile()
{
    if (handle != nullptr)
        dlclose (handle);
}
} // namespace kr7clap
