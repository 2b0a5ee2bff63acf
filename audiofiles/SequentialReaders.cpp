#include "SequentialReaders.h"

#include <cstring>

namespace kr7audiofiles
{
namespace
{
/** The first bytes of a stream, read and given back: the stream is left where it was. */
struct Magic
{
    juce::uint8 bytes[4] {};

    bool is (const char* name) const noexcept { return std::memcmp (bytes, name, std::strlen (name)) == 0; }

    /** An MPEG audio frame's sync word, with a layer given. */
    bool isMpegFrame() const noexcept { return bytes[0] == 0xff && (bytes[1] & 0xe0) == 0xe0 && (bytes[1] & 0x06) != 0; }
};

bool peek (juce::InputStream& stream, juce::int64 position, Magic& magic)
{
    const auto start = stream.getPosition();
    const auto found = stream.setPosition (position) && stream.read (magic.bytes, (int) sizeof (magic.bytes)) == (int) sizeof (magic.bytes);
    return stream.setPosition (start) && found;
}

/** Where an ID3v2 tag at the start of the stream ends: ten bytes of header, a
    size in 7-bit bytes, then a footer of ten more if the flags say so.
*/
juce::int64 endOfId3Tag (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    juce::uint8 header[10] {};
    const auto read = stream.read (header, (int) sizeof (header));
    stream.setPosition (start);

    if (read != (int) sizeof (header))
        return start;

    const auto size = (juce::int64) (header[6] & 0x7f) << 21 | (header[7] & 0x7f) << 14 | (header[8] & 0x7f) << 7 | (header[9] & 0x7f);
    const auto hasFooter = (header[5] & 0x10) != 0;
    return start + 10 + size + (hasFooter ? 10 : 0);
}
} // namespace

//==============================================================================
bool SequentialReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                    juce::int64 startSampleInFile, int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, lengthInSamples);

    if (refusal.isNotEmpty())
        return false;

    if (startSampleInFile != framesFound)
    {
        jassertfalse; // front to back only
        return false;
    }

    if (numSamples <= 0)
        return true;

    // Once the audio has ended it stays ended, whatever a decoder still holds
    // buffered beyond the point where it gave up.
    const auto found = ended ? 0 : readNextFrames (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
    framesFound += found;
    ended = found < numSamples;

    for (int ch = 0; ch < numDestChannels; ++ch)
        if (destChannels[ch] != nullptr)
            juce::zeromem (destChannels[ch] + startOffsetInDestBuffer + found, (size_t) (numSamples - found) * sizeof (int));

    return true;
}

void SequentialReader::refuse (const juce::String& reason)
{
    if (refusal.isEmpty())
        refusal = reason;
}

void SequentialReader::refuseEncoding (const juce::String& encoding)
{
    refuse ("is " + describeFormat() + " " + encoding + ", which kr7-host does not read");
}

void SequentialReader::refuseHeader()
{
    refuse ("is " + describeFormat() + " whose header cannot be read");
}

juce::String SequentialReader::describeFormat() const
{
    // "an AIFF file", "an MP3 file", "an Ogg Vorbis file", "a WAV file"
    const auto& name = getFormatName();
    return (juce::String ("AEIOUM").containsChar (name[0]) ? "an " : "a ") + name;
}

void SequentialReader::checkHeader()
{
    if (numChannels == 0 || ! (sampleRate > 0.0))
        refuseHeader();
}

//==============================================================================
juce::String describeFormatsRead()
{
#if KR7_PCM_FORMATS_ONLY
    return "WAV, RF64 or AIFF";
#else
    return "WAV, RF64, AIFF, FLAC, Ogg Vorbis or MP3";
#endif
}

std::unique_ptr<SequentialReader> createSequentialReader (std::unique_ptr<juce::InputStream> stream)
{
    Magic magic;

    if (! peek (*stream, stream->getPosition(), magic))
        return {};

    if (magic.is ("RIFF") || magic.is ("RF64"))
        return createWavReader (std::move (stream));

    if (magic.is ("FORM"))
        return createAiffReader (std::move (stream));

    if (magic.is ("fLaC"))
        return createFlacReader (std::move (stream));

    if (magic.is ("OggS"))
        return createVorbisReader (std::move (stream));

    // An ID3 tag may open a FLAC file (libFLAC skips it) as well as an MP3 one.
    if (magic.is ("ID3"))
    {
        Magic afterTag;

        if (peek (*stream, endOfId3Tag (*stream), afterTag) && afterTag.is ("fLaC"))
            return createFlacReader (std::move (stream));

        return createMp3Reader (std::move (stream));
    }

    if (magic.isMpegFrame())
        return createMp3Reader (std::move (stream));

    return {};
}

} // namespace kr7audiofiles
