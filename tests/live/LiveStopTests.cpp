// How kr7-host live stops: Ctrl-C, while it starts too, and a server that
// hangs, each leaving the settings saved and the server's graph clean.

#include "LiveFixture.h"

#include <csignal>

using namespace kr7test;

//==============================================================================
TEST_F (LiveFixture, CtrlCStopsItWithItsPortsGoneAndTheSettingsSaved)
{
    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        std::vector<std::pair<const char*, const char*>> connections; // by default, to the dummy sound card
    };

    const Case cases[] {
        { "stereo", {}, { { "system:capture_1", "KR-7 Rerazu:in_L" }, { "system:capture_2", "KR-7 Rerazu:in_R" }, { "KR-7 Rerazu:out_L", "system:playback_1" }, { "KR-7 Rerazu:out_R", "system:playback_2" } } },
        { "mono", { "--mono" }, { { "system:capture_1", "KR-7 Rerazu:in" }, { "KR-7 Rerazu:out", "system:playback_1" }, { "KR-7 Rerazu:out", "system:playback_2" } } },
        { "one guitar into both sides, both sides to one speaker", { "--connect-in", "system:capture_2", "--connect-out", "system:playback_1" }, { { "system:capture_2", "KR-7 Rerazu:in_L" }, { "system:capture_2", "KR-7 Rerazu:in_R" }, { "KR-7 Rerazu:out_L", "system:playback_1" }, { "KR-7 Rerazu:out_R", "system:playback_1" } } },
    };

    std::unique_ptr<kr7live::JackClient> observer;
    const auto opened = kr7live::JackClient::open ("kr7-test-observer", observer, server.getName());
    ASSERT_TRUE (opened.wasOk()) << opened.getErrorMessage();

    /** Every connection of the pedal's ports and the sound card's, as "source > destination, ...". */
    const auto allConnections = [&observer] {
        juce::StringArray found;

        for (const auto& port : juce::StringArray { "KR-7 Rerazu:out_L", "KR-7 Rerazu:out_R", "KR-7 Rerazu:out", "system:capture_1", "system:capture_2" })
            for (const auto& destination : observer->getConnections (port))
                found.add (port + " > " + destination);

        found.sort (false);
        return found.joinIntoString (", ");
    };

    // The server shows a change of the graph to other clients from its next period on.
    const auto connectionsBecome = [&allConnections] (const juce::String& expected) {
        waitUntil ([&] { return allConnections() == expected; });
        return allConnections();
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto stateFile = files / (juce::String (c.what) + ".state");

        juce::StringArray arguments { "--no-editor", "--rate", "0.8", "--save-state", stateFile.getFullPathName() };
        arguments.addArray (c.arguments);
        const auto live = startLive (arguments);
        ASSERT_TRUE (live->waitForOutput ("Playing", patienceMilliseconds)) << live->getOutput() << live->getErrors();

        juce::StringArray expected;

        for (const auto& [source, destination] : c.connections)
            expected.add (juce::String (source) + " > " + destination);

        expected.sort (false);
        EXPECT_EQ (connectionsBecome (expected.joinIntoString (", ")), expected.joinIntoString (", "));

        ASSERT_TRUE (stopLive (*live)) << live->getOutput() << live->getErrors();
        EXPECT_TRUE (live->getOutput().contains ("Stopped after")) << live->getOutput();
        EXPECT_EQ (live->getErrors(), juce::String());

        // Gone from the graph, with every connection it made.
        EXPECT_EQ (connectionsBecome ({}), juce::String());
        EXPECT_EQ (jack_port_by_name (observer->getHandle(), c.connections.front().second), nullptr);

        // The settings as it stopped with them, for the next run or a render.
        EXPECT_NEAR (rateSavedIn (stateFile), 0.8f, 1.0e-6f);
    }
}

TEST_F (LiveFixture, CtrlCWhileItStartsEndsItWithOneLine)
{
    // A server that answers no one holds kr7-host in the first step of its
    // start-up, connecting, for as long as it stays paused.
    ASSERT_TRUE (server.pause());
    const auto live = startLive ({ "--no-editor" });

    // From the moment it holds the stop signals back, a Ctrl-C is its own to
    // answer; before, it would have died of it.
    ASSERT_TRUE (waitUntil ([&] { return live->holdsBack (SIGINT) || ! live->isRunning(); }));
    ASSERT_TRUE (live->sendSignal (SIGINT)) << live->getErrors();
    const auto ended = live->waitForExit (patienceMilliseconds);
    server.resume();

    ASSERT_TRUE (ended);
    EXPECT_EQ (live->getExitCode(), 128 + SIGINT);
    EXPECT_EQ (live->getErrors(), "kr7-host: live stopped (Ctrl-C); nothing was written\n");
    EXPECT_EQ (live->getOutput(), juce::String());
}

TEST_F (LiveFixture, ItSavesTheSettingsBeforeTheClientClosesWhichAServerThatHangsHoldsUp)
{
    const auto stateFile = files / "hung.state";
    const auto live = startLive ({ "--no-editor", "--rate", "0.4", "--save-state", stateFile.getFullPathName() });
    ASSERT_TRUE (live->waitForOutput ("Playing", patienceMilliseconds)) << live->getOutput() << live->getErrors();

    // A server that answers no one: stopping the client's callbacks and
    // closing it wait for it for as long as it stays paused.
    ASSERT_TRUE (server.pause());
    ASSERT_TRUE (live->sendSignal (SIGINT));
    const auto saved = live->waitForOutput ("Saved the pedal's settings", patienceMilliseconds);
    const auto rate = rateSavedIn (stateFile);
    server.resume();

    ASSERT_TRUE (saved) << live->getOutput() << live->getErrors();
    EXPECT_NEAR (rate, 0.4f, 1.0e-6f);
    ASSERT_TRUE (live->waitForExit (patienceMilliseconds)) << live->getOutput();
    EXPECT_EQ (live->getExitCode(), 0) << live->getErrors();
}

TEST_F (LiveFixture, KeepStateStartsFromItsFileWhenThereIsOneAndSavesBackIntoIt)
{
    // As the systemd unit runs it: the first time, neither the file nor its folder is there.
    const auto stateFile = files / "config/kr7-rerazu/live.kr7";

    for (const auto& arguments : { juce::StringArray { "--rate", "0.7" }, juce::StringArray { "--depth", "0.2" } })
    {
        SCOPED_TRACE (arguments.joinIntoString (" "));
        juce::StringArray command { "--no-editor", "--keep-state", stateFile.getFullPathName() };
        command.addArray (arguments);

        const auto live = startLive (command);
        ASSERT_TRUE (live->waitForOutput ("Playing", patienceMilliseconds)) << live->getOutput() << live->getErrors();
        ASSERT_TRUE (stopLive (*live)) << live->getOutput() << live->getErrors();

        // The second run started from the first one's Rate.
        EXPECT_NEAR (rateSavedIn (stateFile), 0.7f, 1.0e-6f);
    }
}
