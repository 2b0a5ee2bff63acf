#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

namespace kr7audiofiles
{
//==============================================================================
/** While it lives, what the decoders beneath libsndfile print to C's stderr
    goes nowhere: libmpg123, made by libsndfile with its defaults, notes each
    damaged MP3 frame there, beside kr7-host's one-line message about the file.

    glibc lets a program point stderr at another stream. Standard error's
    descriptor stays as it was, and so does std::cerr, which kr7-host writes
    its messages to and which the C++ runtime tied to the stream it had at
    start; the sanitizers write to the descriptor. Made before any thread that
    reads audio starts, and gone after they end.
*/
#ifdef _WIN32
// The Windows build's libmpg123 is built without its messages
// (scripts/mingw-libraries.sh), and MinGW's stderr is no variable to point
// elsewhere: nothing to silence.
class DecoderNotesSilenced
{
public:
    // User-provided, as the Linux one's, so that a scope holding one reads as used.
    DecoderNotesSilenced() {}

    JUCE_DECLARE_NON_COPYABLE (DecoderNotesSilenced)
};
#else
class DecoderNotesSilenced
{
public:
    DecoderNotesSilenced()
        : original (stderr)
        , nowhere (std::fopen ("/dev/null", "w"))
    {
        if (nowhere != nullptr)
            stderr = nowhere;
    }

    ~DecoderNotesSilenced()
    {
        if (nowhere == nullptr)
            return;

        stderr = original;
        std::fclose (nowhere);
    }

private:
    std::FILE* const original;
    std::FILE* const nowhere;

    JUCE_DECLARE_NON_COPYABLE (DecoderNotesSilenced)
};
#endif

} // namespace kr7audiofiles
