// kr7-host in a pipe, and on a terminal: streams of open length, the closing
// line, the progress bar, and no audio from or to a terminal.

#include "CommandLineFixture.h"

using namespace kr7test;

//==============================================================================
TEST_F (CommandLineFixture, PipedInAndOutItWritesWhatItWritesToAFile)
{
    ASSERT_EQ (runHost ({ "render", path ("in.wav"), path ("file.wav"), "--rate", "0.6", "--blocks", "512,7" }).exitCode, 0);

    const auto run = runShell ("cat " + path ("in.wav").quoted() + " | {host} render - - --rate 0.6 --blocks 512,7 > "
                               + path ("piped.wav").quoted() + " 2> " + path ("messages.txt").quoted());
    ASSERT_EQ (run.exitCode, 0) << run.output;

    EXPECT_TRUE ((files / "piped.wav").hasIdenticalContentTo (files / "file.wav"));
    EXPECT_EQ ((files / "messages.txt").loadFileAsString(), "Wrote standard output: 0.50 s, stereo, 48000 Hz, 32-bit float\n");
}

TEST_F (CommandLineFixture, AStreamThatLeavesItsLengthOpenIsReadToTheEnd)
{
    copyWithDataSize (files / "in.wav", files / "open.wav");
    ASSERT_EQ (runHost ({ "render", path ("in.wav"), path ("file.wav") }).exitCode, 0);

    // Into a file, whose header then gives the length; into a pipe, whose stays open.
    const auto toFile = runShell ("cat " + path ("open.wav").quoted() + " | {host} render - " + path ("from-pipe.wav").quoted());
    ASSERT_EQ (toFile.exitCode, 0) << toFile.output;
    EXPECT_TRUE ((files / "from-pipe.wav").hasIdenticalContentTo (files / "file.wav"));

    const auto toPipe = runShell ("cat " + path ("open.wav").quoted() + " | {host} render - - | cat > " + path ("through-pipes.wav").quoted());
    ASSERT_EQ (toPipe.exitCode, 0) << toPipe.output;
    copyWithDataSize (files / "file.wav", files / "open-expected.wav");
    EXPECT_TRUE ((files / "through-pipes.wav").hasIdenticalContentTo (files / "open-expected.wav"));
}

TEST_F (CommandLineFixture, APipeThatEndsEarlyIsRefusedNamingStandardInput)
{
    // JUCE's header is 104 bytes and a stereo float frame 8: 6237 whole frames.
    const auto run = runShell ("head -c 50000 " + path ("in.wav").quoted() + " | {host} render - " + path ("out.wav").quoted());

    EXPECT_EQ (run.exitCode, 1);
    EXPECT_EQ (run.output, "kr7-host: standard input is cut short: its audio ends after 0.13 s of 0.50 s (6237 of 24000 frames)\n");
    EXPECT_FALSE ((files / "out.wav").exists());
}

TEST_F (CommandLineFixture, TheClosingLineCountsClippedSamplesAsOneOrMany)
{
    for (const auto& [numLoud, said] : { std::pair<int, const char*> { 1, "1 sample clipped" }, { 2, "2 samples clipped" } })
    {
        SCOPED_TRACE (said);

        // Passed through as it is (the host's bypass), each sample beyond full scale is one clipped.
        juce::AudioBuffer<float> quiet (2, 4800);
        quiet.clear();

        for (int i = 0; i < numLoud; ++i)
            quiet.setSample (0, 100 + i, 1.5f);

        writeTestWav (files / "loud-samples.wav", quiet, 48000.0);
        const auto run = runHost ({ "render", path ("loud-samples.wav"), path ("clipped.wav"), "--host-bypass", "--bits", "16", "--no-dither" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.endsWith (", 16-bit WAV, " + juce::String (said) + "\n")) << run.output;
    }
}

TEST_F (CommandLineFixture, AnAdpcmWavOfOpenLengthFromAPipeRendersToItsEnd)
{
    // libsndfile decodes the blocks a pipe lacks as silence, for as long as
    // the open length allows: the stream must end where the pipe does.
    const auto sox = juce::String ("sox -D -n -r 48000 -c 2 -e ima-adpcm "); // -D: no dither, which differs run to run
    const auto synth = juce::String (" synth 1 sine 440 2> /dev/null");
    ASSERT_EQ (runShell (sox + path ("whole.wav").quoted() + synth).exitCode, 0);
    const auto piped = runShell ("set -o pipefail; " + sox + "-t wav -" + synth + " | {host} render - " + path ("from-pipe.wav").quoted());
    ASSERT_EQ (piped.exitCode, 0) << piped.output;
    const auto fromFile = runHost ({ "render", path ("whole.wav"), path ("from-file.wav") });
    ASSERT_EQ (fromFile.exitCode, 0) << fromFile.output;

    // The same audio, less the one small read (64 frames) the pipe ran out in.
    const auto fromPipe = readWithJuce (files / "from-pipe.wav"), whole = readWithJuce (files / "from-file.wav");
    EXPECT_GT (fromPipe.getNumSamples(), whole.getNumSamples() - 64);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < std::min (fromPipe.getNumSamples(), whole.getNumSamples()); ++i)
            ASSERT_EQ (fromPipe.getSample (ch, i), whole.getSample (ch, i)) << ch << ", " << i;
}

