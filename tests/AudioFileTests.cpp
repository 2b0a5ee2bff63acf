// kr7-host's audio files, read a stretch at a time: the same samples as JUCE's
// own readers give, whatever the format, and the headers that pipes carry.

#include "HostTestHelpers.h"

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

    kr7host::AudioFileContents contents;
    ASSERT_TRUE (kr7host::readAudioFile (file, contents).wasOk());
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
                          [] (const auto& test)
                          {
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
    for (const auto openSize : { 0x7ffff000u, 0xffffffffu })
    {
        SCOPED_TRACE (openSize);
        const auto file = files / "open.wav";
        copyWithDataSize (files / "known.wav", file, openSize);

        kr7host::AudioFileInput input;
        ASSERT_TRUE (input.open (file).wasOk());
        EXPECT_EQ (input.getLengthInFrames(), -1);

        juce::AudioBuffer<float> read (2, 40000);
        EXPECT_EQ (input.read (read, 0, 40000), 30000);
        EXPECT_TRUE (input.getStatus().wasOk());

        read.setSize (2, 30000, true);
        EXPECT_TRUE (sameAudio (read, audio));
    }
}

TEST (WavFileOutput, AHeaderWrittenBeforeTheLengthWasKnownIsCorrectedInAFile)
{
    const TemporaryFolder files;
    const auto audio = noiseBuffer (1, 20000, 19);

    kr7host::WavFileOutput output;
    ASSERT_TRUE (output.open (files / "out.wav", 1, 44100.0, -1).wasOk());
    ASSERT_TRUE (output.write (audio, 12000).wasOk());

    juce::AudioBuffer<float> rest (1, 8000);
    rest.copyFrom (0, 0, audio, 0, 12000, 8000);
    ASSERT_TRUE (output.write (rest, 8000).wasOk());

    EXPECT_FALSE ((files / "out.wav").exists()); // not before commit()
    ASSERT_TRUE (output.commit().wasOk());

    EXPECT_TRUE (sameAudio (readWithJuce (files / "out.wav"), audio));
}
