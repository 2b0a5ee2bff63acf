// kr7-host as its users run it: the real program, in a child process.

#include "AuditedXServer.h"
#include "ChildProgram.h"
#include "HostTestHelpers.h"
#include "shared/Presets.h"

#include <csignal>
#include <cstring>
#include <functional>

using namespace kr7test;

namespace
{
// The arguments stay separate entries of the list right up to the child process, with no shell in
// between, so a path with spaces or quotes needs no escaping here. Tests that need a pipe, a
// redirection or a cd use runShell() instead, and those that need a terminal use runInTerminal().
ProgramRun runHost (const juce::StringArray& arguments)
{
    // The program's path is fixed when the tests are built and has to come first: runProgram()
    // takes one list, the program and then its arguments.
    juce::StringArray command { KR7_HOST_EXECUTABLE };
    command.addArray (arguments);
    return runProgram (command);
}

/** A command line for the shell, as a user types it, with "{host}" for kr7-host. */
juce::String withHost (const juce::String& commandLine)
{
    // The path goes in with single quotes round it, so that a build folder with a space in its
    // name is still one word to the shell. Each "{host}" in the text is replaced, and a line
    // without one comes back as it was.
    return commandLine.replace ("{host}", juce::String (KR7_HOST_EXECUTABLE).quoted ('\''));
}

// Bash is named outright because several pipelines in these tests start with "set -o pipefail",
// which a plain sh need not know. Without that option the exit code is that of the last command in
// the pipe, so a kr7-host failing in the middle would go unnoticed.
ProgramRun runShell (const juce::String& commandLine)
{
    return runProgram ({ "/bin/bash", "-c", withHost (commandLine) });
}

/** The same with a terminal, script's pseudo-terminal, as standard input,
    output and error unless redirected, as when a user runs it by hand. The
    output is what the terminal shows.
*/
ProgramRun runInTerminal (const juce::String& commandLine)
{
    // --return hands back the command's own exit code instead of script's, --quiet keeps script's
    // start and end notices out of the output that is compared, and /dev/null takes the session
    // record script would otherwise leave in a file.
    return runProgram ({ "script", "--quiet", "--return", "--command", withHost (commandLine), "/dev/null" });
}

/** Runs a Debian tool that makes or decodes a fixture, which must succeed. */
void runTool (const juce::StringArray& command)
{
    // A failed ASSERT_EQ leaves this helper and not the test that called it. The failure is
    // recorded with the tool's own output, and the test goes on without a usable fixture, so the
    // first failure reported is the one to read.
    const auto run = runProgram (command);
    ASSERT_EQ (run.exitCode, 0) << command.joinIntoString (" ") << ": " << run.output;
}

/** A fixture as writeTestAudio() writes it, or for .ogg, .mp3 and .ima.wav,
    that as a 16-bit WAV encoded by SoX into Ogg Vorbis or IMA ADPCM or by LAME
    into MP3.
*/
void writeFixture (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
{
    // ADPCM shares its last extension with plain WAV, so the whole ending of the name decides:
    // "damaged.ima.wav" is encoded by SoX, "in.wav" goes straight to writeTestAudio().
    const auto adpcm = file.getFileName().endsWith (".ima.wav");

    // JUCE takes a list of extensions separated by semicolons and matches either. Whatever is
    // neither of these nor ADPCM leaves here, and this is the one path on which bitsPerSample
    // counts.
    if (! file.hasFileExtension ("ogg;mp3") && ! adpcm)
        return writeTestAudio (file, audio, sampleRate, bitsPerSample);

    // Just the last extension is replaced, so "damaged.ogg" is made from "damaged.source.wav" and
    // "damaged.ima.wav" from "damaged.ima.source.wav". The source therefore cannot land on the
    // fixture it is the input for.
    const auto wav = file.withFileExtension (".source.wav");
    // The encoders are given 16 bits whatever the caller asked for.
    writeTestAudio (wav, audio, sampleRate, 16);
    // Callers in a loop use the same name again, as the damage cases do with "damaged" and an
    // extension. With the older file gone, an encoder that fails cannot leave the previous case's
    // fixture to be tested in its place.
    file.deleteFile();

    // LAME is told both files, while SoX picks Ogg Vorbis from the output's extension. For ADPCM
    // the extension is not enough, since a .wav can hold many encodings, so that call names the
    // encoding with -e.
    if (file.hasFileExtension ("mp3"))
        runTool ({ "lame", "--quiet", "--noreplaygain", wav.getFullPathName(), file.getFullPathName() });
    else if (adpcm)
        runTool ({ "sox", wav.getFullPathName(), "-e", "ima-adpcm", file.getFullPathName() });
    else
        runTool ({ "sox", wav.getFullPathName(), "-C", "10", file.getFullPathName() }); // many pages a second

    // The source is removed so that a listing of the folder taken afterwards holds the fixture and
    // nothing used to make it.
    wav.deleteFile();
}

// googletest builds a new object of this type for each TEST_F, so tests cannot see each other's
// files. The cases that one test loops over do share a folder: they overwrite the same output
// names, and a file one of them leaves is there for the next.
struct CommandLineFixture : public ::testing::Test
{
    // Makes one good input and four bad ones: six.wav is valid audio in a layout the plug-in
    // refuses, not-audio.wav has the right name and the wrong contents, a-file is empty and stands
    // where a folder or a state is expected, and a-folder.png is a folder with a picture's name.
    void SetUp() override
    {
        // 24000 frames at 48000 Hz make the "0.50 s" that the closing lines below are checked for.
        // The samples are stored as floats, so a render of this file can be compared with one made
        // from the input member directly.
        writeTestWav (files / "in.wav", input, 48000.0);
        // 4800 frames, a tenth of a second. The length does not matter, since the file is there to
        // be refused for its channel count, after it has been opened and read as audio.
        writeTestWav (files / "six.wav", noiseBuffer (6, 4800, 3), 48000.0, 16);
        (files / "not-audio.wav").replaceWithText ("these are words, not samples");
        (files / "a-file").replaceWithText ("");
        (files / "a-folder.png").createDirectory();
    }

    // The name as a string for command lines; tests that read or write the file themselves use
    // files / name. Nothing is created or checked here, so it serves for outputs that do not exist
    // yet and for files meant to be missing.
    juce::String path (const juce::String& name) const { return (files / name).getFullPathName(); }

    // Const fixes the folder, not what is in it: SetUp() and the tests write files into it freely.
    const TemporaryFolder files;
    // Kept in memory beside in.wav so that a test can work out the expected render without reading
    // the file back. RendersAFileOntoItself depends on this, because by the time it compares, the
    // file has been overwritten.
    const juce::AudioBuffer<float> input = noiseBuffer (2, 24000, 5);
};

// One command line that must be refused, and a piece of the message that must say why. Rows are
// data for a single test, so a new refusal is a new row and no new code.
struct ErrorCase
{
    // Shown by SCOPED_TRACE when an expectation fails, which is what tells one row's failure from
    // another's.
    const char* what;
    std::vector<const char*> arguments; // {dir}/ stands for the test's folder
    // Looked for anywhere in the output, so a row may stop before a part that varies, such as a
    // path, or give the whole sentence where its wording matters.
    const char* message;
};

// The command comes first in each list, without the program's name, which runHost() adds. Numeric
// rows sit just outside a range: 0 and 65537 for block sizes of 1 to 65536. Some rows hold two
// mistakes and so pin the order of the checks: "output's name checked first" has a missing input
// and a wrong extension, and expects the complaint about the extension. No row may create a file,
// because all of them are compared with one listing of the folder.
const ErrorCase errorCases[] {
    { "missing input", { "render", "{dir}/missing.wav", "{dir}/out.wav" }, "no such file: " },
    { "unreadable input", { "render", "{dir}/not-audio.wav", "{dir}/out.wav" }, "as audio (WAV, RF64, W64, AIFF, CAF, FLAC, Ogg Vorbis, Ogg Opus or MP3)" },
    { "six channels", { "render", "{dir}/six.wav", "{dir}/out.wav" }, "refuses 6 channels in and out; it accepts mono/mono and stereo/stereo" },
    { "rate above 1", { "render", "{dir}/in.wav", "{dir}/out.wav", "--rate", "1.5" }, "--rate takes a number from 0 to 1, not \"1.5\"" },
    { "rate not a number", { "render", "{dir}/in.wav", "{dir}/out.wav", "--rate", "fast" }, "--rate takes a number from 0 to 1" },
    { "depth below 0", { "render", "{dir}/in.wav", "{dir}/out.wav", "--depth", "-0.1" }, "--depth takes a number from 0 to 1" },
    { "depth with junk", { "render", "{dir}/in.wav", "{dir}/out.wav", "--depth", "0.5x" }, "--depth takes a number from 0 to 1" },
    { "block of 0", { "render", "{dir}/in.wav", "{dir}/out.wav", "--block", "0" }, "--block takes block sizes from 1 to 65536, not \"0\"" },
    { "block above 65536", { "render", "{dir}/in.wav", "{dir}/out.wav", "--block", "65537" }, "--block takes block sizes from 1 to 65536" },
    { "a 0 in the list", { "render", "{dir}/in.wav", "{dir}/out.wav", "--blocks", "512,0,7" }, "--blocks takes block sizes from 1 to 65536" },
    { "output folder missing", { "render", "{dir}/in.wav", "{dir}/nowhere/out.wav" }, "cannot write" },
    { "output under a file", { "render", "{dir}/in.wav", "{dir}/a-file/out.wav" }, "cannot write" },
    { "output is a folder", { "render", "{dir}/in.wav", "{dir}" }, "is a folder" },
    { "state path unwritable", { "render", "{dir}/in.wav", "{dir}/out.wav", "--save-state", "{dir}/nowhere/state.bin" }, "cannot write" },
    { "state file missing", { "render", "{dir}/in.wav", "{dir}/out.wav", "--state", "{dir}/missing.state" }, "state: no such file" },
    { "plug-in missing", { "render", "{dir}/in.wav", "{dir}/out.wav", "--plugin", "{dir}/none.vst3" }, "no plug-in at " },
    { "plug-in not a bundle", { "info", "--plugin", "{dir}/in.wav" }, "is not a loadable VST3 bundle" },
    { "unknown option", { "render", "{dir}/in.wav", "{dir}/out.wav", "--speed", "2" }, "unknown option --speed" },
    { "option without value", { "render", "{dir}/in.wav", "{dir}/out.wav", "--rate" }, "--rate needs a value" },
    { "unknown preset", { "render", "{dir}/in.wav", "{dir}/out.wav", "--preset", "Lush" }, "--preset takes one of Standard, Slow Shimmer, Classic, Deep, Fast Warble, Thickener, not \"Lush\"" },
    { "a snapshot's unknown preset", { "snapshot", "{dir}/face.png", "--preset", "Chorus" }, "--preset takes one of Standard, Slow Shimmer, " },
    // Too few or too many files: what is missing, or each word beyond what the command takes.
    { "no files", { "render" }, "render needs an input file and an output file: render IN OUT [options]" },
    { "output missing", { "render", "{dir}/in.wav" }, "render needs an output file after \"" },
    { "one file too many", { "render", "{dir}/in.wav", "{dir}/out.wav", "extra.wav" }, "render takes an input file and an output file; \"extra.wav\" is one too many" },
    { "two files too many", { "render", "{dir}/in.wav", "{dir}/out.wav", "b", "c" }, "; \"b\" and \"c\" are too many: render IN OUT [options]" },
    { "a snapshot without a file", { "snapshot" }, "snapshot needs an output file: snapshot OUT.png [options]" },
    { "a snapshot of two files", { "snapshot", "{dir}/face.png", "{dir}/more.png" }, "snapshot takes an output file; \"" },
    { "a demo into two folders", { "demo", "{dir}/a", "{dir}/b" }, "demo takes at most one folder; \"" },
    { "output named for another format", { "render", "{dir}/in.wav", "{dir}/out.mp3" }, "/out.mp3: kr7-host writes .wav, .flac, .aif/.aiff, .w64, .caf and .opus files" },
    { "output without an extension", { "render", "{dir}/in.wav", "{dir}/out" }, "/out: kr7-host writes .wav, .flac, .aif/.aiff, .w64, .caf and .opus files" },
    { "output's name checked first", { "render", "{dir}/missing.wav", "{dir}/out.ogg" }, "/out.ogg: kr7-host writes .wav, .flac, .aif/.aiff, .w64, .caf and .opus files" },
    { "32 bits for FLAC", { "render", "{dir}/in.wav", "{dir}/out.flac", "--bits", "32" }, "--bits 32 writes a 32-bit float WAV, W64 or CAF; FLAC takes --bits 16 or 24" },
    { "32 bits for AIFF", { "render", "{dir}/in.wav", "{dir}/out.aif", "--bits", "32" }, "--bits 32 writes a 32-bit float WAV, W64 or CAF; AIFF takes --bits 16 or 24" },
    { "32 bits for FLAC by --type", { "render", "{dir}/in.wav", "-", "--type", "flac", "--bits", "32" }, "FLAC takes --bits 16 or 24" },
    { "no dither for floats", { "render", "{dir}/in.wav", "{dir}/out.wav", "--no-dither" }, "--no-dither is for 16- and 24-bit output; a 32-bit float WAV is never dithered" },
    { "8 bits", { "render", "{dir}/in.wav", "{dir}/out.wav", "--bits", "8" }, "--bits takes 16, 24 or 32, not \"8\"" },
    { "an unknown type", { "render", "{dir}/in.wav", "-", "--type", "mp3" }, "--type takes wav, flac, aiff, w64, caf or opus, not \"mp3\"" },
    { "a snapshot named .jpg", { "snapshot", "{dir}/face.jpg" }, "/face.jpg: snapshot writes .png files" },
    { "a snapshot without an extension", { "snapshot", "{dir}/face" }, "/face: snapshot writes .png files" },
    { "a snapshot into a folder", { "snapshot", "{dir}/a-folder.png" }, "/a-folder.png is a folder" },
    { "scale above 3", { "snapshot", "{dir}/face.png", "--scale", "4" }, "--scale takes a number from 1 to 3, not \"4\"" },
    { "scale below 1", { "snapshot", "{dir}/face.png", "--scale", "0.5" }, "--scale takes a number from 1 to 3" },
    // The host tests run with a display that no server has (or none)
    { "no X display answers", { "snapshot", "{dir}/face.png" }, "snapshot opens a window and needs an X display (" },
    { "demo into a file", { "demo", "{dir}/a-file" }, "/a-file: file exists" },
    // Each command refuses a file it cannot write before it reads any: a-file, empty, is no state.
    { "render's output before its state", { "render", "{dir}/in.wav", "{dir}/nowhere/out.wav", "--state", "{dir}/a-file" }, "/nowhere/out.wav: no folder" },
    { "render's saved state before its state", { "render", "{dir}/in.wav", "{dir}/out.wav", "--save-state", "{dir}/nowhere/state.bin", "--state", "{dir}/a-file" }, "/nowhere/state.bin: no folder" },
    { "live's saved state before its state", { "live", "--no-editor", "--save-state", "{dir}/nowhere/state.bin", "--state", "{dir}/a-file" }, "/nowhere/state.bin: no folder" },
    { "snapshot's picture before its state", { "snapshot", "{dir}/nowhere/face.png", "--state", "{dir}/a-file" }, "/nowhere/face.png: no folder" },
    { "unknown command", { "play" }, "unknown command \"play\"" },
};
} // namespace

//==============================================================================
TEST_F (CommandLineFixture, EachErrorGivesOneLineAFailureExitAndNoOutputFile)
{
    // Taken once, ahead of all the rows. A row that leaves a file behind therefore fails itself
    // and the rows after it as well; the first row reported is the one that wrote it.
    const auto before = filesIn (files.folder);

    for (const auto& error : errorCases)
    {
        SCOPED_TRACE (error.what);

        juce::StringArray arguments;

        // The marker becomes the test's folder wherever it stands in a word: "{dir}/in.wav" turns
        // into a full path, "{dir}" alone into the folder itself, and a word such as "1.5" passes
        // unchanged.
        for (const auto* argument : error.arguments)
            arguments.add (juce::String (argument).replace ("{dir}", files.folder.getFullPathName()));

        const auto run = runHost (arguments);

        // Any failure code will do here, and a crash would give one too. The next check, that the
        // output starts with the program's name, is what tells a considered refusal from a crash.
        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.startsWith ("kr7-host: ")) << run.output;
        EXPECT_TRUE (run.output.contains (error.message)) << run.output;
        // trimEnd() takes off the line's own ending, so a newline still found means a second line.
        // indexOfChar() gives -1 when there is none.
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;

        // Nothing written, not even a temporary file.
        EXPECT_EQ (filesIn (files.folder), before);
    }
}

