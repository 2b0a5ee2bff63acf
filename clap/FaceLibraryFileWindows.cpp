// Windows: no face library (the face embeds in X11 windows only), so gui.create
// fails there and the plug-in plays on without a face.
#include "FaceLibraryFile.h"

namespace kr7clap
{
FaceLibraryFile::FaceLibraryFile() = default;
FaceLibraryFile::~FaceLibraryFile() = default;
} // namespace kr7clap
