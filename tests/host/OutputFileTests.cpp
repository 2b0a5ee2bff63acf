// What render writes: each format and width, into pipes as well as files,
// and a write that fails leaving every old file as it was.

#include "AuditedXServer.h"
#include "CommandLineFixture.h"

using namespace kr7test;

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
    juce::MemoryBlock bytes;
    EXPECT_TRUE (raw.loadFileAsData (bytes)) << raw.getFullPathName();

    std::vector<int> samples (bytes.getSize() / 4);

    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (bytes.getData(), 4 * i)) >> (32 - bitsPerSample);

    return samples;
}

/** A file's samples, interleaved, as integers of its own width, as SoX decodes
    it as the type given.
*/
std::vector<int> decodeWithSox (const juce::File& file, const char* soxType, int bitsPerSample)
{
    const auto raw = file.getSiblingFile (file.getFileName() + ".raw");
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
    const auto fullScale = std::ldexp (1.0, bitsPerSample - 1);
    std::vector<int> samples;
    numClipped = 0;

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            const auto rounded = std::round ((double) audio.getSample (ch, i) * fullScale);
            const auto limited = juce::jlimit (-fullScale, fullScale - 1.0, rounded);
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
    char start[12] = {};
    stream.read (start, sizeof (start));
    const juce::String kind (start, 4);
    return kind == "RIFF" || kind == "FORM" ? kind + juce::String (start + 8, 4) : kind;
}

struct OutputCase
{
    const char* output;
    std::vector<const char*> options;
    const char* magic; // the first four bytes and, for RIFF and IFF, the form type
    const char* soxType;
    int bitsPerSample;
    bool dithered;
    const char* written; // as the closing line says it
};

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
    loud.applyGain (4.0f);
    writeTestWav (files / "loud.wav", loud, 48000.0);

    const auto floatRun = runHost ({ "render", path ("loud.wav"), path ("float.wav"), "--depth", "0.7" });
    ASSERT_EQ (floatRun.exitCode, 0) << floatRun.output;
    EXPECT_TRUE (floatRun.output.endsWith ("Hz, 32-bit float\n")) << floatRun.output; // floats hold it all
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
        ASSERT_GT (numClipped, 0);
        EXPECT_EQ (run.output, "Wrote " + file.getFullPathName() + ": 0.50 s, stereo, 48000 Hz, " + test.written + ", " + juce::String (numClipped)
                                   + " samples clipped\n");

        EXPECT_EQ (magicOf (file), juce::String (test.magic));

        if (juce::String (test.soxType) == "flac")
        {
            const auto checked = runProgram ({ "flac", "--test", "--silent", file.getFullPathName() });
            EXPECT_EQ (checked.exitCode, 0) << checked.output;
        }

        const auto decoded = decodeWithSox (file, test.soxType, test.bitsPerSample);
        ASSERT_EQ (decoded.size(), expected.size());

        if (! test.dithered)
        {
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

        EXPECT_GT (numMoved, expected.size() / 10);

        // The same command, the same bytes.
        const auto again = files / ("again-" + file.getFileName());
        arguments.set (2, again.getFullPathName());
        ASSERT_EQ (runHost (arguments).exitCode, 0);
        EXPECT_TRUE (again.hasIdenticalContentTo (file));
    }
}

TEST_F (CommandLineFixture, PipesCarryEachFormatIntoSox)
{
    const std::pair<const char*, const char*> cases[] { { "flac", "16" }, { "aiff", "24" }, { "wav", "16" } };

    for (const auto& [type, bits] : cases)
    {
        SCOPED_TRACE (type);
        const auto file = files / (juce::String ("file.") + type);
        const auto piped = files / (juce::String ("piped.") + type);
        ASSERT_EQ (runHost ({ "render", path ("in.wav"), file.getFullPathName(), "--bits", bits, "--no-dither" }).exitCode, 0);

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

        EXPECT_EQ (readSoxRaw (files / "from-pipe.raw", atoi (bits)), decodeWithSox (file, type, atoi (bits)));
    }
}

