// How kr7-host's renders move audio a stretch at a time: files read with the
// same samples as JUCE's own readers give, whatever the format; the headers
// that pipes carry; reading ahead and writing behind on threads of their own,
// with each writer on the writing thread. An executable of its own, which the
// thread-sanitizer build runs too.

#include "HostedBundleTesting.h"
#include "audiofiles/ThreadedStreams.h"

#include <csignal>
#include <cstdio>

#if ! defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace kr7test;

namespace
{
struct FormatCase
{
    const char* extension;
    int bitsPerSample;
    int numChannels;
};

void PrintTo (const FormatCase& test, std::ostream* out)
{
    *out << test.extension << ", " << test.bitsPerSample << " bits, " << test.numChannels << " channels";
}

class ReadsAsJuceDoes : public ::testing::TestWithParam<FormatCase>
{
};
} // namespace

//==============================================================================
TEST_P (ReadsAsJuceDoes, BitForBit)
{
    const auto [extension, bits, channels] = GetParam();
    const TemporaryFolder files;
    const auto file = files / (juce::String ("in") + extension);

    // Longer than the reader's stretches, and not a whole number of them.
    writeTestAudio (file, noiseBuffer (channels, 70001, 7), 44100.0, bits);

    kr7audiofiles::AudioFileContents contents;
    ASSERT_TRUE (kr7audiofiles::readAudioFile (file, contents).wasOk());
    EXPECT_EQ (contents.sampleRate, 44100.0);
    EXPECT_TRUE (sameAudio (contents.samples, readWithJuce (file)));
}

// WAV in each width JUCE writes (32: float), and with more than two channels in
// WAVE_FORMAT_EXTENSIBLE; AIFF and FLAC in the common widths.
INSTANTIATE_TEST_SUITE_P (Formats,
                          ReadsAsJuceDoes,
                          ::testing::Values (FormatCase { ".wav", 8, 1 }, FormatCase { ".wav", 16, 2 }, FormatCase { ".wav", 24, 2 },
                                             FormatCase { ".wav", 32, 1 }, FormatCase { ".wav", 24, 6 }, FormatCase { ".aiff", 16, 1 },
                                             FormatCase { ".aiff", 24, 2 }, FormatCase { ".flac", 16, 2 }, FormatCase { ".flac", 24, 1 }),
                          [] (const auto& test) {
                              return juce::String (test.param.extension + 1).toUpperCase().toStdString() + std::to_string (test.param.bitsPerSample)
                                     + "Bit" + std::to_string (test.param.numChannels) + "Channels";
                          });

//==============================================================================
TEST (AudioFileInput, AHeaderThatLeavesTheLengthOpenReadsToTheEnd)
{
    const TemporaryFolder files;
    const auto audio = noiseBuffer (2, 30000, 17);
    writeTestWav (files / "known.wav", audio, 48000.0);

    // SoX's placeholder for a pipe, and the largest size, which other tools write.
    for (const auto openSize : { kr7audiofiles::wave::soxOpenLength, kr7audiofiles::wave::largestChunkSize })
    {
        SCOPED_TRACE (openSize);
        const auto file = files / "open.wav";
        copyWithDataSize (files / "known.wav", file, openSize);

        kr7audiofiles::AudioFileInput input;
        ASSERT_TRUE (input.open (file).wasOk());
        EXPECT_EQ (input.getLengthInFrames(), -1);

        juce::AudioBuffer<float> read (2, 40000);
        EXPECT_EQ (input.read (read, 0, 40000), 30000);
        EXPECT_TRUE (input.getStatus().wasOk());

        read.setSize (2, 30000, true);
        EXPECT_TRUE (sameAudio (read, audio));
    }
}