// six.wav opens as audio and is refused for its channels, with an output of the same name already
// there. The old contents are plain text, so even an empty file or a bare audio header written
// over them would show.
TEST_F (CommandLineFixture, AFailedRenderLeavesAnExistingOutputAsItWas)
{
    (files / "out.wav").replaceWithText ("last week's render");

    const auto run = runHost ({ "render", path ("six.wav"), path ("out.wav") });

    EXPECT_NE (run.exitCode, 0);
    EXPECT_EQ ((files / "out.wav").loadFileAsString(), "last week's render");
}

//==============================================================================
TEST_F (CommandLineFixture, RenderWritesWhatTheHostingCodeRenders)
{
    // The sizes are uneven on purpose: one is odd, one is a single frame, and one is larger than
    // the 512 used elsewhere. renderHosted() below is given the same sizes in the same order,
    // which the comparison depends on.
    const auto run = runHost ({ "render", path ("in.wav"), path ("out.wav"), "--rate", "0.6", "--depth", "0.3", "--blocks", "512,7,1,4096" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.startsWith ("Wrote " + path ("out.wav"))) << run.output;

    kr7audiofiles::AudioFileContents written;
    // An ASSERT, since the checks after it would otherwise compare samples that were never read.
    ASSERT_TRUE (kr7audiofiles::readAudioFile (files / "out.wav", written).wasOk());
    EXPECT_EQ (written.sampleRate, 48000.0);

    // The expected audio is rendered inside the test's own process from the samples in memory.
    // What the comparison covers is therefore the command's share of the work: parsing the
    // options, reading the input and writing the output.
    const auto expected = renderHosted (input, 48000.0, { 512, 7, 1, 4096 }, { { 0, "Rate", 0.6f }, { 0, "Depth", 0.3f } });
    EXPECT_TRUE (sameAudio (written.samples, expected));
}

// A preset stands for a rate, a depth and a bypass of off, and the options are applied from left
// to right. With "--preset fast-warble --rate 0.3" the rate ends at 0.3 and the depth stays the
// preset's 0.4. With "--depth 0.9 --rate 0.3 --preset classic" both earlier values are lost to
// 0.45 and 0.6.
TEST_F (CommandLineFixture, APresetSetsItsSettingsAndWhatComesAfterItWins)
{
    struct Case
    {
        // Added after "render", the input and the output. The names are spelt in several ways,
        // since a preset is found in any case and with hyphens for spaces.
        juce::StringArray arguments;
        // The values in force once all the options have been applied. Bypass is part of it because
        // a preset switches it off: "--bypass --preset thickener" expects 0, the other order 1.
        float rate, depth, bypass; // what the render must be given
    };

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
        // Each case writes the same out.wav. The ASSERT on the exit code is what keeps a failed
        // run from being judged by the file the case before it left.
        juce::StringArray arguments { "render", path ("in.wav"), path ("out.wav") };
        arguments.addArray (c.arguments);

        const auto run = runHost (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        kr7audiofiles::AudioFileContents written;
        ASSERT_TRUE (kr7audiofiles::readAudioFile (files / "out.wav", written).wasOk());
        // All three settings are passed, even where one equals the default, so that a preset which
        // forgot to set one of them shows up. The command was given no --blocks, and must match a
        // render in blocks of 512.
        const auto expected = renderHosted (input, 48000.0, { 512 }, { { 0, "Rate", c.rate }, { 0, "Depth", c.depth }, { 0, "Bypass", c.bypass } });
        EXPECT_TRUE (sameAudio (written.samples, expected));
    }
}

// Checks the printed table against the presets compiled into the program, row by row, so that the
// numbers, names and settings a user reads are those in force.
TEST_F (CommandLineFixture, PresetsListsEachWithItsProgramNumberAndSettingsInOrder)
{
    const auto run = runHost ({ "presets" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto lines = juce::StringArray::fromLines (run.output.trimEnd());
    // One line more than there are presets, for the heading. Without trimEnd() the final newline
    // would add an empty line to the list and make the count wrong.
    ASSERT_EQ (lines.size(), kr7shared::presets::count + 1) << run.output;
    EXPECT_TRUE (lines[0].startsWith ("Program")) << lines[0];

    for (int program = 0; program < kr7shared::presets::count; ++program)
    {
        const auto& preset = kr7shared::presets::all[program];
        // A name such as "Slow Shimmer" would split into two words and move the columns after it.
        // With a single word in its place, the program number is always word 0, the name word 1,
        // the rate word 2 and the depth word 3.
        auto words = juce::StringArray::fromTokens (lines[program + 1].replace (preset.name, "NAME"), false);
        // The columns are padded with runs of spaces, which give empty words between the real
        // ones; left in, they would shift the indexes used below.
        words.removeEmptyStrings();
        EXPECT_EQ (words[0], juce::String (program)) << lines[program + 1];
        EXPECT_EQ (words[1], "NAME") << lines[program + 1];
        // Compared as floats without a tolerance: the text printed must read back as the very
        // value the preset holds, so a column with too few decimals fails.
        EXPECT_EQ (words[2].getFloatValue(), preset.rate) << lines[program + 1];
        EXPECT_EQ (words[3].getFloatValue(), preset.depth) << lines[program + 1];
        // The purpose can be several words long and closes the line, so it is checked as the
        // line's ending and not as a column.
        EXPECT_TRUE (lines[program + 1].endsWith (preset.purpose)) << lines[program + 1];
    }
}

TEST_F (CommandLineFixture, ReadsAiffAndFlacAtTheirOwnRateAndWidth)
{
    // One second, in mono and at a rate other than the fixture's, so that a command assuming
    // stereo or 48000 Hz would be caught.
    const auto mono = noiseBuffer (1, 44100, 13);

    for (const auto* extension : { ".aiff", ".flac" })
    {
        SCOPED_TRACE (extension);
        const auto source = files / (juce::String ("in") + extension);
        writeTestAudio (source, mono, 44100.0, 16);

        const auto run = runHost ({ "render", source.getFullPathName(), path ("out.wav"), "--depth", "1" });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        // The expected render starts from the samples read back from the source and not from the
        // noise itself, because writing 16 bits has already rounded them.
        kr7audiofiles::AudioFileContents decoded, written;
        ASSERT_TRUE (kr7audiofiles::readAudioFile (source, decoded).wasOk());
        ASSERT_TRUE (kr7audiofiles::readAudioFile (files / "out.wav", written).wasOk());

        EXPECT_EQ (written.sampleRate, 44100.0);
        EXPECT_EQ (written.samples.getNumChannels(), 1);
        EXPECT_TRUE (sameAudio (written.samples, renderHosted (decoded.samples, 44100.0, { 512 }, { { 0, "Depth", 1.0f } })));
    }
}

// Two separate processes have only the state file in common, so equal outputs show that the
// settings travelled through it. The files are compared byte for byte.
TEST_F (CommandLineFixture, SavedStateFileRestoresTheSettings)
{
    const auto first = runHost ({ "render", path ("in.wav"), path ("first.wav"), "--rate", "0.9", "--depth", "0.7", "--save-state", path ("kr7.state") });
    ASSERT_EQ (first.exitCode, 0) << first.output;

    const auto second = runHost ({ "render", path ("in.wav"), path ("second.wav"), "--state", path ("kr7.state") });
    ASSERT_EQ (second.exitCode, 0) << second.output;

    EXPECT_TRUE ((files / "first.wav").hasIdenticalContentTo (files / "second.wav"));

    // Guards the comparison above: if 0.9 and 0.7 sounded like the defaults, a state that was
    // ignored would give equal files as well.
    const auto defaults = runHost ({ "render", path ("in.wav"), path ("defaults.wav") });
    ASSERT_EQ (defaults.exitCode, 0) << defaults.output;
    EXPECT_FALSE ((files / "first.wav").hasIdenticalContentTo (files / "defaults.wav"));
}

namespace
{
const auto stateFixtures = juce::File (KR7_STATE_FIXTURES);

/** A real saved state, as --save-state wrote it. */
juce::MemoryBlock realState()
{
    // The function returns a value, so it cannot use an ASSERT, which returns nothing. If the file
    // cannot be loaded, the failure is recorded and the cases built on it go on with whatever the
    // block holds. Each call loads a new copy, which the caller may change.
    juce::MemoryBlock bytes;
    EXPECT_TRUE (stateFixtures.getChildFile ("debian12-bypassed.vststate").loadFileAsData (bytes));
    return bytes;
}

/** Text in the binary wrapper that JUCE's plug-ins save their settings in, as
    copyXmlToBinary frames it: "VC2!", the text's length, the text, a zero byte.
*/
juce::MemoryBlock inJuceWrapper (const juce::String& text)
{
    // A text of n bytes gives a block of n + 9: four for the mark, four for the length, the text
    // and the closing zero. The settings in the text can thus be anything while the frame round
    // them stays correct.
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    // Counted in UTF-8 bytes, not characters, and without the closing zero. JUCE's stream writes
    // the number little-endian, the least significant byte first.
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Copies the start of a block to imitate a file cut short. The count must not exceed the block's
// size, since MemoryBlock copies as many bytes as it is told to: the cuts at 100 and at 0xac (172)
// bytes need a saved state at least that long.
juce::MemoryBlock firstBytes (const juce::MemoryBlock& bytes, size_t count)
{
    return { bytes.getData(), count };
}

// A file given as --state that is no state of the pedal, and why. The bytes come from a function,
// so they are made when the case runs, by which time the fixture's files exist.
struct WrongStateCase
{
    const char* what;
    // Given the test's folder for the one case that needs it, which passes in.wav off as a state.
    // The others ignore it.
    std::function<juce::MemoryBlock (const juce::File& folder)> bytes;
    // The end of the message, compared in full and not as a fragment, so a change of wording in
    // the program has to be made here too.
    const char* reason;
};

// The cases go from the outside in: the first bytes, the root element's name, the announced
// length, the data after the settings, and the XML itself. That way each is stopped by a different
// check. The last one is well-formed XML with the right root, refused because its elements are
// nested 40 deep inside it.
const WrongStateCase wrongStates[] {
    { "empty", [] (auto&) { return juce::MemoryBlock(); }, "it is empty" },
    { "random bytes",
      [] (auto&) {
          juce::MemoryBlock bytes (4096);
          // The seed is fixed, so the bytes are the same in each run and a failure can be
          // repeated.
          juce::Random (17).fillBitsRandomly (bytes.getData(), bytes.getSize());
          return bytes;
      },
      "it does not begin as the plug-in's saved settings do" },
    { "a WAV",
      [] (const juce::File& folder) {
          juce::MemoryBlock bytes;
          folder.getChildFile ("in.wav").loadFileAsData (bytes);
          return bytes;
      },
      "it does not begin as the plug-in's saved settings do" },
    { "another plug-in's XML state file",
      [] (auto&) {
          // The text names a "rate" parameter, as the pedal's own settings do, but it is a bare
          // file without the binary frame. A check that looked only for familiar parameters would
          // let it through.
          const juce::String text ("<?xml version=\"1.0\"?>\n<PLUGINSTATE><PARAMS><PARAM id=\"rate\" value=\"0.9\"/></PARAMS></PLUGINSTATE>\n");
          return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
      },
      "it does not begin as the plug-in's saved settings do" },
    { "another JUCE plug-in's block", [] (auto&) { return inJuceWrapper ("<SYNTH><PARAM id=\"cutoff\" value=\"0.2\"/></SYNTH>"); },
      "its settings are <SYNTH>, not the pedal's <PARAMS>" },
    { "a root that differs in case only", [] (auto&) { return inJuceWrapper ("<params><PARAM id=\"rate\" value=\"0.9\"/></params>"); },
      "its settings are <params>, not the pedal's <PARAMS>" },
    { "a real state cut in its settings", [] (auto&) { return firstBytes (realState(), 100); },
      "it ends before the settings it announces" },
    { "a real state cut after its settings' text", [] (auto&) { return firstBytes (realState(), 0xac); },
      "it ends before the settings it announces" },
    { "a real state cut in the host's data after it", [] (auto&) { return firstBytes (realState(), realState().getSize() - 5); },
      "what follows its settings is cut short or damaged" },
    { "a real state with bytes after it",
      [] (auto&) {
          // The state itself is intact here. Three bytes too many at the end must be refused just
          // as five too few are in the case above.
          auto bytes = realState();
          bytes.append ("xyz", 3);
          return bytes;
      },
      "what follows its settings is cut short or damaged" },
    { "broken XML in the wrapper",
      [] (auto&) { return inJuceWrapper ("<PARAMS><PARAM id=\"rate\" value=\"0.9\"></PARAMS>"); },
      "its settings are not readable XML" },
    { "nesting no state of ours has",
      [] (auto&) { return inJuceWrapper ("<PARAMS>" + juce::String::repeatedString ("<A>", 40) + juce::String::repeatedString ("</A>", 40) + "</PARAMS>"); },
      "its settings are not readable XML" },
};

/** Each command that takes --state, with the arguments it needs besides; {dir}/ stands for the test's folder. */
const std::vector<std::vector<const char*>> commandsTakingAState {
    { "render", "{dir}/in.wav", "{dir}/out.wav" },
    { "live", "--no-editor" },
    { "snapshot", "{dir}/face.png" },
};

// Replaces the folder's marker as the error test does for its rows, and returns the words in their
// order, so that a caller can add its options at the end.
juce::StringArray withFolder (const std::vector<const char*>& words, const juce::File& folder)
{
    juce::StringArray arguments;

    for (const auto* word : words)
        arguments.add (juce::String (word).replace ("{dir}", folder.getFullPathName()));

    return arguments;
}
} // namespace

// Runs each kind of wrong file through the three commands that take a state. They must all stop at
// the same sentence, whatever each would have gone on to do.
TEST_F (CommandLineFixture, EachCommandRefusesAStateFileThatIsNotThePedalsBeforeAnyWork)
{
    for (const auto& wrong : wrongStates)
    {
        SCOPED_TRACE (wrong.what);
        const auto state = files / "wrong.vststate";
        const auto bytes = wrong.bytes (files.folder);
        // JUCE's replaceWithData() deletes the file when it is given no bytes, which would turn
        // the empty case into that of a missing file. Writing an empty text leaves a file of no
        // length.
        ASSERT_TRUE (bytes.isEmpty() ? state.replaceWithText ({}) : state.replaceWithData (bytes.getData(), bytes.getSize()));
        // Taken after the state file is written, so that the file belongs to the listing and
        // anything else that appears is the command's doing.
        const auto before = filesIn (files.folder);

        for (const auto& command : commandsTakingAState)
        {
            SCOPED_TRACE (command.front());
            auto arguments = withFolder (command, files.folder);
            arguments.addArray ({ "--state", state.getFullPathName() });

            // One line, before the render's output, the JACK client or the window
            // (there is no JACK server here, nor an X server on the tests' display).
            const auto run = runHost (arguments);
            EXPECT_EQ (run.exitCode, 1);
            // The whole output is compared, so a second line, say about JACK or the display, fails
            // too. Such a line would mean that the command had started its real work before
            // looking at the state.
            EXPECT_EQ (run.output, "kr7-host: " + state.getFullPathName() + " is not a KR-7 Rerazu state: " + wrong.reason + "\n");
            EXPECT_EQ (filesIn (files.folder), before);
        }
    }
}

// The reverse of the test before it: states that are the pedal's own must get through. Render can
// go all the way, so its audio is checked; for live and snapshot it is enough that they do not
// complain about the state.
TEST_F (CommandLineFixture, SavedStatesFromBothReleasesAreTakenByEachCommand)
{
    for (const auto& fixture : stateFixtures.findChildFiles (juce::File::findFiles, false, "*.vststate"))
    {
        SCOPED_TRACE (fixture.getFileName());

        // Render loads it: bypassed, the pedal passes its input through untouched.
        const auto rendered = runHost ({ "render", path ("in.wav"), path ("out.wav"), "--state", fixture.getFullPathName() });
        ASSERT_EQ (rendered.exitCode, 0) << rendered.output;
        // The saved states that are not bypassed are expected to sound exactly like a render
        // without any state, so the defaults are rendered beside them.
        const auto defaults = runHost ({ "render", path ("in.wav"), path ("defaults.wav") });
        ASSERT_EQ (defaults.exitCode, 0) << defaults.output;

        kr7audiofiles::AudioFileContents written;
        ASSERT_TRUE (kr7audiofiles::readAudioFile (files / "out.wav", written).wasOk());

        // The file's name decides what to expect, so a bypassed state added to the folder needs
        // "bypassed" in its name. Any other has to hold the default settings.
        if (fixture.getFileName().contains ("bypassed"))
            EXPECT_TRUE (sameAudio (written.samples, input));
        else
            EXPECT_TRUE ((files / "out.wav").hasIdenticalContentTo (files / "defaults.wav"));

        // Live and snapshot get past it to what they lack here: a JACK server, an X server.
        for (const auto& command : commandsTakingAState)
        {
            SCOPED_TRACE (command.front());
            auto arguments = withFolder (command, files.folder);
            arguments.addArray ({ "--state", fixture.getFullPathName() });
            const auto run = runHost (arguments);
            // The exit code is left out, since live and snapshot still fail for want of a server.
            // A complaint about the state would hold this word, if only through the file's
            // .vststate extension.
            EXPECT_FALSE (run.output.contains ("state")) << run.output;
        }
    }
}

// Eight seconds are rendered so that a bar would have time to appear. It would be redrawn in place
// with carriage returns, so a single one in the output gives it away.
TEST_F (CommandLineFixture, NoProgressBarWhenTheOutputIsNotATerminal)
{
    writeTestWav (files / "long.wav", noiseBuffer (2, 48000 * 8, 9), 48000.0);

    const auto run = runHost ({ "render", path ("long.wav"), path ("out.wav") });

    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_FALSE (run.output.containsChar ('\r'));
    EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;
}

// The input has to be read to the end before its name is taken over by the result. If the output
// were opened in place first, there would be nothing left to read.
TEST_F (CommandLineFixture, RendersAFileOntoItself)
{
    const auto before = filesIn (files.folder);

    const auto run = runHost ({ "render", path ("in.wav"), path ("in.wav"), "--depth", "0.8" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    kr7audiofiles::AudioFileContents written;
    ASSERT_TRUE (kr7audiofiles::readAudioFile (files / "in.wav", written).wasOk());
    // Compared with a render of the samples in memory, since the original file no longer exists at
    // this point.
    EXPECT_TRUE (sameAudio (written.samples, renderHosted (input, 48000.0, { 512 }, { { 0, "Depth", 0.8f } })));
    EXPECT_EQ (filesIn (files.folder), before); // and no temporary file left beside it
}

TEST_F (CommandLineFixture, AnOutputNameOfAnotherFormatIsRefusedByItsFullPath)
{
    // Another format's extension, no extension at all, and one where .wav is in the name but not
    // last: "mix.wav.bak" shows that the last extension decides.
    for (const auto* name : { "out.mp3", "take-2", "mix.wav.bak" })
    {
        SCOPED_TRACE (name);
        // The shell changes into the folder first so that the command gets a bare name. The
        // message below must nevertheless give the full path, which is what a user needs when the
        // current folder is not the one they had in mind.
        const auto run = runShell ("cd " + files.folder.getFullPathName().quoted() + " && {host} render in.wav " + name);

        EXPECT_EQ (run.exitCode, 1);
        EXPECT_EQ (run.output, "kr7-host: cannot write " + path (name) + ": kr7-host writes .wav, .flac, .aif/.aiff, .w64, .caf and .opus files\n");
        EXPECT_FALSE ((files / name).exists());
    }
}

//==============================================================================
namespace
{
/** SoX's arguments for raw output of the samples as they were decoded: 32-bit
    little-endian integers, left-justified, interleaved.
*/
const juce::StringArray soxRawOutput { "-t", "raw", "-e", "signed-integer", "-b", "32", "-L" };

/** A file of soxRawOutput as integers of the width they were decoded from. */
std::vector<int> readSoxRaw (const juce::File& raw, int bitsPerSample)
{
    // A function that returns samples can only use an EXPECT. If the file cannot be read, the
    // result is short or empty, and the caller's comparison of sizes or contents fails in turn.
    juce::MemoryBlock bytes;
    EXPECT_TRUE (raw.loadFileAsData (bytes)) << raw.getFullPathName();

    std::vector<int> samples (bytes.getSize() / 4);

    // SoX puts a narrower sample in the top bits of its 32. A 16-bit sample of 1 arrives as 65536,
    // and shifting right by 32 - 16 = 16 gives 1 again; for 24 bits the shift is 8. The cast to a
    // signed int comes before the shift, so that negative samples keep their sign.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (bytes.getData(), 4 * i)) >> (32 - bitsPerSample);

    return samples;
}

/** A file's samples, interleaved, as integers of its own width, as SoX decodes
    it as the type given.
*/
std::vector<int> decodeWithSox (const juce::File& file, const char* soxType, int bitsPerSample)
{
    // Beside the file and named after it, so "out.flac" gives "out.flac.raw". It is deleted again
    // below, which leaves the folder as it was found.
    const auto raw = file.getSiblingFile (file.getFileName() + ".raw");
    // The type is given outright, ahead of the name, because two of the cases have a name that
    // says something else: out.mp3 holding FLAC, and out.wav holding AIFF.
    juce::StringArray command { "sox", "-t", soxType, file.getFullPathName() };
    command.addArray (soxRawOutput);
    command.add (raw.getFullPathName());

    const auto run = runProgram (command);
    EXPECT_EQ (run.exitCode, 0) << run.output;

    const auto samples = readSoxRaw (raw, bitsPerSample);
    raw.deleteFile();
    return samples;
}

/** The float render quantised by rounding to integers of the width given, those
    beyond full scale clipped, interleaved as files hold them.
*/
std::vector<int> roundedAndClipped (const juce::AudioBuffer<float>& audio, int bitsPerSample, int& numClipped)
{
    // 2 to the power of 15, 32768, for 16 bits, and 8388608 for 24. Integers reach from minus this
    // to one less than it, so the positive side has one step fewer.
    const auto fullScale = std::ldexp (1.0, bitsPerSample - 1);
    std::vector<int> samples;
    numClipped = 0;

    // Frames outside and channels inside give left, right, left, right, the order in which a file
    // holds them and in which SoX returns them.
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            const auto rounded = std::round ((double) audio.getSample (ch, i) * fullScale);
            const auto limited = juce::jlimit (-fullScale, fullScale - 1.0, rounded);
            // Judged after rounding. At 16 bits a sample of exactly 1.0 becomes 32768, one too
            // many, so it is held at 32767 and counted; -1.0 becomes -32768, which fits and is not
            // counted. This number must agree with the one kr7-host prints.
            numClipped += rounded < -fullScale || rounded > fullScale - 1.0 ? 1 : 0;
            samples.push_back ((int) limited);
        }
    }

    return samples;
}

/** What a file's first bytes say it is: "fLaC", or a RIFF or IFF file's form ("RIFFWAVE", "FORMAIFF"). */
juce::String magicOf (const juce::File& file)
{
    juce::FileInputStream stream (file);
    // Zeros to start with, so that a file shorter than twelve bytes gives a short or empty answer
    // instead of whatever the memory held.
    char start[12] = {};
    stream.read (start, sizeof (start));
    const juce::String kind (start, 4);
    // In RIFF and IFF files the four bytes after the first four are a size, which is skipped; the
    // form type follows at byte 8. It tells a WAV from other RIFF files, and plain AIFF from
    // AIFF-C.
    return kind == "RIFF" || kind == "FORM" ? kind + juce::String (start + 8, 4) : kind;
}

// One output name with its options, and what the file must turn out to be. The format is checked
// from its first bytes and by decoding it, not from its name.
struct OutputCase
{
    const char* output;
    std::vector<const char*> options;
    const char* magic; // the first four bytes and, for RIFF and IFF, the form type
    const char* soxType;
    int bitsPerSample;
    // Chooses the comparison: without dither the samples must equal the rounded ones exactly, with
    // it they may be one step away.
    bool dithered;
    const char* written; // as the closing line says it
};

// Between them the rows cover extensions in capitals, the defaults of 24 bits and dither where
// FLAC or AIFF is asked for without options, and --type winning over the name. A row that sets
// --no-dither must have false for dithered, or the test would look for moved samples that are not
// there.
const OutputCase outputCases[] {
    { "out.flac", {}, "fLaC", "flac", 24, true, "24-bit FLAC" },
    { "out.FLAC", { "--bits", "16", "--no-dither" }, "fLaC", "flac", 16, false, "16-bit FLAC" },
    { "out.flac", { "--bits", "24", "--no-dither" }, "fLaC", "flac", 24, false, "24-bit FLAC" },
    { "out.flac", { "--bits", "16" }, "fLaC", "flac", 16, true, "16-bit FLAC" },
    { "out.aif", { "--bits", "16" }, "FORMAIFF", "aiff", 16, true, "16-bit AIFF" },
    { "out.AIFF", { "--no-dither" }, "FORMAIFF", "aiff", 24, false, "24-bit AIFF" },
    { "out.aiff", { "--bits", "16", "--no-dither" }, "FORMAIFF", "aiff", 16, false, "16-bit AIFF" },
    { "out.wav", { "--bits", "16", "--no-dither" }, "RIFFWAVE", "wav", 16, false, "16-bit WAV" },
    { "out.Wav", { "--bits", "24" }, "RIFFWAVE", "wav", 24, true, "24-bit WAV" },
    { "out.mp3", { "--type", "flac", "--bits", "16", "--no-dither" }, "fLaC", "flac", 16, false, "16-bit FLAC" },
    { "out.wav", { "--type", "aiff" }, "FORMAIFF", "aiff", 24, true, "24-bit AIFF" },
};
} // namespace

TEST_F (CommandLineFixture, EachFormatAndWidthHoldsTheFloatRenderQuantised)
{
    // Loud enough that the chorus goes beyond full scale now and then.
    auto loud = noiseBuffer (2, 24000, 31);
    // Raised fourfold, which takes much of the noise beyond full scale. A float file can hold
    // that, and an integer one has to clip it.
    loud.applyGain (4.0f);
    writeTestWav (files / "loud.wav", loud, 48000.0);

    const auto floatRun = runHost ({ "render", path ("loud.wav"), path ("float.wav"), "--depth", "0.7" });
    ASSERT_EQ (floatRun.exitCode, 0) << floatRun.output;
    EXPECT_TRUE (floatRun.output.endsWith ("Hz, 32-bit float\n")) << floatRun.output; // floats hold it all
    // The float render is the reference for all the cases below. This works because the plug-in
    // gives the same output for the same input and settings in each run, so that the runs differ
    // only in how the samples are stored.
    const auto rendered = readWithJuce (files / "float.wav");

    for (const auto& test : outputCases)
    {
        SCOPED_TRACE (juce::String (test.output) + " " + juce::StringArray (test.options.data(), (int) test.options.size()).joinIntoString (" "));
        const auto file = files / test.output;
        juce::StringArray arguments { "render", path ("loud.wav"), file.getFullPathName(), "--depth", "0.7" };

        for (const auto* option : test.options)
            arguments.add (option);

        const auto run = runHost (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        int numClipped = 0;
        const auto expected = roundedAndClipped (rendered, test.bitsPerSample, numClipped);
        // Without a clipped sample, neither the limiting nor the count in the closing line would
        // be tested, so a render that became too quiet stops the test here.
        ASSERT_GT (numClipped, 0);
        // The dithered cases expect the same number as the plain ones, since it is worked out from
        // rounding alone: dither must not change how many samples are reported as clipped. 0.50 s
        // is 24000 frames at 48000 Hz.
        EXPECT_EQ (run.output, "Wrote " + file.getFullPathName() + ": 0.50 s, stereo, 48000 Hz, " + test.written + ", " + juce::String (numClipped)
                                   + " samples clipped\n");

        EXPECT_EQ (magicOf (file), juce::String (test.magic));

        if (juce::String (test.soxType) == "flac")
        {
            // FLAC's own tool decodes the whole file and compares it with the checksum of the
            // audio kept in the header, which a decoder that just plays the file need not do.
            const auto checked = runProgram ({ "flac", "--test", "--silent", file.getFullPathName() });
            EXPECT_EQ (checked.exitCode, 0) << checked.output;
        }

        const auto decoded = decodeWithSox (file, test.soxType, test.bitsPerSample);
        ASSERT_EQ (decoded.size(), expected.size());

        if (! test.dithered)
        {
            // Every sample must match, the clipped ones included, and a dithered file has nothing
            // more to prove here, so the checks on dither are left to the cases that use it.
            EXPECT_EQ (decoded, expected);
            continue;
        }

        // Dither moves a sample a step at most, and moves some.
        size_t numMoved = 0;

        for (size_t i = 0; i < expected.size(); ++i)
        {
            ASSERT_LE (std::abs (decoded[i] - expected[i]), 1) << i;

            if (decoded[i] != expected[i])
                ++numMoved;
        }

        // More than a tenth, that is over 4800 of the 48000 samples. If none had moved, the file
        // would be plainly rounded while its options call for dither.
        EXPECT_GT (numMoved, expected.size() / 10);

        // The same command, the same bytes.
        const auto again = files / ("again-" + file.getFileName());
        // Entry 2 is the output's path, after "render" and the input. The new name keeps the
        // extension, so the format stays the same and the two files may be compared byte for byte,
        // dither included.
        arguments.set (2, again.getFullPathName());
        ASSERT_EQ (runHost (arguments).exitCode, 0);
        EXPECT_TRUE (again.hasIdenticalContentTo (file));
    }
}

// Renders the same input once into a file and once through a pipe, and compares what SoX makes of
// each. The file can be revisited once its length is known; a pipe cannot, so its header must be
// right, or acceptable, from the start.
TEST_F (CommandLineFixture, PipesCarryEachFormatIntoSox)
{
    const std::pair<const char*, const char*> cases[] { { "flac", "16" }, { "aiff", "24" }, { "wav", "16" } };

    for (const auto& [type, bits] : cases)
    {
        SCOPED_TRACE (type);
        const auto file = files / (juce::String ("file.") + type);
        const auto piped = files / (juce::String ("piped.") + type);
        ASSERT_EQ (runHost ({ "render", path ("in.wav"), file.getFullPathName(), "--bits", bits, "--no-dither" }).exitCode, 0);

        // pipefail makes a failure of any command in the line fail the whole. tee keeps a copy of
        // what went through the pipe for the check by flac below. SoX's messages go to a file of
        // their own, so that run.output holds kr7-host's alone.
        const auto run = runShell (juce::String ("set -o pipefail; cat ") + path ("in.wav").quoted() + " | {host} render - - --type " + type
                                   + " --bits " + bits + " --no-dither | tee " + piped.getFullPathName().quoted() + " | sox -t " + type + " - "
                                   + soxRawOutput.joinIntoString (" ") + " " + path ("from-pipe.raw").quoted() + " 2> " + path ("sox.txt").quoted());
        ASSERT_EQ (run.exitCode, 0) << run.output << (files / "sox.txt").loadFileAsString();
        EXPECT_EQ (run.output, juce::String ("Wrote standard output: 0.50 s, stereo, 48000 Hz, ") + bits + "-bit " + juce::String (type).toUpperCase()
                                   + "\n");

        // Nothing follows the stream: no header rewritten at its end.
        if (juce::String (type) == "flac")
        {
            const auto checked = runProgram ({ "flac", "--test", "--silent", piped.getFullPathName() });
            EXPECT_EQ (checked.exitCode, 0) << checked.output;
        }

        // Both sides hold integers of the file's own width, without dither, so they must be equal
        // and not merely close.
        EXPECT_EQ (readSoxRaw (files / "from-pipe.raw", atoi (bits)), decodeWithSox (file, type, atoi (bits)));
    }
}

// The input opens normally and fails in the course of the render, unlike six.wav, which is refused
// before any audio is written. By then a new output has been begun, and it must not have touched
// the old one.
TEST_F (CommandLineFixture, AFailedRenderIntoFlacOrAiffLeavesTheOutputAsItWas)
{
    // Cut after three stretches' worth, so that the writer has been at work when the input gives out.
    writeTestWav (files / "long.wav", noiseBuffer (2, 300000, 37), 48000.0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE ((files / "long.wav").loadFileAsData (bytes));
    // The header still announces 300000 frames while a third of the bytes are gone. With 104 bytes
    // of header and 8 to a frame, 2400104 bytes become 1600069, which leaves 199995 whole frames
    // to read before the end comes.
    ASSERT_TRUE ((files / "cut.wav").replaceWithData (bytes.getData(), bytes.getSize() * 2 / 3));

    for (const auto* name : { "out.flac", "out.aif" })
    {
        SCOPED_TRACE (name);
        (files / name).replaceWithText ("last week's render");
        // The old output is part of this listing, so the comparison below finds a file gone as
        // well as one left over.
        const auto before = filesIn (files.folder);

        const auto run = runHost ({ "render", path ("cut.wav"), path (name), "--bits", "16" });

        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.contains (" is cut short: ")) << run.output;
        EXPECT_EQ ((files / name).loadFileAsString(), "last week's render");
        EXPECT_EQ (filesIn (files.folder), before);
    }
}

//==============================================================================
namespace
{
/** Each format, as an output file's name gives it and as --type names it. */
const std::pair<const char*, const char*> outputFormats[] { { "out.wav", "wav" }, { "out.flac", "flac" }, { "out.aif", "aiff" } };
} // namespace

// Two ways for a write to fail without needing special rights, each tried with three formats. The
// reason must be the system's own and not a general failure, because the user can act on a full
// disk or a size limit.
TEST_F (CommandLineFixture, OutputThatTheSystemRefusesNamesItsReason)
{
    for (const auto& [name, type] : outputFormats)
    {
        SCOPED_TRACE (name);

        // Standard output on /dev/full, where every write fails as on a full disk.
        const auto full = runShell ("{host} render " + path ("in.wav").quoted() + " - --type " + type + " > /dev/full");
        // The failing write may be reported late, when buffered data is flushed or the stream is
        // closed. An exit code of 0 would tell a script that the audio had arrived.
        EXPECT_EQ (full.exitCode, 1);
        EXPECT_EQ (full.output, "kr7-host: could not write standard output: no space left on device\n");

        // A file beyond the limit on file size that the shell sets (64 KiB, where
        // the output takes over 140): the system takes part of the first write and
        // refuses the rest, which the writing thread must see. The shell leaves
        // SIGXFSZ as it is: kr7-host itself ignores it, so that the write fails.
        (files / juce::String (name)).replaceWithText ("last week's render");
        const auto before = filesIn (files.folder);
        // Bash counts this limit in units of 1024 bytes. It holds for that shell and the programs
        // it starts, so the test's own process and the next case are not affected.
        const auto limited = runShell ("ulimit -f 64; {host} render " + path ("in.wav").quoted() + " " + path (name).quoted());
        EXPECT_EQ (limited.exitCode, 1);
        EXPECT_EQ (limited.output, "kr7-host: could not write " + path (name) + ": file too large\n");
        EXPECT_EQ ((files / juce::String (name)).loadFileAsString(), "last week's render");
        EXPECT_EQ (filesIn (files.folder), before);
    }
}

TEST_F (CommandLineFixture, AFileOnAFullDiskNamesTheReasonAndLeavesTheOldFile)
{
    // A 64 KiB tmpfs of the run's own, mounted in a mount namespace of its own,
    // which only root may make: the checks run inside it, before it goes away.
    const auto disk = files / "disk";
    // An empty folder for the small disk to be mounted on. The mount is visible inside the
    // namespace only, so nothing written there appears in this folder when seen from the test.
    ASSERT_TRUE (disk.createDirectory());

    for (const auto& [name, type] : outputFormats)
    {
        SCOPED_TRACE (name);
        // The script gets its paths as parameters, which spares them any quoting: $0 is the mount
        // point, $1 the output's name, $2 the program and $3 the input. It writes the old file,
        // runs the render, then prints the exit code, the old file's text and a listing that
        // includes hidden names.
        const auto run = runProgram ({ "unshare", "--mount", "sh", "-c",
                                       "mount -t tmpfs -o size=64k kr7-full \"$0\" 2>/dev/null || exit 77; "
                                       "printf \"last week's render\" > \"$0/$1\"; "
                                       "\"$2\" render \"$3\" \"$0/$1\" 2>&1; echo \"exit $?\"; cat \"$0/$1\"; echo; ls -A \"$0\"",
                                       disk.getFullPathName(), name, KR7_HOST_EXECUTABLE, path ("in.wav") });

        // A failure here comes from setting up and not from the render: unshare was refused, or
        // the mount failed and the script left with 77. The render's own exit code is printed as
        // text, and the script ends with ls.
        if (run.exitCode != 0)
            GTEST_SKIP() << "no tmpfs of the test's own here (mounting one needs root): " << run.output;

        // The listing at the end is the output's name and nothing else, so a temporary file left
        // on the full disk, hidden or not, would make the text differ.
        EXPECT_EQ (run.output, "kr7-host: could not write " + disk.getChildFile (name).getFullPathName() + ": no space left on device\n"
                                   + "exit 1\nlast week's render\n" + name + "\n");
    }
}

// Runs each command that writes files under each kind of failure, with old files already in place
// under the names it would use. A command that writes several must leave all of them alone when it
// fails, not just the one it was writing.
TEST_F (CommandLineFixture, AWriteThatFailsLeavesEveryOldFileAsItWasAndNoHiddenOne)
{
    // The snapshot needs a working display, or it would fail for want of one before it came to
    // write its picture. The server has to live until the last command has run, so it belongs to
    // the test and not to the loop.
    AuditedXServer display; // for the snapshot
    ASSERT_TRUE (display.isReady()) << "no Xvfb: is the xvfb package installed?";

    struct Limit
    {
        const char* what;
        // Both end in env, because the display's NAME=value entry follows directly and env is what
        // turns it into a variable for the shell.
        juce::StringArray runner; // what runs the shell
        const char* setUp; // a shell line run before the command, with "$0" the folder written into
    };

    // A 16 KiB tmpfs, mounted in a mount namespace of the run's own, which only
    // root may make: the checks run inside it, before it goes away.
    const Limit limits[] {
        { "a file-size limit", { "env" }, "ulimit -f 16" },
        { "a full disk", { "unshare", "--mount", "env" }, "mount -t tmpfs -o size=16k kr7-full \"$0\" || exit 77" },
    };

    struct WritingCommand
    {
        const char* what;
        juce::StringArray arguments; // {out}/ for the folder written into
        // Used three times: to write the old files, to print them afterwards and, joined into
        // lines, as the listing expected. The names must therefore stand in the byte order that ls
        // is told to use, as the demo's do, and not in the order they are written.
        juce::StringArray outputs; // the files it would replace there, as ls sorts them
    };

    const WritingCommand commands[] {
        { "render", { "render", path ("in.wav"), "{out}/out.wav" }, { "out.wav" } },
        { "render with its state", { "render", path ("in.wav"), "{out}/out.flac", "--save-state", "{out}/out.state" }, { "out.flac", "out.state" } },
        { "demo", { "demo", "{out}" }, { "kr7-demo-chorus.wav", "kr7-demo-deep-fast.wav", "kr7-demo-dry.wav" } },
        { "snapshot", { "snapshot", "{out}/face.png" }, { "face.png" } },
    };

    const auto folder = files / "out";
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& limit : limits)
    {
        // The commands share one folder, so each has to find it empty but for the old files its
        // own script puts there.
        for (const auto& command : commands)
        {
            SCOPED_TRACE (juce::String (command.what) + ", " + limit.what);
            // What the script prints is its result: the exit code, the text of each old file and
            // the listing. A failure can then be judged from the output alone, even when the disk
            // it happened on is gone.
            juce::String script = juce::String (limit.setUp) + "; ";

            for (const auto& name : command.outputs)
                script << "printf \"last week's\" > \"$0/" << name << "\"; ";

            // "$@" is the program and its arguments, passed on without being split again. Its
            // messages are thrown away, since they differ from command to command and the other
            // tests check them; only the exit code is kept.
            script << "\"$@\" >/dev/null 2>&1; echo \"exit $?\"; ";

            for (const auto& name : command.outputs)
                script << "cat \"$0/" << name << "\"; echo; ";

            // -A lists hidden files too, which a half-written temporary file may be. LC_ALL=C
            // sorts by byte, so that the order does not depend on the machine's language.
            script << "LC_ALL=C ls -A \"$0\"";

            auto run = limit.runner;
            // The word after the script becomes $0, the folder written into. Everything from the
            // program on becomes "$@", and the loop below adds the command's arguments to it.
            run.addArray ({ display.getEnvironmentEntry(), "sh", "-c", script, folder.getFullPathName(), KR7_HOST_EXECUTABLE });

            for (const auto& argument : command.arguments)
                run.add (argument.replace ("{out}", folder.getFullPathName()));

            const auto result = runProgram (run);

            // Refused a mount namespace or a mount, which needs root: the shell never ran the command.
            if (result.exitCode != 0 && ! result.output.startsWith ("exit "))
            {
                // Printed instead of skipping the test, because the file-size limit has been
                // checked by then and its result should stand. The break gives up this limit
                // alone: the mount would fail for the remaining commands as well.
                std::cout << "[ skipped  ] " << limit.what << ": no tmpfs of the test's own here (" << result.output.trim() << ")" << std::endl;
                break;
            }

            // For the render with its state the whole is "exit 1", "last week's" twice, then
            // "out.flac" and "out.state", each on its own line.
            juce::String expected ("exit 1\n");

            for (int i = 0; i < command.outputs.size(); ++i)
                expected << "last week's\n";

            EXPECT_EQ (result.output, expected + command.outputs.joinIntoString ("\n") + "\n");

            // The next command's listing must not contain these names. Under the full disk they
            // vanished with the mount, and deleting a file that is not there does no harm.
            for (const auto& name : command.outputs)
                folder.getChildFile (name).deleteFile();
        }
    }
}

//==============================================================================
namespace
{
/** A fixture spoilt as a disk, a copy or a download spoils one. */
struct DamageCase
{
    enum Damage
    {
        // The odd byte makes the data end inside a frame, so a count that rounded up, or took the
        // rest for a whole frame, would be off by one.
        cutAfterFrames, // and one stray byte of the next frame
        cutInHalf,
        cutAtAPageInTheMiddle, // Ogg: whole pages, the last not the stream's last
        scrambledMiddle, // 64 bytes, or as many as frames says
        scrambledNearTheEnd // 64 bytes, frames bytes before the end
    };

    const char* what;
    const char* extension;
    int bitsPerSample, numChannels;
    Damage damage;
    // Its meaning goes with the damage: the frames kept for cutAfterFrames, the number of bytes
    // scrambled for scrambledMiddle (0 stands for 64), the distance from the end in bytes for
    // scrambledNearTheEnd. The cuts in the middle ignore it.
    int frames;
    // What follows the file's path. It goes on to the numbers where they are known beforehand and
    // stops short of them where they depend on the encoder.
    const char* message;
};

// The exact times follow from 48000 frames at 48000 Hz: 12345 frames are 0.257 s, printed as 0.26,
// and 36000 are 0.75. Both kinds of failure are covered, a file that ends too soon and one whose
// audio breaks off, and the wording must keep them apart: "is cut short" and "is damaged".
const DamageCase damageCases[] {
    { "WAV cut mid-audio", ".wav", 16, 2, DamageCase::cutAfterFrames, 12345, " is cut short: its audio ends after 0.26 s of 1.00 s (12345 of 48000 frames)" },
    { "WAV cut after its header", ".wav", 24, 1, DamageCase::cutAfterFrames, 0, " is cut short: its audio ends after 0.00 s of 1.00 s (0 of 48000 frames)" },
    { "AIFF cut mid-audio", ".aiff", 24, 2, DamageCase::cutAfterFrames, 36000, " is cut short: its audio ends after 0.75 s of 1.00 s (36000 of 48000 frames)" },
    { "FLAC cut mid-audio", ".flac", 16, 2, DamageCase::cutInHalf, 0, " is cut short: its audio ends after " },
    { "FLAC with scrambled bytes", ".flac", 24, 1, DamageCase::scrambledMiddle, 0, " is damaged: its audio cannot be decoded after " },
    // In the last frame but one, which the decoder reaches with the whole file read.
    { "FLAC scrambled near its end", ".flac", 16, 1, DamageCase::scrambledNearTheEnd, 6500, " is damaged: its audio cannot be decoded after 0.8" },
    // libsndfile decodes the blocks a cut file lacks as silence.
    { "IMA ADPCM WAV cut mid-audio", ".ima.wav", 16, 2, DamageCase::cutInHalf, 0, " is cut short: its audio ends after " },
    { "Ogg Vorbis cut mid-audio", ".ogg", 16, 2, DamageCase::cutInHalf, 0, " is cut short: its audio ends after " },
    { "Ogg Vorbis cut between pages", ".ogg", 16, 2, DamageCase::cutAtAPageInTheMiddle, 0, " is cut short: its audio ends after " },
    { "Ogg Vorbis with scrambled bytes", ".ogg", 16, 1, DamageCase::scrambledMiddle, 0, " is damaged: its audio cannot be decoded after " },
    // The Info frame LAME writes gives the length.
    { "MP3 cut mid-audio", ".mp3", 16, 2, DamageCase::cutInHalf, 0, " is cut short: its audio ends after 0.4" },
    // MP3 frames carry no checksum: damage shows where it breaks a frame's header.
    { "MP3 with scrambled frames", ".mp3", 16, 1, DamageCase::scrambledMiddle, 2048, " is damaged: its audio cannot be decoded after 0.4" },
};

// Rewrites the file in place. numFrames must be the number the fixture was written with, since the
// size of the header is worked out from it. The random bytes come from a fixed seed, so the damage
// is the same in each run.
void spoil (const juce::File& file, const DamageCase& test, int numFrames)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));

    // JUCE's WAV and AIFF writers put the samples last.
    const auto bytesPerFrame = (size_t) (test.numChannels * test.bitsPerSample / 8);
    // For 48000 stereo frames of 16 bits, 192000 bytes are taken off the file's size and the rest
    // is header. The figure has no meaning for a compressed file, and just cutAfterFrames uses it,
    // so that kind of damage belongs to the uncompressed WAV and AIFF cases.
    const auto headerSize = bytes.getSize() - (size_t) numFrames * bytesPerFrame;

    // The header is kept as it was and goes on announcing all 48000 frames, which is how the
    // reader can tell that some are missing.
    if (test.damage == DamageCase::cutAfterFrames)
        bytes.setSize (headerSize + (size_t) test.frames * bytesPerFrame + 1);
    else if (test.damage == DamageCase::cutInHalf)
        bytes.setSize (bytes.getSize() / 2);
    else if (test.damage == DamageCase::cutAtAPageInTheMiddle)
    {
        const auto* start = static_cast<const char*> (bytes.getData());
        // From the middle, the search goes back to the nearest "OggS", with which each Ogg page
        // begins. Cutting just before it leaves whole pages, so nothing is broken at the cut
        // itself, and only the absence of the page marked as the last one shows that the stream
        // goes on.
        auto pageStart = bytes.getSize() / 2;

        while (pageStart > 0 && std::memcmp (start + pageStart, "OggS", 4) != 0)
            --pageStart;

        bytes.setSize (pageStart);
    }
    else if (test.damage == DamageCase::scrambledNearTheEnd)
        juce::Random (5).fillBitsRandomly (juce::addBytesToPointer (bytes.getData(), (bytes.getSize() - (size_t) test.frames) & ~(size_t) 3), 64);
    else // from the middle, on a four-byte boundary, where JUCE's Random writes whole ints
        juce::Random (5).fillBitsRandomly (juce::addBytesToPointer (bytes.getData(), bytes.getSize() / 2 & ~(size_t) 3), test.frames > 0 ? (size_t) test.frames : 64);

    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}
} // namespace

// The output exists beforehand and the damage may lie deep in the input, so part of the new output
// may have been written when the error comes up. The old file must survive that, and the message
// must say how much of the audio was found.
TEST_F (CommandLineFixture, DamagedInputIsRefusedNamingTheFileAndHowFarItGot)
{
    (files / "out.wav").replaceWithText ("last week's render");

    for (const auto& test : damageCases)
    {
        SCOPED_TRACE (test.what);
        const auto source = files / (juce::String ("damaged") + test.extension);
        writeFixture (source, noiseBuffer (test.numChannels, 48000, 23), 48000.0, test.bitsPerSample);
        // The same 48000 as in the line above: spoil() has no other way to know where the samples
        // of a WAV or AIFF begin.
        spoil (source, test, 48000);
        const auto before = filesIn (files.folder);

        const auto run = runHost ({ "render", source.getFullPathName(), path ("out.wav") });

        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.startsWith ("kr7-host: " + source.getFullPathName() + test.message)) << run.output;
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;

        // Spoilt in the middle, the audio before it was found.
        if (test.damage != DamageCase::cutAfterFrames)
        {
            // Many rows stop at "after ", leaving the time open. This keeps them from being
            // satisfied by a reader that gave up at the very beginning.
            EXPECT_FALSE (run.output.contains (" after 0.00 s")) << run.output;
        }

        // The text is written once, ahead of the loop, so a case that overwrote it would fail
        // those after it too.
        EXPECT_EQ ((files / "out.wav").loadFileAsString(), "last week's render");
        EXPECT_EQ (filesIn (files.folder), before);
    }
}