TEST_F (CommandLineFixture, SitsInAPipeBetweenSoxCommands)
{
    // (The first SoX grumbles about JUCE's float WAV header in the fixture.)
    const auto run = runShell ("set -o pipefail; sox " + path ("in.wav").quoted() + " -t wav - 2> /dev/null | {host} render - - --rate 0.6 | sox -t wav - -e floating-point -D "
                               + path ("out.wav").quoted() + " 2> " + path ("sox.txt").quoted());
    ASSERT_EQ (run.exitCode, 0) << run.output << (files / "sox.txt").loadFileAsString();
    EXPECT_EQ (run.output, "Wrote standard output: 0.50 s, stereo, 48000 Hz, 32-bit float\n");

    // SoX says nothing about the stream kr7-host hands it.
    EXPECT_EQ ((files / "sox.txt").loadFileAsString(), "");

    // SoX carries samples as 32-bit integers, scaled in and out a little
    // differently: the same within a float's last bit or two (-D: no dither).
    const auto expected = renderHosted (input, 48000.0, { 512 }, { { 0, "Rate", 0.6f } });
    const auto written = readWithJuce (files / "out.wav");
    ASSERT_EQ (written.getNumSamples(), expected.getNumSamples());
    ASSERT_EQ (written.getNumChannels(), 2);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_NEAR (written.getSample (ch, i), expected.getSample (ch, i), 1.0e-7f) << ch << ", " << i;
}

//==============================================================================
TEST_F (CommandLineFixture, OnATerminalTheProgressBarStaysOffStandardOutput)
{
    writeTestWav (files / "long.wav", noiseBuffer (2, 48000 * 8, 9), 48000.0);
    ASSERT_EQ (runHost ({ "render", path ("long.wav"), path ("file.wav") }).exitCode, 0);

    const auto run = runInTerminal ("{host} render " + path ("long.wav").quoted() + " - > " + path ("piped.wav").quoted());
    ASSERT_EQ (run.exitCode, 0) << run.output;

    EXPECT_TRUE (run.output.contains ("] 100%")) << run.output; // the bar, on the terminal
    EXPECT_TRUE (run.output.contains ("Wrote standard output: 8.00 s")) << run.output;
    EXPECT_TRUE ((files / "piped.wav").hasIdenticalContentTo (files / "file.wav"));
}

TEST_F (CommandLineFixture, NeverReadsAudioFromATerminalNorWritesItToOne)
{
    const std::pair<const char*, const char*> cases[] {
        { "{host} render - out.wav", "kr7-host: standard input is a terminal; \"-\" reads a WAV piped into kr7-host" },
        { "{host} render in.wav -", "kr7-host: standard output is a terminal; \"-\" writes a WAV into a pipe or a redirected file" },
    };

    const auto before = filesIn (files.folder);

    for (const auto& [commandLine, message] : cases)
    {
        SCOPED_TRACE (commandLine);
        const auto run = runInTerminal ("cd " + files.folder.getFullPathName().quoted() + " && " + commandLine);

        EXPECT_EQ (run.exitCode, 1);
        EXPECT_EQ (run.output.trimEnd(), message);
        EXPECT_EQ (filesIn (files.folder), before);
    }
}
