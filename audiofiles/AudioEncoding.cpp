#include "AudioEncoding.h"

#include <cmath>

#include <sndfile.h>

namespace kr7audiofiles
{
namespace
{
constexpr juce::int64 ditherSeed = 0x6b7237; // any fixed value: the same command, the same bytes

/** A triangular random value from -1 to 1 step, 0 the likeliest: two uniform
    values summed. Built from Random's integers, which JUCE computes the same way
    in every release.
*/
double triangularNoise (juce::Random& random)
{
    constexpr auto perStep = 1.0 / 4294967296.0;
    const auto first = (double) (juce::uint32) random.nextInt();
    const auto second = (double) (juce::uint32) random.nextInt();
    return (first + second) * perStep - 1.0;
}

/** Each file type written: its name (also its word for --type and its
    extension), libsndfile's container, and whether it holds floats.
*/
struct FileTypeWritten
{
    AudioEncoding::FileType type;
    const char* name;
    int container;
    bool holdsFloats;
};

constexpr FileTypeWritten fileTypesWritten[] {
    { AudioEncoding::FileType::wav, "WAV", SF_FORMAT_WAV, true },
    { AudioEncoding::FileType::flac, "FLAC", SF_FORMAT_FLAC, false },
    { AudioEncoding::FileType::aiff, "AIFF", SF_FORMAT_AIFF, false },
    { AudioEncoding::FileType::w64, "W64", SF_FORMAT_W64, true },
    { AudioEncoding::FileType::caf, "CAF", SF_FORMAT_CAF, true },
    { AudioEncoding::FileType::opus, "Opus", SF_FORMAT_OGG, true },
};

const FileTypeWritten& written (AudioEncoding::FileType type)
{
    for (const auto& entry : fileTypesWritten)
        if (entry.type == type)
            return entry;

    return fileTypesWritten[0];
}
} // namespace

//==============================================================================
juce::String AudioEncoding::getFileTypeName() const
{
    return written (fileType).name;
}

bool AudioEncoding::typeHoldsFloats() const noexcept
{
    return written (fileType).holdsFloats;
}

int AudioEncoding::getSoundFileFormat() const noexcept
{
    if (isLossy())
        return written (fileType).container | SF_FORMAT_OPUS;

    const auto samples = isFloat() ? SF_FORMAT_FLOAT : bitsPerSample == 16 ? SF_FORMAT_PCM_16
                                                                           : SF_FORMAT_PCM_24;
    return written (fileType).container | samples;
}

juce::String AudioEncoding::describe() const
{
    // A 32-bit float WAV is what kr7-host has always written: its line stays as it was.
    if (isLossy())
        return "Ogg Opus";

    if (isFloat())
        return fileType == FileType::wav ? juce::String ("32-bit float") : "32-bit float " + getFileTypeName();

    return juce::String (bitsPerSample) + "-bit " + getFileTypeName();
}

std::optional<AudioEncoding::FileType> fileTypeForName (const juce::String& fileName)
{
    if (! fileName.containsChar ('.'))
        return std::nullopt;

    const auto extension = fileName.fromLastOccurrenceOf (".", false, false);
    return extension.equalsIgnoreCase ("aif") ? AudioEncoding::FileType::aiff : fileTypeForWord (extension);
}

std::optional<AudioEncoding::FileType> fileTypeForWord (const juce::String& word)
{
    for (const auto& entry : fileTypesWritten)
        if (word.equalsIgnoreCase (entry.name))
            return entry.type;

    return std::nullopt;
}

int defaultBitsPerSample (AudioEncoding::FileType type)
{
    return written (type).holdsFloats ? 32 : 24;
}

//==============================================================================
Quantiser::Quantiser (int numChannels, int bits, bool ditherToUse)
    : bitsPerSample (bits)
    , dither (ditherToUse)
{
    for (int ch = 0; ch < numChannels; ++ch)
        noise.emplace_back (ditherSeed + ch);
}

void Quantiser::quantise (const juce::AudioBuffer<float>& source, int numFrames, int* const* destination)
{
    const auto fullScale = std::ldexp (1.0, bitsPerSample - 1);
    const auto largest = fullScale - 1.0, smallest = -fullScale;
    const auto toLeftJustified = std::ldexp (1.0, 32 - bitsPerSample);

    for (int ch = 0; ch < source.getNumChannels(); ++ch)
    {
        const auto* samples = source.getReadPointer (ch);
        auto* integers = destination[ch];

        for (int i = 0; i < numFrames; ++i)
        {
            const auto exact = (double) samples[i] * fullScale;
            const auto rounded = std::round (exact);

            // Clipping is the signal's: dither that tips a sample at full scale
            // a step over is limited without being counted.
            if (rounded > largest || rounded < smallest)
                ++samplesClipped;

            auto value = dither ? std::round (exact + triangularNoise (noise[(size_t) ch])) : rounded;

            if (std::isnan (value))
                value = 0.0;

            integers[i] = (int) (juce::jlimit (smallest, largest, value) * toLeftJustified);
        }
    }
}

} // namespace kr7audiofiles
