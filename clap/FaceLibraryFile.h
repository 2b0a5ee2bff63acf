#pragma once

#include "FaceInterface.h"

namespace kr7clap
{
//==============================================================================
/** The face's library, opened from the folder this module was loaded from for
    as long as this lives, and the functions it gives; none where it is missing
    or the build has no face (Windows: the face embeds in X11 windows only).
*/
class FaceLibraryFile
{
public:
    FaceLibraryFile();
    ~FaceLibraryFile();

    FaceLibraryFile (const FaceLibraryFile&) = delete;
    FaceLibraryFile& operator= (const FaceLibraryFile&) = delete;

    /** The library's functions, or null. */
    const Kr7FaceLibrary* functions() const noexcept { return library; }

private:
    void* handle = nullptr;
    const Kr7FaceLibrary* library = nullptr;
};
} // namespace kr7clap
