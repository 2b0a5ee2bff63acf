#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

namespace kr7audiofiles
{
//==============================================================================
/** The kind of file a render writes and how it holds its samples. */
struct AudioEncoding
{
    enum class FileType
    {
        wav,
        flac,
        aiff,
        w64,
        caf,
        opus
    };

    FileType fileType = FileType::wav;
    int bitsPerSample = 32; // 32: floats, in a WAV, W64 or CAF only; 16 or 24: integers
    bool dither = true; // when quantising to integers; without it, rounding

    bool isFloat() const noexcept { return bitsPerSample == 32; }

    /** Ogg Opus: lossy, encoded from the floats, so of no bit depth. */
    bool isLossy() const noexcept { return fileType == FileType::opus; }

    /** "WAV", "FLAC", "AIFF", "W64", "CAF" or "Opus". */
    juce::String getFileTypeName() const;

    /** Whether the file type holds 32-bit floats. */
    bool typeHoldsFloats() const noexcept;

    /** libsndfile's format for it: container and samples. */
    int getSoundFileFormat() const noexcept;

    /** What was written, as the closing line says it: "32-bit float", "24-bit FLAC". */
    juce::String describe() const;
};

/** The file type a file's name stands for, by its extension in any case:
    .wav, .flac, .aif, .aiff, .w64, .caf or .opus.
*/
std::optional<AudioEncoding::FileType> fileTypeForName (const juce::String& fileName);

/** The file type a word names: wav, flac, aiff, w64, caf or opus. */
std::optional<AudioEncoding::FileType> fileTypeForWord (const juce::String& word);

/** What a file type is written with unless told otherwise: a WAV, W64 or CAF
    32-bit float, as hosts bounce, FLAC and AIFF 24-bit integers, which is all
    they hold.
*/
int defaultBitsPerSample (AudioEncoding::FileType);

//==============================================================================
/** Turns float samples into 16- or 24-bit integers, left-justified in 32 bits as
    libsndfile's int writes take them. Samples beyond full scale are
    clipped, and counted.

    Quantising uses TPDF dither: the sum of two uniform random values a step wide,
    which leaves the error as steady hiss rather than distortion that follows the
    signal. Each channel's noise comes from a fixed seed, so the same audio gives
    the same bytes however it is split into writes.
*/
class Quantiser
{
public:
    Quantiser (int numChannels, int bitsPerSample, bool dither);

    void quantise (const juce::AudioBuffer<float>& source, int numFrames, int* const* destination);

    /** Samples so far that lay beyond what the integers hold. */
    juce::int64 getSamplesClipped() const noexcept { return samplesClipped; }

private:
    std::vector<juce::Random> noise;
    const int bitsPerSample;
    const bool dither;
    juce::int64 samplesClipped = 0;
};

} // namespace kr7audiofiles