//==============================================================================
namespace
{
/** An encoded file, and the same decoded to a WAV by a Debian tool. */
struct DecodedCase
{
    const char* what;
    const char* extension;
    int numChannels;
    double sampleRate;
    const char* written;
};

// Each format comes in stereo and in mono and at both rates, so neither the layout nor the rate
// can be taken for granted. One second's worth of frames is written whatever the rate.
const DecodedCase decodedCases[] {
    { "MP3, stereo", ".mp3", 2, 44100.0, "1.00 s, stereo, 44100 Hz" },
    { "MP3, mono", ".mp3", 1, 48000.0, "1.00 s, mono, 48000 Hz" },
    { "Ogg Vorbis, stereo", ".ogg", 2, 48000.0, "1.00 s, stereo, 48000 Hz" },
    { "Ogg Vorbis, mono", ".ogg", 1, 44100.0, "1.00 s, mono, 44100 Hz" },
};
} // namespace

// Renders the encoded file directly, and renders a WAV decoded from it by another tool, both with
// the same settings. If kr7-host decodes properly the two outputs agree, without the test having
// to know what a lossy encoder did to the noise.
TEST_F (CommandLineFixture, RendersOggVorbisAndMp3AsTheirDecodersGiveThem)
{
    for (const auto& test : decodedCases)
    {
        SCOPED_TRACE (test.what);
        const auto encoded = files / (juce::String ("in") + test.extension);
        // Quiet enough that no decoded sample goes beyond full scale, where SoX clips.
        auto audio = noiseBuffer (test.numChannels, (int) test.sampleRate, 41);
        audio.applyGain (0.4f);
        writeFixture (encoded, audio, test.sampleRate, 16);

        // mpg123 decodes with the same library, to floats; SoX takes 16-bit
        // integers from libvorbisfile, which gives kr7-host floats.
        const auto decoded = files / "decoded.wav";
        const auto isMp3 = juce::String (test.extension) == ".mp3";

        if (isMp3)
            runTool ({ "mpg123", "--quiet", "--encoding", "f32", "--wav", decoded.getFullPathName(), encoded.getFullPathName() });
        else
            runTool ({ "sox", encoded.getFullPathName(), "-e", "floating-point", "-b", "32", decoded.getFullPathName() });

        const auto run = runHost ({ "render", encoded.getFullPathName(), path ("out.wav"), "--rate", "0.7" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // The duration also says something about padding. MP3 audio comes in frames of 1152
        // samples, and a second at 44100 Hz needs at least 39 of them: 44928 samples, or 1.02 s.
        // To print 1.00 s, the extra samples have to be left out.
        EXPECT_EQ (run.output, "Wrote " + path ("out.wav") + ": " + test.written + ", 32-bit float\n");
        ASSERT_EQ (runHost ({ "render", decoded.getFullPathName(), path ("expected.wav"), "--rate", "0.7" }).exitCode, 0);

        if (isMp3)
        {
            // mpg123 here is the build machine's, whose decoder has routines of
            // its own for each processor: a build for another one decodes with
            // that one's library, which mpg123 here does not run.
            if (! builtForAnotherProcessor())
            {
                // Byte for byte, since both sides come from floats made by the same decoding
                // library on the same processor.
                EXPECT_TRUE ((files / "out.wav").hasIdenticalContentTo (files / "expected.wav"));
            }
            // The tolerance below is for Ogg Vorbis alone. MP3 is either compared exactly or, in a
            // build for another processor, judged by its closing line.
            continue;
        }

        // Within SoX's rounding to 16 bits: the chorus mixes two halves of the input.
        const auto written = readWithJuce (files / "out.wav");
        const auto expected = readWithJuce (files / "expected.wav");
        ASSERT_EQ (written.getNumChannels(), expected.getNumChannels());
        // Checked before the loop, which takes its range from one buffer and reads the other at
        // the same places.
        ASSERT_EQ (written.getNumSamples(), expected.getNumSamples());

        for (int ch = 0; ch < written.getNumChannels(); ++ch)
            for (int i = 0; i < written.getNumSamples(); ++i)
                ASSERT_NEAR (written.getSample (ch, i), expected.getSample (ch, i), 1.0f / 32768.0f) << ch << ", " << i;
    }
}

//==============================================================================
namespace
{
/** A format written by name, what the closing line calls it, and whether it
    holds the render's samples exactly.
*/
struct WrittenFormatCase
{
    const char* name;
    std::vector<juce::String> options;
    // The last part of the closing line. For integer formats it gives the width, for W64 and CAF
    // without --bits the words "32-bit float", and for Opus just the format.
    const char* written;
    // True where the file holds the same 32-bit floats as the reference. Integer widths round them
    // and Opus is lossy, so for those the length, the rate and the channels are compared and the
    // samples are not.
    bool exact;
};

const WrittenFormatCase writtenFormatCases[] {
    { "out.w64", {}, "32-bit float W64", true },
    { "out.caf", {}, "32-bit float CAF", true },
    { "out.w64", { "--bits", "24", "--no-dither" }, "24-bit W64", false },
    { "out.caf", { "--bits", "16" }, "16-bit CAF", false },
    { "out.opus", {}, "Ogg Opus", false },
};
} // namespace

// The program's own reader is used on files its own writer made, with a float WAV of the same
// render as the reference.
TEST_F (CommandLineFixture, WritesW64CafAndOpusThatItReadsBack)
{
    ASSERT_EQ (runHost ({ "render", path ("in.wav"), path ("float.wav") }).exitCode, 0);
    kr7audiofiles::AudioFileContents expected;
    ASSERT_TRUE (kr7audiofiles::readAudioFile (files / "float.wav", expected).wasOk());

    for (const auto& test : writtenFormatCases)
    {
        SCOPED_TRACE (test.name + juce::StringArray (test.options.data(), (int) test.options.size()).joinIntoString (" "));
        juce::StringArray arguments { "render", path ("in.wav"), path (test.name) };

        for (const auto& option : test.options)
            arguments.add (option);

        const auto run = runHost (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.endsWith (juce::String (", ") + test.written + "\n")) << run.output;

        // Read back as kr7-host reads any input: the same length and rate, and
        // for floats the same samples to the bit.
        kr7audiofiles::AudioFileContents read;
        const auto readBack = kr7audiofiles::readAudioFile (files / test.name, read);
        ASSERT_TRUE (readBack.wasOk()) << readBack.getErrorMessage();
        EXPECT_EQ (read.sampleRate, expected.sampleRate);
        EXPECT_EQ (read.samples.getNumChannels(), expected.samples.getNumChannels());
        // For Opus this is more than a formality: the encoder delays the audio and fills up its
        // last packet, so the same number of frames comes back only if both are trimmed again.
        EXPECT_EQ (read.samples.getNumSamples(), expected.samples.getNumSamples());

        if (test.exact)
        {
            EXPECT_TRUE (sameAudio (read.samples, expected.samples));
        }
    }
}

// Refuses the options and rates that have no meaning for the format, instead of ignoring the first
// or resampling for the second.
TEST_F (CommandLineFixture, OpusTakesNoBitDepthNorARateItCannotEncode)
{
    const auto bits = runHost ({ "render", path ("in.wav"), path ("out.opus"), "--bits", "16" });
    EXPECT_EQ (bits.exitCode, 1);
    EXPECT_EQ (bits.output, "kr7-host: --bits is for WAV, FLAC, AIFF, W64 and CAF; Ogg Opus is lossy, encoded from the floats\n");

    // Opus takes 8000, 12000, 16000, 24000 and 48000 Hz, and CD audio's 44100 is not among them.
    // The fixture's own 48000 Hz would be accepted, so this test needs a file of its own.
    writeTestWav (files / "cd.wav", noiseBuffer (2, 4410, 3), 44100.0);
    const auto rate = runHost ({ "render", path ("cd.wav"), path ("out.opus") });
    EXPECT_EQ (rate.exitCode, 1);
    EXPECT_EQ (rate.output, "kr7-host: cannot write " + path ("out.opus") + " as Ogg Opus at 44100 Hz\n");
    // Covers both runs above, which name the same output.
    EXPECT_FALSE ((files / "out.opus").exists());
}

TEST_F (CommandLineFixture, Reads64BitFloatWavAsTheNearest32BitFloats)
{
    // Doubles that are floats exactly: the render is the float file's, bit for bit.
    const auto audio = noiseBuffer (2, 24000, 43);
    writeTestWav (files / "floats.wav", audio, 48000.0);

    // The header is written field by field so that the test controls exactly what it says. The
    // stream writes its numbers little-endian, as RIFF requires.
    juce::MemoryOutputStream doubles;
    // Two channels of eight bytes, so 16 bytes to a frame and 384000 for the 24000 frames.
    const auto bytesPerFrame = 2 * (int) sizeof (double);
    doubles.write ("RIFF", 4);
    // The size counts what follows this field: 4 bytes for "WAVE", 24 for the format chunk with
    // its name and size, and 8 for the data chunk's name and size make 36, and the samples come on
    // top, 384036 in all.
    doubles.writeInt (36 + audio.getNumSamples() * bytesPerFrame);
    doubles.write ("WAVEfmt ", 8);
    // The length of the format chunk's contents: the tag, channels, rate, bytes a second, bytes a
    // frame and bits a sample, at 2 + 2 + 4 + 4 + 2 + 2 bytes.
    doubles.writeInt (16);
    doubles.writeShort ((short) kr7audiofiles::wave::ieeeFloat);
    doubles.writeShort (2);
    doubles.writeInt (48000);
    // Bytes a second, which must fit the rate and the frame size: 48000 times 16 is 768000.
    doubles.writeInt (48000 * bytesPerFrame);
    doubles.writeShort ((short) bytesPerFrame);
    doubles.writeShort (64);
    doubles.write ("data", 4);
    doubles.writeInt (audio.getNumSamples() * bytesPerFrame);

    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            doubles.writeDouble ((double) audio.getSample (ch, i));

    ASSERT_TRUE ((files / "doubles.wav").replaceWithData (doubles.getData(), doubles.getDataSize()));

    const auto run = runHost ({ "render", path ("doubles.wav"), path ("from-doubles.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.output, "Wrote " + path ("from-doubles.wav") + ": 0.50 s, stereo, 48000 Hz, 32-bit float\n");
    ASSERT_EQ (runHost ({ "render", path ("floats.wav"), path ("from-floats.wav") }).exitCode, 0);
    // A float widened to a double and narrowed again is the same float, so nothing may differ,
    // down to the last byte. Reading by way of integers would show up here.
    EXPECT_TRUE ((files / "from-doubles.wav").hasIdenticalContentTo (files / "from-floats.wav"));

    // And the one SoX writes.
    runTool ({ "sox", "-n", "-b", "64", "-e", "floating-point", path ("sox.wav"), "synth", "1", "sine", "440" });
    // SoX lays out its header in its own way, so this checks that reading does not depend on the
    // header written above. The closing line is compared and the samples are not.
    const auto soxRun = runHost ({ "render", path ("sox.wav"), path ("from-sox.wav") });
    EXPECT_EQ (soxRun.exitCode, 0);
    EXPECT_EQ (soxRun.output, "Wrote " + path ("from-sox.wav") + ": 1.00 s, mono, 48000 Hz, 32-bit float\n");
}

//==============================================================================
namespace
{
/** Sets a 16-bit or 32-bit little-endian field of a WAV's "fmt " chunk, or a
    big-endian one of an AIFF's chunk, at its offset in the chunk's data.
*/
void patchHeader (const juce::File& file, const char* chunk, int offset, juce::uint32 value, int size)
{
    // Changes one number in a file that is otherwise correct, so that a refusal can be put down to
    // that number alone. size is the field's width in bytes, 2 or 4 in the calls here.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto* begin = static_cast<const char*> (bytes.getData());
    // The first place where the chunk's four letters occur. If they are nowhere, the search ends
    // at the file's size, and the next check stops the change from being made outside the data.
    const auto at = (int) (std::search (begin, begin + bytes.getSize(), chunk, chunk + 4) - begin);
    ASSERT_LT (at, (int) bytes.getSize());
    const auto bigEndian = juce::String (chunk) != "fmt ";

    // Eight bytes, the chunk's name and its size, lie between its start and its data, so an offset
    // of -8 reaches the name itself; two of the refusals rename a chunk that way. A rate of 48000,
    // 0xbb80, is written as 80 bb 00 00 in a WAV and would be 00 00 bb 80 in an AIFF.
    for (int i = 0; i < size; ++i)
        bytes[(size_t) (at + 8 + offset + i)] = (char) (value >> (8 * (bigEndian ? size - 1 - i : i)));

    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

/** A file kr7-host does not read, and the reason it gives. */
struct RefusalCase
{
    const char* what;
    // The extension matters to the tools that make the file and to writeTestAudio(), which take
    // the format from it.
    const char* name;
    // A plain function pointer, so the lambdas in the tables can capture nothing and work from the
    // file they are given.
    void (*make) (const juce::File&);
    // All that follows the file's path up to the end of the line. The table of encodings that are
    // accepted leaves it empty.
    const char* message;
};

// The sound file that most of the cases start from before one field is changed: a tenth of a
// second of stereo, so that making it takes no time.
void writeWav16 (const juce::File& file)
{
    writeTestAudio (file, noiseBuffer (2, 4800, 47), 48000.0, 16);
}

/** A 16-bit WAV with a LIST chunk before its format whose entries' sizes go
    beyond it, the second sending libsndfile 16 bytes back to the first: it
    reads round them for ever.
*/
void writeWavWithAnOverlongListEntry (const juce::File& file)
{
    writeWav16 (file);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    juce::MemoryOutputStream list;
    list.write ("LIST", 4);
    // Four numbers of four bytes, which is the chunk's true length. What the chunk says about
    // itself is right; the entries inside it are what mislead.
    list.writeInt (16);
    list.writeInt (-1); // an entry's name
    list.writeInt (-1); // and size, beyond the chunk
    list.writeInt (-1);
    list.writeInt (-16);
    // Byte 12 is just behind "RIFF", the size and "WAVE", so the new chunk is the first one a
    // reader meets, ahead of the format.
    bytes.insert (list.getData(), list.getDataSize(), 12);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

// A tenth of a second of a sine from SoX's own generator: -n stands for no input file. The
// container comes from the output's extension, and the encoding is the one named.
void withSox (const juce::File& file, const char* encoding)
{
    runTool ({ "sox", "-n", "-e", encoding, file.getFullPathName(), "synth", "0.1", "sine", "440" });
}

// Most rows break the header itself, so the file is refused as unreadable. The last two have
// headers that read well and a rate outside 8000 to 768000 Hz, which gets a message of its own.
// "WAV without its format" flips one bit in each letter of the chunk's name: 0x20746d66 with
// 0x20202020 gives 0x00544d46, so the file holds "FMT" and a zero byte, and no "fmt " is found.
const RefusalCase refusalCases[] {
    { "a LIST entry beyond its chunk", "list.wav", writeWavWithAnOverlongListEntry, " is a WAV file whose header cannot be read" },
    // libsndfile names no encoding it does not read: their headers are refused whole.
    { "16-bit float WAV", "half.wav", [] (const juce::File& f) { writeWav16 (f); patchHeader (f, "fmt ", 0, kr7audiofiles::wave::ieeeFloat, 2); },
      " is a WAV file whose header cannot be read" },
    { "unknown format tag", "tag.wav", [] (const juce::File& f) { writeWav16 (f); patchHeader (f, "fmt ", 0, 0x1234, 2); },
      " is a WAV file whose header cannot be read" },
    { "AIFF of more channels than libsndfile takes", "wide.aiff",
      [] (const juce::File& f) {
          writeTestAudio (f, noiseBuffer (1, 4800, 47), 48000.0, 16);
          // The first field of an AIFF's COMM chunk is the number of channels, two bytes wide.
          patchHeader (f, "COMM", 0, 3000, 2);
      },
      " is an AIFF file whose header cannot be read" },
    { "AIFF without its samples' chunk", "no-samples.aiff",
      [] (const juce::File& f) {
          writeTestAudio (f, noiseBuffer (1, 4800, 47), 48000.0, 16);
          // An offset of -8 reaches the chunk's name instead of its contents. Chunk names are
          // case-sensitive, so in small letters the samples' chunk counts as an unknown one.
          patchHeader (f, "SSND", -8, 0x73736e64, 4); // "ssnd"
      },
      " is an AIFF file whose header cannot be read" },
    { "AIFF whose samples start before their chunk", "samples-before.aiff",
      [] (const juce::File& f) {
          writeTestAudio (f, noiseBuffer (1, 4800, 47), 48000.0, 16);
          // The first number in the chunk says how far into it the samples start. As a negative
          // number it points to a place ahead of the chunk, in the header.
          patchHeader (f, "SSND", 0, (juce::uint32) -40, 4);
      },
      " is an AIFF file whose header cannot be read" },
    { "Ogg FLAC", "flac.ogg", [] (const juce::File& f) { writeWav16 (f.withFileExtension (".wav")); runTool ({ "flac", "--silent", "--ogg", "-o", f.getFullPathName(), f.withFileExtension (".wav").getFullPathName() }); f.withFileExtension (".wav").deleteFile(); },
      " is an Ogg file whose header cannot be read" },
    { "an ID3 tag, then no MP3", "tagged.mp3", [] (const juce::File& f) { f.replaceWithText (juce::String ("ID3\x03") + juce::String::repeatedString ("\x00", 6) + "not audio"); },
      " is an MP3 file whose header cannot be read" },
    { "WAV without its format", "no-format.wav", [] (const juce::File& f) { writeWav16 (f); patchHeader (f, "fmt ", -8, 0x20746d66u ^ 0x20202020u, 4); },
      " is a WAV file whose header cannot be read" },
    // Beyond a signed 32-bit rate, which is all libsndfile holds.
    { "the largest rate", "huge-rate.wav", [] (const juce::File& f) { writeWav16 (f); patchHeader (f, "fmt ", 4, 0xffffffff, 4); },
      " is a WAV file whose header cannot be read" },
    { "a rate of 1 Hz", "one-hertz.wav", [] (const juce::File& f) { writeWav16 (f); patchHeader (f, "fmt ", 4, 1, 4); },
      " declares a sample rate of 1 Hz; kr7-host renders at 8000 to 768000 Hz" },
    { "a FLAC above 768 kHz", "fast.flac", [] (const juce::File& f) { writeWav16 (f.withFileExtension (".wav")); patchHeader (f.withFileExtension (".wav"), "fmt ", 4, 1000000, 4); runTool ({ "flac", "--silent", "--lax", "-o", f.getFullPathName(), f.withFileExtension (".wav").getFullPathName() }); f.withFileExtension (".wav").deleteFile(); },
      " declares a sample rate of 1000000 Hz; kr7-host renders at 8000 to 768000 Hz" },
};

/** Files of encodings libsndfile decodes, which kr7-host once refused. */
const RefusalCase decodedEncodings[] {
    { "12-bit WAV", "twelve.wav", [] (const juce::File& f) { writeWav16 (f); patchHeader (f, "fmt ", 14, 12, 2); }, "" },
    { "12-bit AIFF", "twelve.aiff", [] (const juce::File& f) { writeTestAudio (f, noiseBuffer (1, 4800, 47), 48000.0, 16); patchHeader (f, "COMM", 6, 12, 2); }, "" },
    { "A-law WAV", "a-law.wav", [] (const juce::File& f) { withSox (f, "a-law"); }, "" },
    { "mu-law WAV", "mu-law.wav", [] (const juce::File& f) { withSox (f, "u-law"); }, "" },
    { "IMA ADPCM WAV", "ima.wav", [] (const juce::File& f) { withSox (f, "ima-adpcm"); }, "" },
    { "MS ADPCM WAV", "ms.wav", [] (const juce::File& f) { withSox (f, "ms-adpcm"); }, "" },
    { "GSM WAV", "gsm.wav", [] (const juce::File& f) { withSox (f, "gsm-full-rate"); }, "" },
};
} // namespace

// Checks that the encodings are accepted and lead to an output, not how they sound. The rows share
// the type used for refusals, and its message plays no part here.
TEST_F (CommandLineFixture, RendersTheEncodingsLibsndfileDecodes)
{
    for (const auto& test : decodedEncodings)
    {
        SCOPED_TRACE (test.what);
        const auto source = files / test.name;
        // Each row makes its own source under its own name; the output's name is shared by all of
        // them.
        test.make (source);

        const auto run = runHost ({ "render", source.getFullPathName(), path ("out.wav") });

        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.startsWith ("Wrote " + path ("out.wav") + ": ")) << run.output;
    }
}

TEST_F (CommandLineFixture, AFileItDoesNotReadIsRefusedWithTheReasonBeforeAnyWork)
{
    for (const auto& test : refusalCases)
    {
        SCOPED_TRACE (test.what);
        const auto source = files / test.name;
        test.make (source);
        // Taken after the source is made, since that can involve helper files which are deleted
        // again. The comparison below then covers the render alone.
        const auto before = filesIn (files.folder);

        const auto run = runHost ({ "render", source.getFullPathName(), path ("out.wav") });

        EXPECT_EQ (run.exitCode, 1);
        // Compared in full, so a warning printed by a decoding library on its own account would
        // fail the test as well.
        EXPECT_EQ (run.output, "kr7-host: " + source.getFullPathName() + test.message + "\n");
        EXPECT_EQ (filesIn (files.folder), before);
    }
}

TEST_F (CommandLineFixture, RendersAtTheLowestAndHighestRatesItAccepts)
{
    // Both ends of the range are accepted, as the refusals of 1 Hz and 1000000 Hz lie outside it.
    // The values are unsigned because patchHeader() takes them so.
    for (const auto rate : { 8000u, 768000u })
    {
        SCOPED_TRACE (rate);
        writeWav16 (files / "rate.wav");
        // Just the rate in the header is changed, 4 bytes into the format chunk's data. The same
        // 4800 frames are then 0.6 s at the low end and a few milliseconds at the high one, and so
        // the duration is left out of the check.
        patchHeader (files / "rate.wav", "fmt ", 4, rate, 4);

        const auto run = runHost ({ "render", path ("rate.wav"), path ("out.wav") });

        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains (", stereo, " + juce::String (rate) + " Hz, 32-bit float")) << run.output;
    }
}

//==============================================================================
TEST_F (CommandLineFixture, PipedInAndOutItWritesWhatItWritesToAFile)
{
    // Uneven blocks and a rate of its own, so that the options are seen to work with pipes as
    // well.
    ASSERT_EQ (runHost ({ "render", path ("in.wav"), path ("file.wav"), "--rate", "0.6", "--blocks", "512,7" }).exitCode, 0);

    // The audio and the closing line go to different files. If a message strayed into the audio,
    // or audio into the messages, one of the two comparisons below would fail.
    const auto run = runShell ("cat " + path ("in.wav").quoted() + " | {host} render - - --rate 0.6 --blocks 512,7 > "
                               + path ("piped.wav").quoted() + " 2> " + path ("messages.txt").quoted());
    ASSERT_EQ (run.exitCode, 0) << run.output;

    EXPECT_TRUE ((files / "piped.wav").hasIdenticalContentTo (files / "file.wav"));
    EXPECT_EQ ((files / "messages.txt").loadFileAsString(), "Wrote standard output: 0.50 s, stereo, 48000 Hz, 32-bit float\n");
}

TEST_F (CommandLineFixture, AStreamThatLeavesItsLengthOpenIsReadToTheEnd)
{
    // A copy of in.wav whose header does not say how long the audio is, as a program writing into
    // a pipe may leave it. The samples are the same, so the plain render of in.wav is the
    // reference.
    copyWithDataSize (files / "in.wav", files / "open.wav");
    ASSERT_EQ (runHost ({ "render", path ("in.wav"), path ("file.wav") }).exitCode, 0);

    // Into a file, whose header then gives the length; into a pipe, whose stays open.
    const auto toFile = runShell ("cat " + path ("open.wav").quoted() + " | {host} render - " + path ("from-pipe.wav").quoted());
    ASSERT_EQ (toFile.exitCode, 0) << toFile.output;
    // The output is an ordinary file, so its header can be completed once the input has ended, and
    // must not show that the input's length was unknown.
    EXPECT_TRUE ((files / "from-pipe.wav").hasIdenticalContentTo (files / "file.wav"));

    // The cat at the end matters: redirected straight into a file, standard output could be wound
    // back and its header filled in. Through a pipe it cannot.
    const auto toPipe = runShell ("cat " + path ("open.wav").quoted() + " | {host} render - - | cat > " + path ("through-pipes.wav").quoted());
    ASSERT_EQ (toPipe.exitCode, 0) << toPipe.output;
    // The reference is made in the same way as the open input, by opening the length of a finished
    // render, so the two files can be compared byte for byte.
    copyWithDataSize (files / "file.wav", files / "open-expected.wav");
    EXPECT_TRUE ((files / "through-pipes.wav").hasIdenticalContentTo (files / "open-expected.wav"));
}

TEST_F (CommandLineFixture, APipeThatEndsEarlyIsRefusedNamingStandardInput)
{
    // JUCE's header is 104 bytes and a stereo float frame 8: 6237 whole frames.
    const auto run = runShell ("head -c 50000 " + path ("in.wav").quoted() + " | {host} render - " + path ("out.wav").quoted());

    EXPECT_EQ (run.exitCode, 1);
    // 50000 bytes less the 104 of the header are 49896, and divided by 8 that is 6237 exactly. At
    // 48000 Hz this is 0.13 s. The header still announces 24000 frames, which is where the 0.50 s
    // comes from.
    EXPECT_EQ (run.output, "kr7-host: standard input is cut short: its audio ends after 0.13 s of 0.50 s (6237 of 24000 frames)\n");
    EXPECT_FALSE ((files / "out.wav").exists());
}

TEST_F (CommandLineFixture, TheClosingLineCountsClippedSamplesAsOneOrMany)
{
    // One and two are the cases between which the wording changes.
    for (const auto& [numLoud, said] : { std::pair<int, const char*> { 1, "1 sample clipped" }, { 2, "2 samples clipped" } })
    {
        SCOPED_TRACE (said);

        // Passed through as it is (the host's bypass), each sample beyond full scale is one clipped.
        juce::AudioBuffer<float> quiet (2, 4800);
        // JUCE does not clear a new buffer, so without this the samples not set below could hold
        // anything, some of it perhaps beyond full scale.
        quiet.clear();

        // 1.5 is 49152 at 16 bits, well above 32767, so each of these is certain to be clipped.
        // They are all in the first channel, and samples are counted, not frames.
        for (int i = 0; i < numLoud; ++i)
            quiet.setSample (0, 100 + i, 1.5f);

        writeTestWav (files / "loud-samples.wav", quiet, 48000.0);
        // Each option is needed: with the bypass the chorus cannot spread or weaken the loud
        // samples, 16 bits give them something to be clipped against, and without dither nothing
        // else is altered.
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
    // SoX's warnings are thrown away here, since the header it writes into a pipe cannot give the
    // real length and it may say so.
    const auto synth = juce::String (" synth 1 sine 440 2> /dev/null");
    // The same sound written into a file, where SoX can fill in the length. Its render is what the
    // piped one is compared with.
    ASSERT_EQ (runShell (sox + path ("whole.wav").quoted() + synth).exitCode, 0);
    const auto piped = runShell ("set -o pipefail; " + sox + "-t wav -" + synth + " | {host} render - " + path ("from-pipe.wav").quoted());
    ASSERT_EQ (piped.exitCode, 0) << piped.output;
    const auto fromFile = runHost ({ "render", path ("whole.wav"), path ("from-file.wav") });
    ASSERT_EQ (fromFile.exitCode, 0) << fromFile.output;

    // The same audio, less the one small read (64 frames) the pipe ran out in.
    const auto fromPipe = readWithJuce (files / "from-pipe.wav"), whole = readWithJuce (files / "from-file.wav");
    // The upper end is left open, and the loop below compares as many frames as both have. If the
    // missing blocks were filled with silence up to the open length, the piped render would go on
    // far beyond the other.
    EXPECT_GT (fromPipe.getNumSamples(), whole.getNumSamples() - 64);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < std::min (fromPipe.getNumSamples(), whole.getNumSamples()); ++i)
            ASSERT_EQ (fromPipe.getSample (ch, i), whole.getSample (ch, i)) << ch << ", " << i;
}

// The pipeline a user would build: SoX decodes, kr7-host renders, and SoX takes the result. It
// passes only if the header that kr7-host writes into a pipe is one that another program accepts
// without complaint.
TEST_F (CommandLineFixture, SitsInAPipeBetweenSoxCommands)
{
    // (The first SoX grumbles about JUCE's float WAV header in the fixture.)
    const auto run = runShell ("set -o pipefail; sox " + path ("in.wav").quoted() + " -t wav - 2> /dev/null | {host} render - - --rate 0.6 | sox -t wav - -e floating-point -D "
                               + path ("out.wav").quoted() + " 2> " + path ("sox.txt").quoted());
    ASSERT_EQ (run.exitCode, 0) << run.output << (files / "sox.txt").loadFileAsString();
    // Both SoX commands have their messages sent elsewhere, so what is left on the terminal's side
    // of the pipeline is kr7-host's closing line and nothing more.
    EXPECT_EQ (run.output, "Wrote standard output: 0.50 s, stereo, 48000 Hz, 32-bit float\n");

    // SoX says nothing about the stream kr7-host hands it.
    EXPECT_EQ ((files / "sox.txt").loadFileAsString(), "");

    // SoX carries samples as 32-bit integers, scaled in and out a little
    // differently: the same within a float's last bit or two (-D: no dither).
    const auto expected = renderHosted (input, 48000.0, { 512 }, { { 0, "Rate", 0.6f } });
    const auto written = readWithJuce (files / "out.wav");
    // The lengths are compared before the samples, because the loop reads both buffers over the
    // length of one.
    ASSERT_EQ (written.getNumSamples(), expected.getNumSamples());
    ASSERT_EQ (written.getNumChannels(), 2);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_NEAR (written.getSample (ch, i), expected.getSample (ch, i), 1.0e-7f) << ch << ", " << i;
}

//==============================================================================
TEST_F (CommandLineFixture, OnATerminalTheProgressBarStaysOffStandardOutput)
{
    // Eight seconds, the same length as in the test without a terminal: there no bar may appear,
    // and here one has to.
    writeTestWav (files / "long.wav", noiseBuffer (2, 48000 * 8, 9), 48000.0);
    ASSERT_EQ (runHost ({ "render", path ("long.wav"), path ("file.wav") }).exitCode, 0);

    // Standard output goes into a file while standard error stays on the terminal. The bar must
    // therefore look at, and write to, the stream that carries the messages.
    const auto run = runInTerminal ("{host} render " + path ("long.wav").quoted() + " - > " + path ("piped.wav").quoted());
    ASSERT_EQ (run.exitCode, 0) << run.output;

    EXPECT_TRUE (run.output.contains ("] 100%")) << run.output; // the bar, on the terminal
    EXPECT_TRUE (run.output.contains ("Wrote standard output: 8.00 s")) << run.output;
    // The reference was rendered without a terminal, so a single byte of the bar in the audio
    // would make the files differ.
    EXPECT_TRUE ((files / "piped.wav").hasIdenticalContentTo (files / "file.wav"));
}

TEST_F (CommandLineFixture, NeverReadsAudioFromATerminalNorWritesItToOne)
{
    // In the first case the keyboard would be read as audio, in the second the audio would be
    // printed on the screen. Both have to be refused before anything is waited for or written.
    const std::pair<const char*, const char*> cases[] {
        { "{host} render - out.wav", "kr7-host: standard input is a terminal; \"-\" reads a WAV piped into kr7-host" },
        { "{host} render in.wav -", "kr7-host: standard output is a terminal; \"-\" writes a WAV into a pipe or a redirected file" },
    };

    const auto before = filesIn (files.folder);

    for (const auto& [commandLine, message] : cases)
    {
        SCOPED_TRACE (commandLine);
        // The redirection that the other tests add is missing here on purpose, so "-" means the
        // terminal itself.
        const auto run = runInTerminal ("cd " + files.folder.getFullPathName().quoted() + " && " + commandLine);

        EXPECT_EQ (run.exitCode, 1);
        // A terminal turns the newline into a carriage return and a newline; trimEnd() removes
        // both, and the rest must be the message exactly.
        EXPECT_EQ (run.output.trimEnd(), message);
        EXPECT_EQ (filesIn (files.folder), before);
    }
}

//==============================================================================
TEST_F (CommandLineFixture, WithoutAJackServerLiveSaysWhatToStartForTheJackLibraryItRunsOn)
{
    // libjack keeps a database of its metadata in /dev/shm, one for the
    // machine, and an emulated libjack's libdb refuses the one the build
    // machine's libjack made, in a line of its own: a mix no real machine has.
    if (builtForAnotherProcessor())
        GTEST_SKIP() << "an emulated libjack shares this machine's JACK metadata database, which its libdb refuses";

    // A server name and a runtime folder no server has, so that none is found here.
    const auto noServer = "JACK_DEFAULT_SERVER=kr7-none-" + juce::String (juce::Random().nextInt64() & 0xffffff);
    // PipeWire's socket is looked for in this folder. Pointing it at the test's own keeps a
    // session running on the developer's machine from answering.
    const auto noRuntime = "XDG_RUNTIME_DIR=" + files.folder.getFullPathName();

    // The first command gets both variables and runs on the JACK library it finds; the second goes
    // through pw-jack, which puts PipeWire's library in its place. The same program must notice
    // which one it has and advise accordingly.
    const std::pair<juce::StringArray, juce::String> cases[] {
        { { "env", noServer, noRuntime, KR7_HOST_EXECUTABLE, "live", "--no-editor" },
          "start one, e.g. \"jackd -d alsa -r 48000 -p 128\" (or with qjackctl), or on PipeWire run \"pw-jack kr7-host live\"\n" },
        // Already on PipeWire's JACK layer, the advice is to start PipeWire itself
        { { "env", noRuntime, "pw-jack", KR7_HOST_EXECUTABLE, "live", "--no-editor" },
          "this is PipeWire's JACK layer, and PipeWire is not running: start it (systemctl --user start pipewire wireplumber)\n" },
    };

    for (const auto& [command, advice] : cases)
    {
        SCOPED_TRACE (command.joinIntoString (" "));
        const auto run = runProgram (command);

        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.startsWith ("kr7-host: no JACK server")) << run.output;
        EXPECT_TRUE (run.output.endsWith (": " + advice)) << run.output;
        // The first newline is also the last character, so the output is one complete line.
        // Messages that a JACK library prints for itself when it finds no server would break this.
        EXPECT_EQ (run.output.indexOfChar ('\n'), run.output.length() - 1) << run.output;
    }
}

// The first line is about the program and the second about the plug-in, with the full path of the
// bundle it loaded. Both version numbers are written out, so they have to be changed here when the
// program's are.
TEST_F (CommandLineFixture, VersionNamesTheToolAndThePlugInItLoads)
{
    const auto run = runHost ({ "--version" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.output, "kr7-host 1.1.0\nKR-7 Rerazu 1.1.0 by Morvane Rededa, " + juce::File (KR7_VST3_BUNDLE).getFullPathName() + "\n");
}

// Keeps the guide honest: its copy of the help text must be what the program prints, so a changed
// option makes this test fail until the guide has been brought up to date.
TEST (HostGuide, ShowsHelpAsKr7HostPrintsIt)
{
    // The guide's copy is the fenced block on the line after this marker, the
    // command as typed first; its examples run in a clone at ~/kr7-rerazu,
    // built by ./build.sh.
    const juce::String marker ("<!-- kr7-host --help as it prints it: the host tests check this copy -->\n");
    const juce::String typed ("$ build/kr7-host --help\n");
    const juce::String guideBundle ("~/kr7-rerazu/build/Source/Kr7Rerazu_artefacts/Release/VST3/KR-7 Rerazu.vst3");

    const auto guide = juce::File (KR7_HOST_GUIDE).loadFileAsString();
    // Stops with a clear message if the marker has gone. Without it the text taken below would be
    // empty, and the test would report a puzzling difference instead.
    ASSERT_TRUE (guide.contains (marker)) << KR7_HOST_GUIDE << " has no marker " << marker;
    const auto fenced = guide.fromFirstOccurrenceOf (marker, false, false);
    ASSERT_TRUE (fenced.startsWith ("```\n" + typed)) << fenced.substring (0, 200);
    // From the line after the typed command up to the closing fence. Both marks are left out, so
    // what remains is the help text with its own final newline.
    const auto copy = fenced.fromFirstOccurrenceOf (typed, false, false).upToFirstOccurrenceOf ("```\n", false, false);

    const auto run = runHost ({ "--help" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The help names the bundle it loads by default, whose path depends on where this build lies.
    // It is replaced by the path in the guide's example clone before the two are compared.
    const auto printed = run.output.replace (juce::File (KR7_VST3_BUNDLE).getFullPathName(), guideBundle);
    // Compared as std::string because googletest then shows long texts line by line, with the
    // differences marked.
    EXPECT_EQ (copy.toStdString(), printed.toStdString()) << KR7_HOST_GUIDE << "'s copy of --help differs from what kr7-host prints";
}

//==============================================================================
TEST_F (CommandLineFixture, InfoJsonListsTheParametersAsTheHostSeesThem)
{
    const auto run = runHost ({ "info", "--json" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // If the output held anything besides the JSON, parsing would fail and the fields below would
    // come out empty, so this also shows that no message is mixed in.
    const auto info = juce::JSON::parse (run.output);
    EXPECT_EQ (info["name"].toString(), "KR-7 Rerazu");
    EXPECT_EQ (info["vendor"].toString(), "Morvane Rededa");
    EXPECT_EQ (info["category"].toString(), "Fx");
    // Turned back into text on a single line and compared whole, so the order of the layouts
    // counts as well as their names.
    EXPECT_EQ (juce::JSON::toString (info["layouts"], true), R"({"accepted": ["mono/mono", "stereo/stereo"], "refused": ["mono/stereo", "stereo/mono", "5.1/5.1"]})");
    EXPECT_EQ ((int) info["latencySamples"], 0);
    EXPECT_EQ ((double) info["tailSeconds"], 0.0);

    const auto* parameters = info["parameters"].getArray();
    // getArray() gives a null pointer when the value is not an array, and the lines below go
    // through it. It points into info, which has to outlive it.
    ASSERT_NE (parameters, nullptr);
    ASSERT_EQ (parameters->size(), 4);

    // Two parameters share a name: index 2 is the plug-in's own bypass and index 3 the one for the
    // host. The name cannot tell them apart, and the hostBypass field can, which is why it is
    // checked for each row.
    const char* names[] { "Rate", "Depth", "Bypass", "Bypass" };
    // Compared exactly, as doubles. The float nearest 0.35 is about 0.34999999 when widened, which
    // would not be equal, so the number must be printed as 0.35. The current values are compared
    // with the same list, since nothing has been changed yet.
    const double defaults[] { 0.35, 0.5, 0.0, 0.0 };

    for (int i = 0; i < 4; ++i)
    {
        const auto& parameter = parameters->getReference (i);
        EXPECT_EQ ((int) parameter["index"], i);
        EXPECT_EQ (parameter["name"].toString(), names[i]);
        EXPECT_EQ ((double) parameter["default"], defaults[i]);
        EXPECT_EQ ((double) parameter["value"], defaults[i]);
        EXPECT_EQ ((bool) parameter["hostBypass"], i == 3);
    }
}

TEST_F (CommandLineFixture, InfoTextShowsTheTable)
{
    const auto run = runHost ({ "info" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // Whole rows are looked for, spaces included, so a column that changes its width or its number
    // of decimals shows up here. The index at the start of a row ties it to the order checked in
    // the JSON.
    for (const auto* line : { "KR-7 Rerazu 1.1.0 by Morvane Rededa",
                              "layouts   accepts mono/mono and stereo/stereo; refuses mono/stereo, stereo/mono and 5.1/5.1",
                              "0      Rate     0.350    0.350  0.350",
                              "3      Bypass   0.000    0.000  Off    host bypass, added by the VST3 layer" })
        EXPECT_TRUE (run.output.contains (line)) << line << "\n"
                                                 << run.output;
}

TEST_F (CommandLineFixture, DemoWritesTheDryAndTwoChorusedFiles)
{
    const auto run = runHost ({ "demo", path ("demo") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // Checked through the output as well as on the disk: the command has to name each file by its
    // full path, into a folder that did not exist before and that it made itself.
    for (const auto* name : { "kr7-demo-dry.wav", "kr7-demo-chorus.wav", "kr7-demo-deep-fast.wav" })
    {
        SCOPED_TRACE (name);
        const auto file = (files / "demo").getChildFile (name);
        EXPECT_TRUE (run.output.contains (file.getFullPathName())) << run.output;

        kr7audiofiles::AudioFileContents contents;
        ASSERT_TRUE (kr7audiofiles::readAudioFile (file, contents).wasOk());
        EXPECT_EQ (contents.sampleRate, 48000.0);
        EXPECT_EQ (contents.samples.getNumChannels(), 2);
        // More than three seconds, 144000 frames: enough to hear the effect, without tying the
        // test to the demo's exact length.
        EXPECT_GT (contents.samples.getNumSamples(), 48000 * 3);
    }

    // Files of the right length could all hold the same audio. These two comparisons show that the
    // chorus is at work and that the second set of settings differs from the first.
    EXPECT_FALSE ((files / "demo/kr7-demo-chorus.wav").hasIdenticalContentTo (files / "demo/kr7-demo-dry.wav"));
    EXPECT_FALSE ((files / "demo/kr7-demo-deep-fast.wav").hasIdenticalContentTo (files / "demo/kr7-demo-chorus.wav"));
}

// The signal can arrive at any point of the work, so the test does not lay down what must have
// happened. It looks at what is in the folder afterwards and asks that the message and the exit
// code agree with it.
TEST_F (CommandLineFixture, AStoppedDemoSaysTrulyWhetherItLeftAFileUnwritten)
{
    // In alphabetical order, which is not the order they are written in: the comparison of whole
    // lists below depends on the order as well as on the names.
    const juce::StringArray demoFiles { "kr7-demo-chorus.wav", "kr7-demo-deep-fast.wav", "kr7-demo-dry.wav" };

    auto numStopped = 0;

    // Stopped once each line is out: before any file (its signals are held back
    // by then), after the first, and after the last, as it finishes.
    for (const auto* line : { "through ", "kr7-demo-dry.wav", "kr7-demo-deep-fast.wav" })
    {
        SCOPED_TRACE (line);
        const auto folder = files / ("stopped-" + juce::String (++numStopped)); // named for no line it waits for
        ChildProgram demo ({ KR7_HOST_EXECUTABLE, "demo", folder.getFullPathName() });
        // Gives up after a set time instead of hanging when the line does not come, and then shows
        // what the program did print.
        ASSERT_TRUE (demo.waitForOutput (line, patienceMilliseconds)) << demo.getOutput() << demo.getErrors();

        // Sent even when it may have ended already: where the signal lands is
        // not the test's to choose, only that what it says then is true.
        const auto signalled = demo.sendSignal (SIGINT);
        // The folder may be looked at only after the program has ended, or a file could still be
        // on its way to its final name.
        ASSERT_TRUE (demo.waitForExit (patienceMilliseconds));

        // Each file there is whole, and none is hidden.
        const auto written = filesIn (folder);

        for (const auto& name : written)
        {
            SCOPED_TRACE (name);
            EXPECT_TRUE (demoFiles.contains (name));
            kr7audiofiles::AudioFileContents contents;
            // Readable to the end, so a file that was stopped half-way and kept its final name
            // would be found out here.
            EXPECT_TRUE (kr7audiofiles::readAudioFile (folder.getChildFile (name), contents).wasOk());
        }

        const juce::String stopped ("kr7-host: demo stopped (Ctrl-C)");

        // Worked out from the number of files: with none, nothing was written; with one or two,
        // nothing more; with all three, either the signal came as it finished and the message says
        // so, or the program had ended already and said nothing. In that last case the test
        // accepts either, because it cannot know which came first.
        const auto said = written.isEmpty()                   ? stopped + "; nothing was written\n"
                          : written.size() < demoFiles.size() ? stopped + "; nothing more was written\n"
                          : demo.getErrors().isNotEmpty()     ? stopped + " as it finished; every file was written\n"
                                                              : juce::String(); // ended before the signal could say anything
        // The message is expected on standard error, whole. A process stopped this way must also
        // end with 128 + 2 = 130, the code a shell reports for Ctrl-C, while 0 is accepted only if
        // all the files are there and nothing was said.
        EXPECT_EQ (demo.getErrors(), said);

        // Ended by the signal, unless it had ended before the signal came.
        EXPECT_TRUE (demo.getExitCode() == 128 + SIGINT || (written == demoFiles && demo.getErrors().isEmpty() && demo.getExitCode() == 0))
            << demo.getExitCode() << " " << signalled;
    }
}