TEST (AudioFileInput, ReadsRF64)
{
    // RF64 is the WAV form for more than 4 GiB of samples: its sizes are in a
    // ds64 chunk. This one is made from JUCE's plain WAV: RIFF and WAVE, a
    // 52-byte JUNK chunk, the format chunk at 72, the samples at 104.
    const TemporaryFolder files;
    const auto audio = noiseBuffer (2, 5000, 29);
    writeTestWav (files / "plain.wav", audio, 48000.0);

    juce::MemoryBlock plain;
    ASSERT_TRUE ((files / "plain.wav").loadFileAsData (plain));
    const auto dataSize = (size_t) audio.getNumSamples() * 8;

    juce::MemoryOutputStream rf64;
    rf64.write ("RF64", 4);
    rf64.writeInt (-1);
    rf64.write ("WAVE", 4);
    rf64.write ("ds64", 4);
    rf64.writeInt (28);
    rf64.writeInt64 ((juce::int64) dataSize + 72); // the RF64 size
    rf64.writeInt64 ((juce::int64) dataSize);
    rf64.writeInt64 (audio.getNumSamples());
    rf64.writeInt (0); // no table
    rf64.write (juce::addBytesToPointer (plain.getData(), 72), 24);
    rf64.write ("data", 4);
    rf64.writeInt (-1);
    rf64.write (juce::addBytesToPointer (plain.getData(), 104), dataSize);
    ASSERT_TRUE ((files / "big.wav").replaceWithData (rf64.getData(), rf64.getDataSize()));

    kr7audiofiles::AudioFileContents contents;
    ASSERT_TRUE (kr7audiofiles::readAudioFile (files / "big.wav", contents).wasOk());
    EXPECT_TRUE (sameAudio (contents.samples, audio));
    EXPECT_TRUE (sameAudio (readWithJuce (files / "big.wav"), audio));
}

TEST (AudioFileOutput, AHeaderWrittenBeforeTheLengthWasKnownIsCorrectedInAFile)
{
    const TemporaryFolder files;
    const auto audio = noiseBuffer (1, 20000, 19);

    kr7audiofiles::AudioFileOutput output;
    ASSERT_TRUE (output.open (files / "out.wav", 1, 44100.0, -1).wasOk());
    ASSERT_TRUE (output.write (audio, 12000).wasOk());

    juce::AudioBuffer<float> rest (1, 8000);
    rest.copyFrom (0, 0, audio, 0, 12000, 8000);
    ASSERT_TRUE (output.write (rest, 8000).wasOk());

    EXPECT_FALSE ((files / "out.wav").exists()); // not before commit()
    ASSERT_TRUE (output.commit().wasOk());

    EXPECT_TRUE (sameAudio (readWithJuce (files / "out.wav"), audio));
}

TEST (AudioFileOutput, DitheredAudioIsTheSameBytesHoweverItIsSplitIntoWrites)
{
    const TemporaryFolder files;
    const auto audio = noiseBuffer (2, 30000, 29);

    const auto writeInPieces = [&audio] (const juce::File& file, const kr7audiofiles::AudioEncoding& encoding, std::vector<int> pieces) {
        kr7audiofiles::AudioFileOutput output;
        ASSERT_TRUE (output.open (file, 2, 48000.0, -1, encoding).wasOk());

        for (int start = 0, piece = 0; start < audio.getNumSamples(); ++piece)
        {
            const auto numFrames = std::min (pieces[(size_t) piece % pieces.size()], audio.getNumSamples() - start);
            juce::AudioBuffer<float> part (2, numFrames);

            for (int ch = 0; ch < 2; ++ch)
                part.copyFrom (ch, 0, audio, ch, start, numFrames);

            ASSERT_TRUE (output.write (part, numFrames).wasOk());
            start += numFrames;
        }

        ASSERT_TRUE (output.commit().wasOk());
    };

    using FileType = kr7audiofiles::AudioEncoding::FileType;

    for (const auto& encoding : { kr7audiofiles::AudioEncoding { FileType::wav, 16, true }, kr7audiofiles::AudioEncoding { FileType::flac, 24, true } })
    {
        SCOPED_TRACE (encoding.describe().toStdString());
        writeInPieces (files / "whole", encoding, { audio.getNumSamples() });
        writeInPieces (files / "pieces", encoding, { 1000, 7, 12000, 1 });
        EXPECT_TRUE ((files / "whole").hasIdenticalContentTo (files / "pieces"));
    }
}

//==============================================================================
namespace
{
/** Frame n holds n in the left channel and -n in the right. */
float frameValue (int channel, juce::int64 frame)
{
    return channel == 0 ? (float) frame : -(float) frame;
}

/** numFrames frames of frameValue(), after which it reports the audio cut short. */
class CountingInput final : public kr7audiofiles::AudioInput
{
public:
    explicit CountingInput (int framesToGive)
        : numFrames (framesToGive)
    {
    }

    int getNumChannels() const override { return 2; }
    double getSampleRate() const override { return 48000.0; }
    juce::int64 getLengthInFrames() const override { return numFrames + 1; }

    int read (juce::AudioBuffer<float>& buffer, int start, int frames) override
    {
        const auto given = std::min (frames, numFrames - position);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < given; ++i)
                buffer.setSample (ch, start + i, frameValue (ch, position + i));

        position += given;

        if (given < frames)
            status = juce::Result::fail ("cut short");

        return given;
    }

    juce::Result getStatus() const override { return status; }

private:
    const int numFrames;
    int position = 0;
    juce::Result status = juce::Result::ok();
};

