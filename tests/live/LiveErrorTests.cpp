// kr7-host live's refusals: each a line of its own and a failure exit, without hanging.

#include "LiveFixture.h"

using namespace kr7test;

//==============================================================================
TEST_F (LiveFixture, EachErrorGivesOneLineAndAFailureExitWithoutHanging)
{
    // Chooses which server name the started program is given. The fixture's own jackd runs in
    // either case; absent only points the program at a name that no server here carries.
    enum class Server
    {
        running,
        absent
    };

    // One command line and the refusal it must bring. Each row starts a process of its own, so no
    // row depends on another.
    struct Case
    {
        const char* what;
        std::vector<const char*> arguments; // {dir} stands for the test's folder
        Server server;
        // A part of the error text, not the whole: "cannot write" and "no plug-in at " stop before
        // the path, which changes with the temporary folder.
        const char* message;
    };

    // Some rows lean on more than their own words. In "--connect-in --mono" the next option ends
    // the port list with nothing in it, and "bypass=21" clashes although depth is not named, since
    // depth sits on 21 by default.
    const Case cases[] {
        { "no server", {}, Server::absent, "no JACK server named \"kr7-test-nobody\" running: start one, e.g. " },
        { "input port missing", { "--connect-in", "nobody:out_1" }, Server::running, "no JACK port named \"nobody:out_1\"" },
        { "output port missing", { "--connect-out", "system:playback_9" }, Server::running, "no JACK port named \"system:playback_9\"" },
        { "input from an input port", { "--connect-in", "system:playback_1" }, Server::running, "JACK port \"system:playback_1\" takes audio in; it sends none" },
        { "output to an output port", { "--connect-out", "system:capture_1" }, Server::running, "JACK port \"system:capture_1\" sends audio out; it takes none" },
        { "one good port, one missing", { "--connect-in", "system:capture_1", "system:capture_7" }, Server::running, "no JACK port named \"system:capture_7\"" },
        { "a port list left empty", { "--connect-in", "--mono" }, Server::running, "--connect-in needs at least one value" },
        { "state file missing", { "--state", "{dir}/missing.state" }, Server::running, "state: no such file" },
        { "state file is a folder", { "--state", "{dir}" }, Server::running, "state: no such file" },
        { "state path unwritable", { "--save-state", "{dir}/nowhere/live.state" }, Server::running, "cannot write" },
        { "rate above 1", { "--rate", "2" }, Server::running, "--rate takes a number from 0 to 1, not \"2\"" },
        { "a file argument", { "guitar.wav" }, Server::running, "live takes no file" },
        { "plug-in missing", { "--plugin", "{dir}/none.vst3" }, Server::running, "no plug-in at " },
        { "MIDI port missing", { "--connect-midi", "nobody:midi_out" }, Server::running, "no JACK port named \"nobody:midi_out\"" },
        { "MIDI from an audio port", { "--connect-midi", "system:capture_1" }, Server::running, "JACK port \"system:capture_1\" carries 32 bit float mono audio, not MIDI" },
        { "controller number above 127", { "--cc", "rate=128" }, Server::running, "--cc takes controller numbers from 0 to 127, not \"rate=128\"" },
        { "controller number not a number", { "--cc", "depth=x" }, Server::running, "--cc takes controller numbers from 0 to 127, not \"depth=x\"" },
        { "a name that is not a control", { "--cc", "volume=7" }, Server::running, "--cc takes rate=N, depth=N and bypass=N, not \"volume=7\"" },
        { "two controls on one number", { "--cc", "rate=30,bypass=30" }, Server::running, "--cc puts rate and bypass both on controller 30" },
        { "one control onto another's default", { "--cc", "bypass=21" }, Server::running, "--cc puts depth and bypass both on controller 21" },
        { "a control named twice", { "--cc", "rate=30,rate=31" }, Server::running, "--cc names rate twice" },
        { "MIDI channel 0", { "--midi-channel", "0" }, Server::running, "--midi-channel takes a channel from 1 to 16, not \"0\"" },
        { "MIDI channel 17", { "--midi-channel", "17" }, Server::running, "--midi-channel takes a channel from 1 to 16, not \"17\"" },
        { "kept state beside another", { "--keep-state", "{dir}/kept.state", "--save-state", "{dir}/saved.state" }, Server::running, "--keep-state takes the place of --state and --save-state" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        juce::StringArray arguments ("--no-editor");

        // The folder exists only once the fixture does, so its path is filled in here and not in
        // the table.
        for (const auto* argument : c.arguments)
            arguments.add (juce::String (argument).replace ("{dir}", files.folder.getFullPathName()));

        // An empty entry makes startLive() fall back to the fixture's server.
        const auto serverEntry = c.server == Server::absent ? juce::String ("JACK_DEFAULT_SERVER=kr7-test-nobody") : juce::String();
        // startLive() puts its own --plugin before these arguments, so the missing plug-in's row
        // gives that option twice and expects the later one to count.
        const auto live = startLive (arguments, serverEntry);

        // Fatal, because a program that still runs has no exit code to check; the rows after it
        // are then not tried.
        ASSERT_TRUE (live->waitForExit (patienceMilliseconds)) << "still running:\n"
                                                               << live->getOutput() << live->getErrors();
        // Exactly 1, so an end with another failure code does not pass as a refusal.
        EXPECT_EQ (live->getExitCode(), 1);

        const auto errors = live->getErrors();
        EXPECT_TRUE (errors.startsWith ("kr7-host: ")) << errors;
        EXPECT_TRUE (errors.contains (c.message)) << errors;
        // The line's own ending is trimmed first, so "a\n" passes, while "a\nb\n" still has a
        // break at index 1 and fails.
        EXPECT_EQ (errors.trimEnd().indexOfChar ('\n'), -1) << errors;
    }
}
