// kr7-host live and a JACK server that goes, comes back or comes late.

#include "LiveFixture.h"

#include <csignal>

using namespace kr7test;

//==============================================================================
TEST_F (LiveFixture, ItSurvivesTheServerAndPlaysAgainWithTheSameSettingsAndConnections)
{
    const auto stateFile = files / "restarted.state";

    // A foot controller's change after the restart shows the MIDI connection is back too.
    RecordingPlan run;
    // Controller 21 is Depth, so value 0 gives 0 / 127 = 0.0; the offline render below is given
    // that same change at the same frame, 5007.
    run.midi = { { 5007, controlChange (1, 21, 0) } };

    // Held by pointer so that the first players can be destroyed before the server stops, while
    // the program goes on with the connection arguments it was given once, at its start.
    auto rig = std::make_unique<LiveRig> (server.getName(), 2, run);
    ASSERT_TRUE (rig->hasJoined());

    juce::StringArray arguments { "--no-editor", "--rate", "0.8", "--depth", "0.9", "--save-state", stateFile.getFullPathName() };
    arguments.addArray (rig->getConnectionArguments());
    const auto live = startLive (arguments);
    ASSERT_TRUE (live->waitForOutput ("Playing", patienceMilliseconds)) << live->getOutput() << live->getErrors();

    // The server goes away, and every client with it but kr7-host...
    rig.reset();
    ASSERT_TRUE (server.stop());
    ASSERT_TRUE (live->waitForOutput ("The JACK server went away: waiting for it to come back", patienceMilliseconds))
        << live->getOutput() << live->getErrors();
    EXPECT_TRUE (live->isRunning());

    // ...which joins it again when it comes back, and connects the players' ports as they come.
    ASSERT_TRUE (server.start()) << server.getLog();
    // The second rig is built only after this line is out, so its ports appear to a program that
    // has already rejoined and must connect them as they come.
    ASSERT_TRUE (live->waitForOutput ("The JACK server is back", patienceMilliseconds)) << live->getOutput() << live->getErrors();

    LiveRig again (server.getName(), 2, run);
    ASSERT_TRUE (again.hasJoined());
    const auto recorded = record (again, *live, run);

    // Rendered from the command line's settings alone: the recording matches only if Rate and
    // Depth outlived the first server and the pedal started afresh on the second.
    OfflinePedal offline ({ { 0, "Rate", 0.8f }, { 0, "Depth", 0.9f } });
    expectRecordingIsTheOfflineRender (recorded, offline, serverPeriod, { { 5007, "Depth", 0.0f } });

    EXPECT_EQ (live->getErrors(), juce::String());
    EXPECT_NEAR (rateSavedIn (stateFile), 0.8f, 1.0e-6f);
}

TEST_F (LiveFixture, AStopWhileItWaitsForTheServerEndsItAtOnceWithTheSettingsSaved)
{
    struct Case
    {
        const char* what;
        int signal;
        bool atBoot; // waiting for a server that was never there, rather than for one to come back
    };

    const Case cases[] {
        { "Ctrl-C, the server gone", SIGINT, false },
        { "SIGTERM, the server gone", SIGTERM, false },
        { "SIGTERM, no server yet, --wait-for-server", SIGTERM, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // One file per case, so that a case cannot pass on the settings an earlier one saved.
        const auto stateFile = files / (juce::String (c.what) + ".state");

        if (c.atBoot)
        {
            ASSERT_TRUE (server.stop());
        }

        // All three cases pass --wait-for-server; with the server up, as in the first two, the
        // program goes on to play.
        const auto live = startLive ({ "--no-editor", "--wait-for-server", "--rate", "0.6", "--save-state", stateFile.getFullPathName() });

        if (c.atBoot)
        {
            ASSERT_TRUE (live->waitForOutput ("Waiting for the JACK server", patienceMilliseconds)) << live->getOutput() << live->getErrors();
        }
        else
        {
            ASSERT_TRUE (live->waitForOutput ("Playing", patienceMilliseconds)) << live->getOutput() << live->getErrors();
            ASSERT_TRUE (server.stop());
            ASSERT_TRUE (live->waitForOutput ("waiting for it to come back", patienceMilliseconds)) << live->getOutput() << live->getErrors();
        }

        // Sent only once the program has said it is waiting, so the signal meets the wait itself
        // and not start-up or playing.
        ASSERT_TRUE (live->sendSignal (c.signal));
        ASSERT_TRUE (live->waitForExit (patienceMilliseconds)) << live->getOutput();
        EXPECT_EQ (live->getExitCode(), 0) << live->getErrors();
        EXPECT_EQ (live->getErrors(), juce::String());
        EXPECT_TRUE (live->getOutput().contains ("Saved the pedal's settings")) << live->getOutput();
        EXPECT_NEAR (rateSavedIn (stateFile), 0.6f, 1.0e-6f);

        // Each case begins with the server up: the first two need it to reach Playing, and the
        // third stops it itself.
        ASSERT_TRUE (server.start()) << server.getLog();
    }
}

TEST_F (LiveFixture, WaitForServerStartsFirstAndPlaysWhenTheServerComes)
{
    ASSERT_TRUE (server.stop());
    const auto live = startLive ({ "--no-editor", "--wait-for-server" });
    ASSERT_TRUE (live->waitForOutput ("Waiting for the JACK server", patienceMilliseconds)) << live->getOutput() << live->getErrors();

    ASSERT_TRUE (server.start()) << server.getLog();
    ASSERT_TRUE (live->waitForOutput ("Playing", patienceMilliseconds)) << live->getOutput() << live->getErrors();

    const auto output = live->getOutput();
    // One string across the line break, so the two lines must follow each other with nothing
    // between them.
    EXPECT_TRUE (output.contains ("The JACK server is up\nKR-7 Rerazu on JACK as \"KR-7 Rerazu\"")) << output;
    EXPECT_TRUE (output.contains ("  in:  system:capture_1 -> KR-7 Rerazu:in_L")) << output;
    EXPECT_TRUE (stopLive (*live)) << live->getOutput() << live->getErrors();
}