/** Keeps what it is given, and fails from its failingWrite-th write on (from 1; 0: never). */
class KeepingOutput final : public kr7audiofiles::AudioOutput
{
public:
    explicit KeepingOutput (int writeThatFails)
        : failingWrite (writeThatFails)
    {
    }

    juce::Result write (const juce::AudioBuffer<float>& buffer, int numFrames) override
    {
        if (++writes == failingWrite)
            return juce::Result::fail ("disk full");

        for (int i = 0; i < numFrames; ++i)
            frames.push_back ({ buffer.getSample (0, i), buffer.getSample (1, i) });

        return juce::Result::ok();
    }

    std::vector<std::pair<float, float>> frames;

private:
    const int failingWrite;
    int writes = 0;
};
} // namespace

TEST (ReadAheadInput, GivesTheInputsFramesInOrderAndItsFailureOnlyAfterThem)
{
    constexpr int total = 3 * kr7audiofiles::framesPerStretch + 123;
    CountingInput counting (total);
    kr7audiofiles::ReadAheadInput input (counting);

    const int sizesInTurn[] { 1, 7, kr7audiofiles::framesPerStretch + 5, 999, 2 * kr7audiofiles::framesPerStretch };
    juce::AudioBuffer<float> buffer (2, 2 * kr7audiofiles::framesPerStretch + 1);
    juce::int64 position = 0;

    for (size_t turn = 0; position < total; ++turn)
    {
        const auto wanted = sizesInTurn[turn % std::size (sizesInTurn)];
        const auto got = input.read (buffer, 1, wanted);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < got; ++i)
                ASSERT_EQ (buffer.getSample (ch, 1 + i), frameValue (ch, position + i)) << position + i;

        position += got;
        ASSERT_EQ (input.getStatus().wasOk(), got == wanted) << position;
    }

    EXPECT_EQ (position, total);
    EXPECT_EQ (input.getStatus().getErrorMessage(), "cut short");
}

TEST (WriteBehindOutput, WritesEverythingInOrderOrPassesOnTheFailure)
{
    // Writes larger than its stretches, smaller, and a failure on the way.
    for (const auto failingWrite : { 0, 3 })
    {
        SCOPED_TRACE (failingWrite);
        KeepingOutput keeping (failingWrite);
        kr7audiofiles::WriteBehindOutput output (keeping, 2);

        juce::AudioBuffer<float> buffer (2, 2 * kr7audiofiles::framesPerStretch + 3);
        juce::int64 written = 0;
        auto result = juce::Result::ok();

        for (const auto frames : { buffer.getNumSamples(), 10, 1, kr7audiofiles::framesPerStretch, buffer.getNumSamples() })
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                    buffer.setSample (ch, i, frameValue (ch, written + i));

            written += frames;

            if (result = output.write (buffer, frames); result.failed())
                break;
        }

        const auto finished = output.finish();

        if (failingWrite == 0)
        {
            EXPECT_TRUE (result.wasOk() && finished.wasOk());
            ASSERT_EQ ((juce::int64) keeping.frames.size(), written);

            for (size_t i = 0; i < keeping.frames.size(); ++i)
                ASSERT_EQ (keeping.frames[i], std::make_pair (frameValue (0, (juce::int64) i), frameValue (1, (juce::int64) i))) << i;
        }
        else
        {
            EXPECT_EQ (finished.getErrorMessage(), "disk full");
        }
    }
}

//==============================================================================
namespace
{
using FileType = kr7audiofiles::AudioEncoding::FileType;

/** Each writer a render can put on the writing thread, with a width it writes. */
const kr7audiofiles::AudioEncoding threadedEncodings[] { { FileType::wav, 32, true }, { FileType::wav, 16, true }, { FileType::flac, 24, true }, { FileType::aiff, 16, true } };

/** Copies the input into the output as a render moves audio: reads of one block
    size, writes of another.
*/
juce::Result copyInBlocks (kr7audiofiles::AudioInput& input, kr7audiofiles::AudioOutput& output)
{
    juce::AudioBuffer<float> block (input.getNumChannels(), 3000);

    for (;;)
    {
        const auto got = input.read (block, 0, block.getNumSamples());

        if (got > 0)
            if (const auto written = output.write (block, got); written.failed())
                return written;

        if (got < block.getNumSamples())
            return input.getStatus();
    }
}

// The system's refusals below are POSIX's: /dev/full and a limit on the size
// of files (setrlimit) have no Windows form.
#if ! defined(_WIN32)
/** Standard output sent to another file while it lives, as a shell's "> FILE" does. */
class StandardOutputRedirected
{
public:
    explicit StandardOutputRedirected (const char* path)
        : saved (::dup (STDOUT_FILENO))
    {
        std::fflush (stdout);
        const auto replacement = ::open (path, O_WRONLY);
        ::dup2 (replacement, STDOUT_FILENO);
        ::close (replacement);
    }

