// kr7-host render: what it writes, from presets, other inputs' formats and
// saved states, onto itself, and what it prints.

#include "CommandLineFixture.h"
#include "shared/Presets.h"

using namespace kr7test;

//==============================================================================
TEST_F (CommandLineFixture, RenderWritesWhatTheHostingCodeRenders)
{
    // The uneven block list goes to the program and to renderHosted alike, down to a block of a
    // single sample, so both cut the audio at the same places and a mismatch can't be put down to
    // different block sizes.
    const auto run = runHost ({ "render", path ("in.wav"), path ("out.wav"), "--rate", "0.6", "--depth", "0.3", "--blocks", "512,7,1,4096" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.startsWith ("Wrote " + path ("out.wav"))) << run.output;

    kr7audiofiles::AudioFileContents written;
    ASSERT_TRUE (kr7audiofiles::readAudioFile (files / "out.wav", written).wasOk());
    EXPECT_EQ (written.sampleRate, 48000.0);

    // Rendered from the samples in memory rather than from in.wav, so the comparison covers
    // reading the input file as well as writing the output.
    const auto expected = renderHosted (input, 48000.0, { 512, 7, 1, 4096 }, { { 0, "Rate", 0.6f }, { 0, "Depth", 0.3f } });
    EXPECT_TRUE (sameAudio (written.samples, expected));
}

TEST_F (CommandLineFixture, APresetSetsItsSettingsAndWhatComesAfterItWins)
{
    struct Case
    {
        juce::StringArray arguments;
        float rate, depth, bypass; // what the render must be given
    };

    // Arguments take effect from left to right. "fast-warble" followed by --rate 0.3 keeps the
    // preset's depth of 0.4 but takes the rate 0.3, while "classic" given last replaces both 0.9
    // and 0.3 with 0.6 and 0.45. A preset sets the bypass too: --bypass before "thickener" ends at
    // 0, after it at 1.
    const Case cases[] {
        { { "--preset", "Slow Shimmer" }, 0.2f, 0.7f, 0.0f },
        { { "--preset", "DEEP" }, 0.25f, 1.0f, 0.0f },
        { { "--preset", "fast-warble", "--rate", "0.3" }, 0.3f, 0.4f, 0.0f },
        { { "--depth", "0.9", "--rate", "0.3", "--preset", "classic" }, 0.45f, 0.6f, 0.0f },
        { { "--bypass", "--preset", "thickener" }, 0.1f, 0.15f, 0.0f },
        { { "--preset", "Thickener", "--bypass" }, 0.1f, 0.15f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        juce::StringArray arguments { "render", path ("in.wav"), path ("out.wav") };
        arguments.addArray (c.arguments);

        const auto run = runHost (arguments);
        // Each case writes the same out.wav, so a failed run has to end the test here; going on
        // would compare the file left by the case before.
        ASSERT_EQ (run.exitCode, 0) << run.output;

        kr7audiofiles::AudioFileContents written;
        ASSERT_TRUE (kr7audiofiles::readAudioFile (files / "out.wav", written).wasOk());
        const auto expected = renderHosted (input, 48000.0, { 512 }, { { 0, "Rate", c.rate }, { 0, "Depth", c.depth }, { 0, "Bypass", c.bypass } });
        EXPECT_TRUE (sameAudio (written.samples, expected));
    }
}

TEST_F (CommandLineFixture, PresetsListsEachWithItsProgramNumberAndSettingsInOrder)
{
    const auto run = runHost ({ "presets" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto lines = juce::StringArray::fromLines (run.output.trimEnd());
    // One heading line, then one line per preset, which is why program n is looked up at line n +
    // 1.
    ASSERT_EQ (lines.size(), kr7shared::presets::count + 1) << run.output;
    EXPECT_TRUE (lines[0].startsWith ("Program")) << lines[0];

    for (int program = 0; program < kr7shared::presets::count; ++program)
    {
        const auto& preset = kr7shared::presets::all[program];
        // A name with a space, such as "Slow Shimmer", would split into two words and push the
        // rate from words[2] to words[3], so it is swapped for a single word first. Runs of spaces
        // between the columns give empty tokens, which are dropped for the same reason.
        auto words = juce::StringArray::fromTokens (lines[program + 1].replace (preset.name, "NAME"), false);
        words.removeEmptyStrings();
        EXPECT_EQ (words[0], juce::String (program)) << lines[program + 1];
        EXPECT_EQ (words[1], "NAME") << lines[program + 1];
        // Compared exactly, so the printed digits must read back as the very value the preset
        // holds.
        EXPECT_EQ (words[2].getFloatValue(), preset.rate) << lines[program + 1];
        EXPECT_EQ (words[3].getFloatValue(), preset.depth) << lines[program + 1];
        EXPECT_TRUE (lines[program + 1].endsWith (preset.purpose)) << lines[program + 1];
    }
}

TEST_F (CommandLineFixture, ReadsAiffAndFlacAtTheirOwnRateAndWidth)
{
    const auto mono = noiseBuffer (1, 44100, 13);

    for (const auto* extension : { ".aiff", ".flac" })
    {
        SCOPED_TRACE (extension);
        const auto source = files / (juce::String ("in") + extension);
        writeTestAudio (source, mono, 44100.0, 16);

        const auto run = runHost ({ "render", source.getFullPathName(), path ("out.wav"), "--depth", "1" });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        kr7audiofiles::AudioFileContents decoded, written;
        ASSERT_TRUE (kr7audiofiles::readAudioFile (source, decoded).wasOk());
        ASSERT_TRUE (kr7audiofiles::readAudioFile (files / "out.wav", written).wasOk());

        EXPECT_EQ (written.sampleRate, 44100.0);
        EXPECT_EQ (written.samples.getNumChannels(), 1);
        // The expected audio starts from the decoded source, not from the noise buffer: storing it
        // at 16 bits has already rounded the samples.
        EXPECT_TRUE (sameAudio (written.samples, renderHosted (decoded.samples, 44100.0, { 512 }, { { 0, "Depth", 1.0f } })));
    }
}

TEST_F (CommandLineFixture, SavedStateFileRestoresTheSettings)
{
    const auto first = runHost ({ "render", path ("in.wav"), path ("first.wav"), "--rate", "0.9", "--depth", "0.7", "--save-state", path ("kr7.state") });
    ASSERT_EQ (first.exitCode, 0) << first.output;

    const auto second = runHost ({ "render", path ("in.wav"), path ("second.wav"), "--state", path ("kr7.state") });
    ASSERT_EQ (second.exitCode, 0) << second.output;

    EXPECT_TRUE ((files / "first.wav").hasIdenticalContentTo (files / "second.wav"));

    // Without this third render, a program that ignored both the settings and the state file would
    // pass, since its first two outputs would match as well.
    const auto defaults = runHost ({ "render", path ("in.wav"), path ("defaults.wav") });
    ASSERT_EQ (defaults.exitCode, 0) << defaults.output;
    EXPECT_FALSE ((files / "first.wav").hasIdenticalContentTo (files / "defaults.wav"));
}

TEST_F (CommandLineFixture, NoProgressBarWhenTheOutputIsNotATerminal)
{
    // As long as the file that does show a bar in the terminal test, so the bar's absence can't
    // come from too short a render.
    writeTestWav (files / "long.wav", noiseBuffer (2, 48000 * 8, 9), 48000.0);

    const auto run = runHost ({ "render", path ("long.wav"), path ("out.wav") });

    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_FALSE (run.output.containsChar ('\r'));
    // With the final line ending trimmed, no other may remain: the whole output is one line.
    EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;
}

TEST_F (CommandLineFixture, RendersAFileOntoItself)
{
    const auto before = filesIn (files.folder);

    const auto run = runHost ({ "render", path ("in.wav"), path ("in.wav"), "--depth", "0.8" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    kr7audiofiles::AudioFileContents written;
    ASSERT_TRUE (kr7audiofiles::readAudioFile (files / "in.wav", written).wasOk());
    // By now in.wav holds the result, so the expected audio has to come from the input kept in
    // memory.
    EXPECT_TRUE (sameAudio (written.samples, renderHosted (input, 48000.0, { 512 }, { { 0, "Depth", 0.8f } })));
    EXPECT_EQ (filesIn (files.folder), before); // and no temporary file left beside it
}

TEST_F (CommandLineFixture, AnOutputNameOfAnotherFormatIsRefusedByItsFullPath)
{
    // A different extension, none at all, and a .wav that isn't the last suffix: "mix.wav.bak"
    // counts as .bak.
    for (const auto* name : { "out.mp3", "take-2", "mix.wav.bak" })
    {
        SCOPED_TRACE (name);
        // Run from inside the folder with the bare name, so the full path in the message must be
        // worked out by the program.
        const auto run = runShell ("cd " + files.folder.getFullPathName().quoted() + " && {host} render in.wav " + name);

        EXPECT_EQ (run.exitCode, 1);
        EXPECT_EQ (run.output, "kr7-host: cannot write " + path (name) + ": kr7-host writes .wav, .flac, .aif/.aiff, .w64, .caf and .opus files\n");
        EXPECT_FALSE ((files / name).exists());
    }
}
