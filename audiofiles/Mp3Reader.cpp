// MPEG audio (MP3, and layers I and II) decoded with libmpg123.

#include "SequentialReaders.h"

#include <mpg123.h>

#include <cstdio>
#include <cstring>

namespace kr7audiofiles
{
namespace
{
/** Samples come out as 32-bit floats, in the ints' place as from JUCE's float
    readers; gapless, as the encoder's Info frame says, like mpg123 itself. A
    stream whose Info frame gives its length is held to it; libmpg123 does not
    hunt for the next frame after a broken one, so that damage shows.
*/
class Mp3Reader final : public SequentialReader
{
public:
    explicit Mp3Reader (juce::InputStream* source)
        : SequentialReader (source, "MP3 file")
        , decoder (mpg123_new (nullptr, nullptr))
    {
        if (decoder == nullptr || ! open())
        {
            refuseHeader();
            return;
        }

        checkHeader();
        framesPerRead = (int) (sizeof (decoded) / sizeof (decoded[0])) / juce::jmax (1, (int) numChannels);
    }

    ~Mp3Reader() override
    {
        if (decoder != nullptr)
            mpg123_delete (decoder);
    }

private:
    bool open()
    {
        mpg123_param (decoder, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_NO_RESYNC, 0.0);
        mpg123_format_none (decoder);

        const long* rates = nullptr;
        size_t numRates = 0;
        mpg123_rates (&rates, &numRates);

        for (size_t i = 0; i < numRates; ++i)
            mpg123_format (decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

        long rate = 0;
        int channels = 0, encoding = 0;

        if (mpg123_replace_reader_handle (decoder, readBytes, seek, nullptr) != MPG123_OK || mpg123_open_handle (decoder, this) != MPG123_OK
            || mpg123_getformat (decoder, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32)
            return false;

        sampleRate = (double) rate;
        numChannels = (unsigned int) juce::jmax (0, channels);
        bitsPerSample = 32;
        usesFloatingPointData = true;

        // Exact only from LAME's Info frame, which gives the encoder's delay;
        // without it libmpg123 guesses from the file's size.
        long encoderDelay = -1;
        const auto length = (juce::int64) mpg123_length (decoder);
        lengthKnown = mpg123_getstate (decoder, MPG123_ENC_DELAY, &encoderDelay, nullptr) == MPG123_OK && encoderDelay >= 0 && length >= 0;
        lengthInSamples = lengthKnown ? length : unknownLength;
        return true;
    }

    int readNextFrames (int* const* destChannels, int numDestChannels, int offset, int numFrames) override
    {
        int done = 0;
        const auto channels = (int) numChannels;

        while (done < numFrames && ! damaged && ! ended)
        {
            const auto wanted = juce::jmin (numFrames - done, framesPerRead);
            size_t bytes = 0;
            const auto status = mpg123_read (decoder, decoded, (size_t) (wanted * channels) * sizeof (float), &bytes);
            const auto got = (int) (bytes / sizeof (float)) / channels;

            for (int ch = 0; ch < numDestChannels; ++ch)
                if (destChannels[ch] != nullptr)
                    for (int i = 0; i < got; ++i)
                    {
                        const auto sample = ch < channels ? decoded[i * channels + ch] : 0.0f;
                        std::memcpy (destChannels[ch] + offset + done + i, &sample, sizeof (sample));
                    }

            done += got;
            ended = status == MPG123_DONE;
            damaged = status != MPG123_OK && ! ended;
        }

        return done;
    }

    static mpg123_ssize_t readBytes (void* reader, void* buffer, size_t numBytes)
    {
        const auto wanted = (int) juce::jmin (numBytes, (size_t) std::numeric_limits<int>::max());
        return (mpg123_ssize_t) static_cast<Mp3Reader*> (reader)->input->read (buffer, wanted);
    }

    static off_t seek (void* reader, off_t offset, int whence)
    {
        auto& stream = *static_cast<Mp3Reader*> (reader)->input;
        const auto base = whence == SEEK_CUR ? stream.getPosition() : whence == SEEK_END ? stream.getTotalLength()
                                                                                         : 0;

        if (base < 0 || ! stream.setPosition (base + offset))
            return -1;

        return (off_t) stream.getPosition();
    }

    mpg123_handle* decoder;
    float decoded[8192];
    int framesPerRead = 0;
    bool ended = false;
};
} // namespace

std::unique_ptr<SequentialReader> createMp3Reader (std::unique_ptr<juce::InputStream> stream)
{
    return std::make_unique<Mp3Reader> (stream.release());
}

} // namespace kr7audiofiles