    ~StandardOutputRedirected()
    {
        std::fflush (stdout);
        ::dup2 (saved, STDOUT_FILENO);
        ::close (saved);
    }

private:
    const int saved;
};

/** A limit on the size of the files the process writes, as a shell's "ulimit -f"
    sets, with the signal that going beyond it sends ignored: the write fails instead.
*/
class FileSizeLimited
{
public:
    explicit FileSizeLimited (rlim_t bytes)
        : previousHandler (std::signal (SIGXFSZ, SIG_IGN))
    {
        ::getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        ::setrlimit (RLIMIT_FSIZE, &limit);
    }

    ~FileSizeLimited()
    {
        ::setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit previous {};
    void (*previousHandler) (int);
};
#endif
} // namespace

TEST (WriteBehindOutput, EachWriterOnTheWritingThreadWritesWhatItWritesDirectly)
{
    const TemporaryFolder files;
    writeTestWav (files / "in.wav", noiseBuffer (2, 3 * kr7audiofiles::framesPerStretch + 777, 41), 48000.0);

    for (const auto& encoding : threadedEncodings)
    {
        SCOPED_TRACE (encoding.describe().toStdString());

        {
            kr7audiofiles::AudioFileInput input;
            ASSERT_TRUE (input.open (files / "in.wav").wasOk());
            kr7audiofiles::AudioFileOutput output;
            ASSERT_TRUE (output.open (files / "direct", 2, 48000.0, -1, encoding).wasOk());
            ASSERT_TRUE (copyInBlocks (input, output).wasOk());
            ASSERT_TRUE (output.commit().wasOk());
        }

        {
            kr7audiofiles::AudioFileInput input;
            ASSERT_TRUE (input.open (files / "in.wav").wasOk());
            kr7audiofiles::AudioFileOutput output;
            ASSERT_TRUE (output.open (files / "threaded", 2, 48000.0, -1, encoding).wasOk());

            kr7audiofiles::ReadAheadInput readAhead (input);
            kr7audiofiles::WriteBehindOutput writeBehind (output, 2);
            ASSERT_TRUE (copyInBlocks (readAhead, writeBehind).wasOk());
            ASSERT_TRUE (writeBehind.finish().wasOk());
            ASSERT_TRUE (output.commit().wasOk());
        }

        EXPECT_TRUE ((files / "direct").hasIdenticalContentTo (files / "threaded"));
    }
}

#if ! defined(_WIN32)
TEST (WriteBehindOutput, PassesOnTheSystemsReasonForAWriteItRefused)
{
    const TemporaryFolder files;
    const auto audio = noiseBuffer (2, 2 * kr7audiofiles::framesPerStretch + 5, 43);
    const auto target = files / "out";

    /** Writes the audio from the writing thread; the first failure, from opening to committing. */
    const auto writeThroughThread = [&audio] (const kr7audiofiles::AudioPath& path, const kr7audiofiles::AudioEncoding& encoding) {
        kr7audiofiles::AudioFileOutput output;

        if (auto opened = output.open (path, 2, 48000.0, audio.getNumSamples(), encoding); opened.failed())
            return opened;

        kr7audiofiles::WriteBehindOutput writeBehind (output, 2);
        const auto written = writeBehind.write (audio, audio.getNumSamples());
        const auto finished = writeBehind.finish();
        return written.failed() ? written : finished.failed() ? finished
                                                              : output.commit();
    };

    for (const auto& encoding : threadedEncodings)
    {
        SCOPED_TRACE (encoding.describe().toStdString());
        auto toFullDevice = juce::Result::ok(), beyondTheLimit = juce::Result::ok();

        {
            const StandardOutputRedirected redirected ("/dev/full");
            toFullDevice = writeThroughThread ({}, encoding);
        }

        {
            // Less than a stretch: the system takes part of a write and refuses the rest.
            const FileSizeLimited limited (100000);
            beyondTheLimit = writeThroughThread (target, encoding);
        }

        EXPECT_EQ (toFullDevice.getErrorMessage(), "could not write standard output: no space left on device");
        EXPECT_EQ (beyondTheLimit.getErrorMessage(), "could not write " + target.getFullPathName() + ": file too large");
        EXPECT_EQ (files.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 0);
        EXPECT_EQ (files.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0); // no temporary file either
    }
}
#endif
