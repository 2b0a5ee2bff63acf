#include "AudioFileOutput.h"
#include "SoundFileStreams.h"
#include "StandardStreams.h"

#include <algorithm>

#include <unistd.h>

namespace kr7audiofiles
{
namespace
{
/** The data size given a stream whose length is not known, as SoX gives one it
    writes into a pipe: SoX and kr7-host read it as "until the stream ends".
*/
constexpr sf_count_t openDataSize = 0x7ffff000;

/** libsndfile's FLAC compression level, from 0 to 1: FLAC's level 0, the
    fastest, as kr7-host has always written FLAC (a chorus's noise-like output
    gains little from the higher levels, which take longer).
*/
constexpr double flacCompressionLevel = 0.0;

/** The most audio a RIFF WAV holds, with room for its header: more needs RF64. */
constexpr sf_count_t largestRiffData = 0xffffffffLL - 1024;

/** libsndfile's format for the file: a WAV known to need more than RIFF's
    4 GiB is written as RF64 from the start.
*/
int soundFileFormat (const AudioEncoding& encoding, int numChannels, juce::int64 lengthInFrames)
{
    const auto format = encoding.getSoundFileFormat();
    const auto dataSize = (sf_count_t) lengthInFrames * numChannels * (encoding.bitsPerSample / 8);

    if (encoding.fileType != AudioEncoding::FileType::wav || dataSize <= largestRiffData)
        return format;

    return (format & ~SF_FORMAT_TYPEMASK) | SF_FORMAT_RF64;
}

/** The most frames handed to libsndfile at once: they are interleaved first,
    in a buffer that this keeps small.
*/
constexpr int framesPerEncode = 4096;

/** Interleaves the channels a piece at a time into scratch (framesPerEncode
    frames) and hands each piece to libsndfile; false once it takes less.
*/
template <typename Sample, typename Write>
bool writeInterleaved (const Sample* const* channels, int numChannels, int numFrames, Sample* scratch, Write&& write)
{
    for (int done = 0; done < numFrames; done += framesPerEncode)
    {
        const auto piece = std::min (framesPerEncode, numFrames - done);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < piece; ++i)
                scratch[(size_t) i * (size_t) numChannels + (size_t) ch] = channels[ch][done + i];

        if (write (scratch, (sf_count_t) piece) != piece)
            return false;
    }

    return true;
}
} // namespace

//==============================================================================
AudioFileOutput::AudioFileOutput() = default;

AudioFileOutput::~AudioFileOutput()
{
    // Uncommitted, the output says nothing more: no header after a failed render.
    if (soundFile != nullptr)
    {
        sink->dropTheRest();
        sf_close (soundFile);
    }
}

juce::Result AudioFileOutput::open (const AudioPath& path, int numChannels, double sampleRate, juce::int64 lengthInFrames,
                                    const AudioEncoding& encoding, UnfinishedFiles* unfinishedFiles)
{
    if (! path.has_value())
    {
        name = "standard output";

        if (isatty (STDOUT_FILENO) != 0)
            return juce::Result::fail ("standard output is a terminal; \"-\" writes a WAV into a pipe or a redirected file");

        standardOutput = std::make_unique<DescriptorOutputStream> (STDOUT_FILENO, false);
    }
    else
    {
        name = path->getFullPathName();
        file = std::make_unique<OutputFile> (*path, unfinishedFiles);

        if (const auto opened = file->open(); opened.failed())
            return opened;
    }

    destination = file != nullptr ? &file->getStream() : standardOutput.get();
    sink = std::make_unique<SoundFileSink> (*destination);

    SF_INFO info {};
    info.samplerate = juce::roundToInt (sampleRate);
    info.channels = numChannels;
    info.format = soundFileFormat (encoding, numChannels, lengthInFrames);
    soundFile = sink->open (info);

    if (soundFile == nullptr && destination->getError() != 0)
        return failure();

    if (soundFile == nullptr)
        return juce::Result::fail ("cannot write " + name + " as " + encoding.describe() + " at " + juce::String (sampleRate, 0) + " Hz");

    if (const auto started = startHeader (encoding, numChannels, lengthInFrames); started.failed())
        return started;

    if (! encoding.isFloat())
    {
        quantiser = std::make_unique<Quantiser> (numChannels, encoding.bitsPerSample, encoding.dither);
        quantisedChannels.calloc ((size_t) numChannels);
    }

    return juce::Result::ok();
}