TEST_F (CommandLineFixture, AFailedRenderIntoFlacOrAiffLeavesTheOutputAsItWas)
{
    // Cut after three stretches' worth, so that the writer has been at work when the input gives out.
    writeTestWav (files / "long.wav", noiseBuffer (2, 300000, 37), 48000.0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE ((files / "long.wav").loadFileAsData (bytes));
    ASSERT_TRUE ((files / "cut.wav").replaceWithData (bytes.getData(), bytes.getSize() * 2 / 3));

    for (const auto* name : { "out.flac", "out.aif" })
    {
        SCOPED_TRACE (name);
        (files / name).replaceWithText ("last week's render");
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

TEST_F (CommandLineFixture, OutputThatTheSystemRefusesNamesItsReason)
{
    for (const auto& [name, type] : outputFormats)
    {
        SCOPED_TRACE (name);

        // Standard output on /dev/full, where every write fails as on a full disk.
        const auto full = runShell ("{host} render " + path ("in.wav").quoted() + " - --type " + type + " > /dev/full");
        EXPECT_EQ (full.exitCode, 1);
        EXPECT_EQ (full.output, "kr7-host: could not write standard output: no space left on device\n");

        // A file beyond the limit on file size that the shell sets (64 KiB, where
        // the output takes over 140): the system takes part of the first write and
        // refuses the rest, which the writing thread must see. The shell leaves
        // SIGXFSZ as it is: kr7-host itself ignores it, so that the write fails.
        (files / juce::String (name)).replaceWithText ("last week's render");
        const auto before = filesIn (files.folder);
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
    ASSERT_TRUE (disk.createDirectory());

    for (const auto& [name, type] : outputFormats)
    {
        SCOPED_TRACE (name);
        const auto run = runProgram ({ "unshare", "--mount", "sh", "-c",
                                       "mount -t tmpfs -o size=64k kr7-full \"$0\" 2>/dev/null || exit 77; "
                                       "printf \"last week's render\" > \"$0/$1\"; "
                                       "\"$2\" render \"$3\" \"$0/$1\" 2>&1; echo \"exit $?\"; cat \"$0/$1\"; echo; ls -A \"$0\"",
                                       disk.getFullPathName(), name, KR7_HOST_EXECUTABLE, path ("in.wav") });

        if (run.exitCode != 0)
            GTEST_SKIP() << "no tmpfs of the test's own here (mounting one needs root): " << run.output;

        EXPECT_EQ (run.output, "kr7-host: could not write " + disk.getChildFile (name).getFullPathName() + ": no space left on device\n"
                                   + "exit 1\nlast week's render\n" + name + "\n");
    }
}

TEST_F (CommandLineFixture, AWriteThatFailsLeavesEveryOldFileAsItWasAndNoHiddenOne)
{
    AuditedXServer display; // for the snapshot
    ASSERT_TRUE (display.isReady()) << "no Xvfb: is the xvfb package installed?";

    struct Limit
    {
        const char* what;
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
        for (const auto& command : commands)
        {
            SCOPED_TRACE (juce::String (command.what) + ", " + limit.what);
            juce::String script = juce::String (limit.setUp) + "; ";

            for (const auto& name : command.outputs)
                script << "printf \"last week's\" > \"$0/" << name << "\"; ";

            script << "\"$@\" >/dev/null 2>&1; echo \"exit $?\"; ";

            for (const auto& name : command.outputs)
                script << "cat \"$0/" << name << "\"; echo; ";

            script << "LC_ALL=C ls -A \"$0\"";

            auto run = limit.runner;
            run.addArray ({ display.getEnvironmentEntry(), "sh", "-c", script, folder.getFullPathName(), KR7_HOST_EXECUTABLE });

            for (const auto& argument : command.arguments)
                run.add (argument.replace ("{out}", folder.getFullPathName()));

            const auto result = runProgram (run);

            // Refused a mount namespace or a mount, which needs root: the shell never ran the command.
            if (result.exitCode != 0 && ! result.output.startsWith ("exit "))
            {
                std::cout << "[ skipped  ] " << limit.what << ": no tmpfs of the test's own here (" << result.output.trim() << ")" << std::endl;
                break;
            }

            juce::String expected ("exit 1\n");

            for (int i = 0; i < command.outputs.size(); ++i)
                expected << "last week's\n";

            EXPECT_EQ (result.output, expected + command.outputs.joinIntoString ("\n") + "\n");

            for (const auto& name : command.outputs)
                folder.getChildFile (name).deleteFile();
        }
    }
}

namespace
{
/** A format written by name, what the closing line calls it, and whether it
    holds the render's samples exactly.
*/
struct WrittenFormatCase
{
    const char* name;
    std::vector<juce::String> options;
    const char* written;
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
        EXPECT_EQ (read.samples.getNumSamples(), expected.samples.getNumSamples());

        if (test.exact)
        {
            EXPECT_TRUE (sameAudio (read.samples, expected.samples));
        }
    }
}

TEST_F (CommandLineFixture, OpusTakesNoBitDepthNorARateItCannotEncode)
{
    const auto bits = runHost ({ "render", path ("in.wav"), path ("out.opus"), "--bits", "16" });
    EXPECT_EQ (bits.exitCode, 1);
    EXPECT_EQ (bits.output, "kr7-host: --bits is for WAV, FLAC, AIFF, W64 and CAF; Ogg Opus is lossy, encoded from the floats\n");

    writeTestWav (files / "cd.wav", noiseBuffer (2, 4410, 3), 44100.0);
    const auto rate = runHost ({ "render", path ("cd.wav"), path ("out.opus") });
    EXPECT_EQ (rate.exitCode, 1);
    EXPECT_EQ (rate.output, "kr7-host: cannot write " + path ("out.opus") + " as Ogg Opus at 44100 Hz\n");
    EXPECT_FALSE ((files / "out.opus").exists());
}
