#include "AudioFileInput.h"
#include "OggPages.h"
#include "RiffLists.h"
#include "SoundFileStreams.h"
#include "StandardStreams.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace kr7audiofiles
{
namespace
{
/** The sample rates kr7-host renders at: from telephone audio to eight times
    96 kHz. The plug-in would run far beyond them, but a rate outside them in a
    file's header is a damaged header, not audio.
*/
constexpr double lowestSampleRate = 8000.0, highestSampleRate = 768000.0;

/** A format read, as messages name it, by libsndfile's major format and the
    first bytes of the file, which name it even when libsndfile gives up on it.
*/
struct FormatRead
{
    int majorFormat;
    const char* magic;
    const char* name;
    bool headerGivesSize; // of its samples, in bytes: the rest of the file is no guide
};

const FormatRead formatsRead[] {
    { SF_FORMAT_WAV, "RIFF", "WAV", true },
    { SF_FORMAT_RF64, "RF64", "RF64", true },
    { SF_FORMAT_W64, "riff", "W64", false }, // libsndfile sizes W64 and CAF by the file
    { SF_FORMAT_AIFF, "FORM", "AIFF", true },
    { SF_FORMAT_CAF, "caff", "CAF", false },
    { SF_FORMAT_FLAC, "fLaC", "FLAC", false },
    { SF_FORMAT_OGG, "OggS", "Ogg", false }, // Vorbis or Opus, as its stream says
    { SF_FORMAT_MPEG, "ID3", "MP3", false },
};

const FormatRead mpegFrames { SF_FORMAT_MPEG, "", "MP3", false };

/** The open lengths a WAV written into a pipe may give: the size SoX writes,
    and the largest a RIFF chunk can have.
*/
constexpr juce::int64 openDataSizes[] { 0x7ffff000, 0xffffffff };

/** "a WAV file", "an Ogg Vorbis file": what the header or the first bytes say. */
juce::String describeFormat (const char* name)
{
    return juce::String (juce::String ("AEIOUMR").containsChar ((juce::juce_wchar) (unsigned char) name[0]) ? "an " : "a ") + name + " file";
}

juce::String nameOf (const SF_INFO& info)
{
    const auto major = info.format & SF_FORMAT_TYPEMASK;

    if (major == SF_FORMAT_OGG)
        return (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? "Ogg Opus" : "Ogg Vorbis";

    for (const auto& format : formatsRead)
        if (format.majorFormat == major)
            return format.name;

    return "audio";
}

/** The format the stream's first bytes name, or null; libsndfile reads them again. */
const FormatRead* formatByFirstBytes (SoundFileSource& source)
{
    char bytes[4] {};

    if (source.readAt (0, bytes, (int) sizeof (bytes)) != (int) sizeof (bytes))
        return nullptr;

    for (const auto& format : formatsRead)
        if (std::memcmp (bytes, format.magic, std::strlen (format.magic)) == 0)
            return &format;

    // An MPEG audio frame's sync word, with a layer given.
    const auto* unsignedBytes = reinterpret_cast<const juce::uint8*> (bytes);
    return unsignedBytes[0] == 0xff && (unsignedBytes[1] & 0xe0) == 0xe0 && (unsignedBytes[1] & 0x06) != 0 ? &mpegFrames : nullptr;
}

/** What a file is read from the system in at a time. */
constexpr int bytesPerSystemRead = 1 << 18;

/** The most frames asked of libsndfile at once (see AudioFileInput::read()),
    and of a decoder that pads what a pipe lacks, whose read in which the pipe
    runs out is dropped.
*/
constexpr int framesPerDecode = 4096, framesPerPaddedDecode = 64;

/** libsndfile's integers fill 32 bits whatever the width: this scale gives
    the floats it would, to the bit (a 24-bit sample is exact in a float, and
    the scale a power of two).
*/
constexpr float fullScaleInteger = 1.0f / 2147483648.0f;

/** Interleaved frames into the buffer's channels, each sample as given. */
template <typename Sample, typename ToFloat>
void deinterleave (const Sample* frames, int numChannels, int numFrames, juce::AudioBuffer<float>& buffer, int channelsGiven, int start, ToFloat toFloat)
{
    for (int ch = 0; ch < channelsGiven; ++ch)
    {
        auto* destination = buffer.getWritePointer (ch, start);
        const auto* from = frames + ch;

        for (int i = 0; i < numFrames; ++i)
            destination[i] = toFloat (from[(size_t) i * (size_t) numChannels]);
    }
}

juce::String describeFrames (juce::int64 frames, double sampleRate)
{
    return juce::String ((double) frames / sampleRate, 2) + " s";
}

int bytesPerFrame (const SF_INFO& info)
{
    switch (info.format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ALAW:
        case SF_FORMAT_ULAW:
            return info.channels;
        case SF_FORMAT_PCM_16:
            return 2 * info.channels;
        case SF_FORMAT_PCM_24:
            return 3 * info.channels;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4 * info.channels;
        case SF_FORMAT_DOUBLE:
            return 8 * info.channels;
        default:
            return 0;
    }
}

/** Whether a size a header gives the samples is one a writer that does not
    know it leaves: 0 ("until the end", as libsndfile takes it) or an open one.
*/
bool isOpenSize (sf_count_t bytes)
{
    return bytes == 0 || std::find (std::begin (openDataSizes), std::end (openDataSizes), bytes) != std::end (openDataSizes);
}

/** Whether a WAV left its length open, as a writer does that
    does not know it: then the audio runs to the end of the stream.
*/
bool leavesLengthOpen (const SF_INFO& info)
{
    const auto frameBytes = bytesPerFrame (info);

    if (frameBytes == 0)
        return false;

    for (const auto size : openDataSizes)
        if (info.frames == size / frameBytes)
            return true;

    // A header that says nothing (a size of 0, which libsndfile takes as "until the end").
    return info.frames > openDataSizes[1] / frameBytes;
}

/** The size a WAV or AIFF header gives its samples' chunk, as written there,
    or -1.
*/
sf_count_t statedAudioBytes (SNDFILE* file, int majorFormat)
{
    const auto* id = majorFormat == SF_FORMAT_WAV ? "data" : majorFormat == SF_FORMAT_AIFF ? "SSND"
                                                                                           : nullptr;

    if (id == nullptr)
        return -1;

    SF_CHUNK_INFO wanted {};
    std::strncpy (wanted.id, id, sizeof (wanted.id) - 1);
    wanted.id_size = (unsigned) std::strlen (id);
    auto* chunks = sf_get_chunk_iterator (file, &wanted);
    SF_CHUNK_INFO found {};

    if (chunks == nullptr || sf_get_chunk_size (chunks, &found) != SF_ERR_NO_ERROR)
        return -1;

    // An AIFF's samples follow the offset and block size that open its chunk.
    constexpr sf_count_t aiffSamplesAt = 8;
    return majorFormat == SF_FORMAT_AIFF ? std::max<sf_count_t> (0, (sf_count_t) found.datalen - aiffSamplesAt) : (sf_count_t) found.datalen;
}
} // namespace

juce::String describeFormatsRead()
{
    return "WAV, RF64, W64, AIFF, CAF, FLAC, Ogg Vorbis, Ogg Opus or MP3";
}

//==============================================================================
AudioFileInput::AudioFileInput() = default;

AudioFileInput::~AudioFileInput()
{
    if (file != nullptr)
        sf_close (file);
}

juce::Result AudioFileInput::open (const AudioPath& path)
{
    if (! path.has_value())
    {
        if (isatty (STDIN_FILENO) != 0)
            return juce::Result::fail ("standard input is a terminal; \"-\" reads a WAV piped into kr7-host");

        return open (std::make_unique<StandardInputStream>(), "standard input");
    }

    name = path->getFullPathName();

    if (! path->existsAsFile())
        return juce::Result::fail ("no such file: " + name);

    auto stream = std::make_unique<juce::FileInputStream> (*path);

    if (stream->failedToOpen())
        return juce::Result::fail ("cannot read " + name + ": " + describeSystemError (stream->getStatus()));

    // A named pipe or a device reads front to back.
    struct stat kind;
    const auto isRegular = ::stat (name.toRawUTF8(), &kind) == 0 && S_ISREG (kind.st_mode);
    // libsndfile reads a few kilobytes at a time: the buffer keeps the system's reads large.
    auto buffered = std::make_unique<juce::BufferedInputStream> (stream.release(), bytesPerSystemRead, true);
    return open (std::make_unique<SoundFileSource> (std::move (buffered), isRegular), name);
}

juce::Result AudioFileInput::open (std::unique_ptr<juce::InputStream> stream, const juce::String& nameToUse)
{
    const auto canSeek = stream->getTotalLength() >= 0;
    return open (std::make_unique<SoundFileSource> (std::move (stream), canSeek), nameToUse);
}

juce::Result AudioFileInput::open (std::unique_ptr<SoundFileSource> sourceToRead, const juce::String& nameToUse)
{
    name = nameToUse;
    source = std::move (sourceToRead);
    const auto* format = formatByFirstBytes (*source);

    if (format != nullptr && ! listChunksFit (*source))
        return juce::Result::fail (name + " is " + describeFormat (format->name) + " whose header cannot be read");

    SF_INFO info {};
    file = source->open (info);

    if (file == nullptr)
    {
        if (format == nullptr)
            return juce::Result::fail ("cannot read " + name + " as audio (" + describeFormatsRead() + ")");

        // libsndfile's own words are no guide for users ("Unspecified internal error").
        return juce::Result::fail (name + " is " + describeFormat (format->name) + " whose header cannot be read");
    }

    numChannels = info.channels;
    sampleRate = (double) info.samplerate;
    const auto headerGivesSize = format != nullptr && format->headerGivesSize;
    lengthFromLastPage = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG;
    // libsndfile's FLAC reader gives floats by way of its own integers, in a
    // buffer of its own and a pass of its own: its integers take one pass less.
    readsIntegers = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    // A pipe's header is believed, having no length to be checked against;
    // libsndfile's ADPCM and GSM decoders then read each block the stream
    // lacks as silence, to the header's length.
    padsWhatIsMissing = headerGivesSize && ! source->canSeek() && bytesPerFrame (info) == 0;

    if (const auto measured = findLength (info, headerGivesSize); measured.failed())
        return measured;

    if (numChannels <= 0)
        return juce::Result::fail (name + " is " + describeFormat (nameOf (info).toRawUTF8()) + " whose header cannot be read");

    return checkReadable();
}

juce::Result AudioFileInput::findLength (SF_INFO info, bool headerGivesSize)
{
    // libsndfile's largest count: an Ogg stream whose last page, which gives
    // its length, is missing. Some releases give the last whole page's count
    // instead, so a file's own last page decides.
    const auto countMissing = ! headerGivesSize && info.frames == std::numeric_limits<sf_count_t>::max();
    endMissing = countMissing;

    // The last whole page can be preceded by one cut through.
    if (lengthFromLastPage && source->canSeek())
        endMissing = ! ogg::endsOnLastPage (source->readLastBytes (2 * ogg::largestPageBytes));

    const auto stated = headerGivesSize ? statedAudioBytes (file, info.format & SF_FORMAT_TYPEMASK) : -1;
    // An RF64's sizes are not in its chunk list: libsndfile's count tells.
    const auto lengthOpen = headerGivesSize && (stated >= 0 ? isOpenSize (stated) : leavesLengthOpen (info));

    // A file is sized by itself, so that no header sends libsndfile beyond it;
    // the size its header gives the samples says whether it is whole.
    if (headerGivesSize && source->canSeek())
    {
        const auto there = source->getTotalLength() - source->getSamplesStart();
        cutShort = ! lengthOpen && stated > there;

        // Samples stated of which libsndfile finds none, nor where they start.
        if (stated > 0 && info.frames == 0 && (there < 0 || ! cutShort))
            return juce::Result::fail (name + " is " + describeFormat (nameOf (info).toRawUTF8()) + " whose header cannot be read");

        if (cutShort)
        {
            framesThere = (juce::int64) info.frames;
            const auto frameBytes = bytesPerFrame (info);
            // A coded block's frames are not told by its bytes: the length is then not known.
            info.frames = frameBytes > 0 ? stated / frameBytes : std::numeric_limits<sf_count_t>::max();
            endMissing = frameBytes == 0;
        }
    }

    length = lengthOpen || countMissing || endMissing ? -1 : (juce::int64) info.frames;
    return juce::Result::ok();
}

juce::Result AudioFileInput::checkReadable()
{
    if (! (sampleRate >= lowestSampleRate && sampleRate <= highestSampleRate))
        return juce::Result::fail (name + " declares a sample rate of " + juce::String::formatted ("%.0f", sampleRate) + " Hz; kr7-host renders at "
                                   + juce::String (lowestSampleRate, 0) + " to " + juce::String (highestSampleRate, 0) + " Hz");

    return juce::Result::ok();
}

int AudioFileInput::getNumChannels() const
{
    return numChannels;
}

double AudioFileInput::getSampleRate() const
{
    return sampleRate;
}

juce::int64 AudioFileInput::getLengthInFrames() const
{
    return length;
}

int AudioFileInput::read (juce::AudioBuffer<float>& buffer, int start, int numFrames)
{
    const auto end = cutShort ? framesThere : length;
    const auto wanted = end < 0 ? numFrames : (int) std::min ((juce::int64) numFrames, end - position);

    // All the frames there are read of a file shorter than its header says.
    if (cutShort && position == framesThere && ! ended)
    {
        ended = true;
        status = checkEnd();
    }

    if (status.failed() || ended || wanted <= 0)
        return 0;

    // A decoder that fails drops what it decoded of that read: small reads
    // keep the rest, and need only a small buffer to interleave in.
    const auto samplesPerDecode = (size_t) framesPerDecode * (size_t) numChannels;

    if (readsIntegers && interleavedIntegers == nullptr)
        interleavedIntegers.malloc (samplesPerDecode);
    else if (! readsIntegers && interleaved == nullptr)
        interleaved.malloc (samplesPerDecode);

    const auto channelsGiven = std::min (numChannels, buffer.getNumChannels());
    int found = 0;

    while (found < wanted)
    {
        const auto asked = std::min (padsWhatIsMissing ? framesPerPaddedDecode : framesPerDecode, wanted - found);
        const auto got = std::max ((int) (readsIntegers ? sf_readf_int (file, interleavedIntegers, asked) : sf_readf_float (file, interleaved, asked)), 0);

        // What was decoded of a block a pipe ran out in is no longer the
        // stream's: the read is dropped and the audio ends before it.
        if (padsWhatIsMissing && source->hasRunOut())
            break;

        if (readsIntegers)
            deinterleave (interleavedIntegers.get(), numChannels, got, buffer, channelsGiven, start + found, [] (int sample) { return (float) sample * fullScaleInteger; });
        else
            deinterleave (interleaved.get(), numChannels, got, buffer, channelsGiven, start + found, [] (float sample) { return sample; });

        found += got;

        if (got < asked)
            break;
    }

    position += found;

    // Once the audio has ended it stays ended, whatever a decoder still holds;
    // it ends with the frames there if the header promised more.
    ended = found < wanted || (cutShort && position == framesThere);

    if (ended)
        status = checkEnd();

    return found;
}

juce::Result AudioFileInput::checkEnd() const
{
    const auto decodingFailed = sf_error (file) != SF_ERR_NO_ERROR;

    // Without its length, a stream ends where it ends, unless it is known to
    // end early (an Ogg stream without its last page, a file shorter than
    // its header says).
    if (length < 0)
        return endMissing ? juce::Result::fail (name + " is cut short: its audio ends after " + describeFrames (position, sampleRate) + " ("
                                                + juce::String (position) + " frames)")
                          : juce::Result::ok();

    // A decoder that fails or stops with the file not yet read to its end met
    // damage; one that had the whole file, or found no fault, ran out of it,
    // unless the file is whole by its own last page (Ogg).
    const auto damaged = ! cutShort && (decodingFailed ? ! source->isExhausted() : (lengthFromLastPage || ! source->isExhausted()));

    if (damaged)
        return juce::Result::fail (name + " is damaged: its audio cannot be decoded after " + describeFrames (position, sampleRate) + " ("
                                   + juce::String (position) + " frames)");

    return juce::Result::fail (name + " is cut short: its audio ends after " + describeFrames (position, sampleRate) + " of "
                               + describeFrames (length, sampleRate) + " (" + juce::String (position) + " of " + juce::String (length) + " frames)");
}

//==============================================================================
juce::Result readAudioFile (const juce::File& file, AudioFileContents& contents)
{
    AudioFileInput input;

    if (const auto opened = input.open (file); opened.failed())
        return opened;

    const auto length = input.getLengthInFrames();

    if (length < 0 || length > std::numeric_limits<int>::max())
        return juce::Result::fail (input.getName() + (length < 0 ? " does not give its length" : " is too long"));

    contents.samples.setSize (input.getNumChannels(), (int) length);
    contents.sampleRate = input.getSampleRate();
    input.read (contents.samples, 0, (int) length);
    return input.getStatus();
}

} // namespace kr7audiofiles
