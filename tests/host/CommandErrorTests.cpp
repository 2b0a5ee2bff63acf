// kr7-host's refusals: each a line of its own and a failure exit, nothing
// written; without a JACK server, what to start.

#include "CommandLineFixture.h"

using namespace kr7test;

//==============================================================================
namespace
{
struct ErrorCase
{
    const char* what;
    std::vector<const char*> arguments; // {dir}/ stands for the test's folder
    const char* message;
};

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
/** The message as kr7-host prints it on this system: the path's end that
    some begin with ("/out.mp3: ...") in the system's separators.
*/
juce::String asPrinted (const juce::String& message)
{
    if (! message.startsWithChar ('/'))
        return message;

    const auto pathEnd = message.indexOfAnyOf (": ");
    return message.substring (0, pathEnd).replaceCharacter ('/', juce::File::getSeparatorChar()) + message.substring (pathEnd);
}

/** Whether the case is one for this system: on Windows, not live's, nor a
    snapshot refused for want of a display, nor a reason in the system's own
    words (Windows's there).
*/
bool isForThisSystem (const ErrorCase& error)
{
    const juce::String command (error.arguments.front()), what (error.what);
    return (liveIsHere || command != "live") && (snapshotRefusesAMissingDisplay || what != "no X display answers")
           && (! hostRunsOnWindows || what != "demo into a file");
}
} // namespace

TEST_F (CommandLineFixture, EachErrorGivesOneLineAFailureExitAndNoOutputFile)
{
    const auto before = filesIn (files.folder);

    for (const auto& error : errorCases)
    {
        SCOPED_TRACE (error.what);

        if (! isForThisSystem (error))
            continue;

        juce::StringArray arguments;

        for (const auto* argument : error.arguments)
            arguments.add (juce::String (argument).replace ("{dir}", files.folder.getFullPathName()));

        const auto run = runHost (arguments);

        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.startsWith ("kr7-host: ")) << run.output;
        EXPECT_TRUE (run.output.contains (asPrinted (error.message))) << run.output;
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;

        // Nothing written, not even a temporary file.
        EXPECT_EQ (filesIn (files.folder), before);
    }
}

TEST_F (CommandLineFixture, AFailedRenderLeavesAnExistingOutputAsItWas)
{
    (files / "out.wav").replaceWithText ("last week's render");

    const auto run = runHost ({ "render", path ("six.wav"), path ("out.wav") });

    EXPECT_NE (run.exitCode, 0);
    EXPECT_EQ ((files / "out.wav").loadFileAsString(), "last week's render");
}

TEST_F (CommandLineFixture, WithoutAJackServerLiveSaysWhatToStartForTheJackLibraryItRunsOn)
{
    // libjack keeps a database of its metadata in /dev/shm, one for the
    // machine, and an emulated libjack's libdb refuses the one the build
    // machine's libjack made, in a line of its own: a mix no real machine has.
    if (builtForAnotherProcessor())
        GTEST_SKIP() << "an emulated libjack shares this machine's JACK metadata database, which its libdb refuses";

    // A server name and a runtime folder no server has, so that none is found here.
    const auto noServer = "JACK_DEFAULT_SERVER=kr7-none-" + juce::String (juce::Random().nextInt64() & 0xffffff);
    const auto noRuntime = "XDG_RUNTIME_DIR=" + files.folder.getFullPathName();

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
        EXPECT_EQ (run.output.indexOfChar ('\n'), run.output.length() - 1) << run.output;
    }
}
