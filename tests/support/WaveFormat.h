#pragma once

#include <juce_core/juce_core.h>

namespace kr7audiofiles::wave
{
/** The format tags of a WAV "fmt " chunk that kr7-host meets. */
enum FormatTag : juce::uint16
{
    pcm = 0x0001,
    adpcm = 0x0002,
    ieeeFloat = 0x0003,
    aLaw = 0x0006,
    muLaw = 0x0007,
    imaAdpcm = 0x0011,
    gsm610 = 0x0031,
    mpeg = 0x0050,
    mpegLayer3 = 0x0055,
    extensible = 0xfffe // the real format is the first two bytes of the GUID in the extension
};

/** The bytes of WAVE_FORMAT_EXTENSIBLE's sub-format GUID after its first four,
    which hold the format tag: the same for every tag.
*/
constexpr juce::uint8 extensibleGuidTail[] { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

/** The data size SoX gives a WAV whose length it cannot know (one it writes
    into a pipe), which SoX and kr7-host read as "until the stream ends".
*/
constexpr juce::uint32 soxOpenLength = 0x7ffff000;

/** The data size of a RIFF WAV or of an RF64 data chunk whose writer left it to
    the ds64 chunk or could not know it.
*/
constexpr juce::uint32 largestChunkSize = 0xffffffff;

} // namespace kr7audiofiles::wave