juce::Result AudioFileOutput::startHeader (const AudioEncoding& encoding, int numChannels, juce::int64 lengthInFrames)
{
    // A header is the same for a file and a pipe: no PEAK chunk, whose peaks a
    // pipe's header would have to give before the audio.
    sf_command (soundFile, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

    if (encoding.fileType == AudioEncoding::FileType::flac)
    {
        auto level = flacCompressionLevel;
        sf_command (soundFile, SFC_SET_COMPRESSION_LEVEL, &level, sizeof (level));
    }

    isWav = encoding.fileType == AudioEncoding::FileType::wav;

    if (isWav)
    {
        sink->completeFormatChunks();
        sf_command (soundFile, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    }

    sink->endHere();

    if (sink->canSeek())
        return juce::Result::ok();

    // Into a pipe, the header goes out once, with the length expected: the one
    // the render knows, or an open one (see sendHeader()).
    const auto bytesPerFrame = numChannels * (encoding.bitsPerSample / 8);
    expectedDataSize = lengthInFrames < 0 ? openDataSize : (sf_count_t) lengthInFrames * bytesPerFrame;
    expectedFrames = expectedDataSize / bytesPerFrame;
    sink->expectLength (sink->getPosition() + expectedDataSize);
    headerPending = true;
    return juce::Result::ok();
}

bool AudioFileOutput::sendHeader()
{
    // With the first samples, libsndfile has written its last header before
    // the one on closing, which a pipe cannot take: this one, written after
    // them, takes its lengths from the length expected. FLAC's stream header
    // leaves the length open itself.
    headerPending = false;
    sf_command (soundFile, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_FALSE);

    if (framesWritten == 0)
        sf_command (soundFile, SFC_UPDATE_HEADER_NOW, nullptr, 0);

    if (isWav)
        sink->setWavLengths ((juce::uint32) std::min<sf_count_t> (expectedDataSize, 0xffffffff),
                             (juce::uint32) std::min<sf_count_t> (expectedFrames, 0xffffffff));

    return sink->release();
}

juce::Result AudioFileOutput::write (const juce::AudioBuffer<float>& buffer, int numFrames)
{
    const auto numChannels = buffer.getNumChannels();

    if (interleavedFloats == nullptr)
    {
        interleavedFloats.malloc ((size_t) framesPerEncode * (size_t) numChannels);
        interleavedIntegers.malloc ((size_t) framesPerEncode * (size_t) numChannels);
    }

    if (quantiser != nullptr && numFrames > capacity)
    {
        quantised.malloc ((size_t) numFrames * (size_t) numChannels);

        for (int ch = 0; ch < numChannels; ++ch)
            quantisedChannels[ch] = quantised + (size_t) ch * (size_t) numFrames;

        capacity = numFrames;
    }

    if (headerPending)
        sf_command (soundFile, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);

    const auto written = quantiser == nullptr ? writeFloats (buffer, numFrames) : writeQuantised (buffer, numFrames);

    if (! written)
        return failure();

    framesWritten += numFrames;

    if (headerPending && ! sendHeader())
        return failure();

    return juce::Result::ok();
}

bool AudioFileOutput::writeFloats (const juce::AudioBuffer<float>& buffer, int numFrames)
{
    return writeInterleaved (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), numFrames, interleavedFloats.get(),
                             [this] (const float* samples, sf_count_t frames) { return sf_writef_float (soundFile, samples, frames); });
}

bool AudioFileOutput::writeQuantised (const juce::AudioBuffer<float>& buffer, int numFrames)
{
    quantiser->quantise (buffer, numFrames, quantisedChannels);
    return writeInterleaved (const_cast<const int* const*> (quantisedChannels.get()), buffer.getNumChannels(), numFrames, interleavedIntegers.get(),
                             [this] (const int* samples, sf_count_t frames) { return sf_writef_int (soundFile, samples, frames); });
}

juce::Result AudioFileOutput::commit()
{
    // Closing completes the header, and may fail doing so; into a pipe, the
    // header goes out now if no samples took it.
    const auto released = ! headerPending || sendHeader();
    const auto closed = sf_close (soundFile);
    soundFile = nullptr;
    sink->flush();

    if (! released || destination->getError() != 0 || (closed != SF_ERR_NO_ERROR && sink->canSeek()))
        return failure();

    if (file == nullptr)
        return juce::Result::ok();

    return file->commit();
}

juce::Result AudioFileOutput::failure() const
{
    return writeFailure (name, destination->getError());
}

//==============================================================================
juce::Result writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, UnfinishedFiles* unfinishedFiles)
{
    AudioFileOutput output;

    if (const auto opened = output.open (file, samples.getNumChannels(), sampleRate, samples.getNumSamples(), {}, unfinishedFiles); opened.failed())
        return opened;

    if (const auto written = output.write (samples, samples.getNumSamples()); written.failed())
        return written;

    return output.commit();
}

} // namespace kr7audiofiles
