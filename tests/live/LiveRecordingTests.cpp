// kr7-host live as a player runs it: the real program, a client of a JACK
// server of the test's own (jackd's dummy driver, no sound card), with clients
// of the test's own playing a known signal into it and recording what it sends
// on.
// Here: what it plays, compared bit for bit with an offline render.

#include "LiveFixture.h"

using namespace kr7test;

//==============================================================================
TEST_F (LiveFixture, RecordingEqualsAnOfflineRenderOfTheSameBundle)
{
    const auto savedState = savedStateWith ({ { 0, "Rate", 0.15f }, { 0, "Depth", 0.95f } });
    ASSERT_TRUE ((files / "saved.state").replaceWithData (savedState.getData(), savedState.getSize()));

    struct Case
    {
        const char* what;
        int numChannels;
        juce::StringArray arguments;
        std::vector<Change> settings; // what the offline render is given
        bool fromSavedState;
    };

    const Case cases[] {
        { "defaults", 2, {}, {}, false },
        { "rate and depth", 2, { "--rate", "0.9", "--depth", "0.8" }, { { 0, "Rate", 0.9f }, { 0, "Depth", 0.8f } }, false },
        { "mono", 1, { "--mono", "--depth", "1" }, { { 0, "Depth", 1.0f } }, false },
        { "saved state", 2, { "--state", (files / "saved.state").getFullPathName() }, {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        juce::StringArray arguments ("--no-editor");
        arguments.addArray (c.arguments);
        const auto live = recordLive (c.numChannels, arguments);

        OfflinePedal offline (c.settings, c.fromSavedState ? savedState : juce::MemoryBlock());
        expectRecordingIsTheOfflineRender (live, offline);
    }
}

TEST_F (LiveFixture, RateFromTheCommandLineChangesTheRecording)
{
    const auto live = recordLive (2, { "--no-editor", "--rate", "0.9" });
    ASSERT_GE (live.signalStart, 0);

    ASSERT_GE (live.framesBefore, 0);

    OfflinePedal withRate ({ { 0, "Rate", 0.9f } }), atDefaults ({});
    const auto played = excerpt (live.recording, live.signalStart, live.signal.getNumSamples());

    // The same run of silence before it, at the default Rate, sounds different.
    EXPECT_TRUE (sameAudio (played, withRate.render (live.signal, live.framesBefore, live.signal.getNumSamples())));
    EXPECT_FALSE (sameAudio (played, atDefaults.render (live.signal, live.framesBefore, live.signal.getNumSamples())));
}

TEST_F (LiveFixture, BypassRecordsTheInputUnchanged)
{
    const auto live = recordLive (2, { "--no-editor", "--bypass" });
    ASSERT_GE (live.signalStart, 0);
    ASSERT_GE (live.recording.getNumSamples(), live.signalStart + live.signal.getNumSamples());

    EXPECT_EQ (firstSoundingFrame (live.recording, live.recording.getNumSamples()), live.signalStart);
    EXPECT_TRUE (sameAudio (excerpt (live.recording, live.signalStart, live.signal.getNumSamples()), live.signal));
}

TEST_F (LiveFixture, ANewPeriodFromTheServerPreparesThePedalForIt)
{
    constexpr int newPeriod = 256;

    RecordingPlan run;
    run.beforeTheSignal = [] (ChildProgram& program, TestClient& player) {
        ASSERT_EQ (jack_set_buffer_size (player.getClient().getHandle(), newPeriod), 0);
        EXPECT_TRUE (program.waitForOutput ("periods of 256 frames", patienceMilliseconds)) << program.getOutput();
    };

    const auto live = recordLive (2, { "--no-editor", "--depth", "0.7" }, run);

    // Prepared again, the pedal starts afresh: its periods of silence count from then, at the new size.
    OfflinePedal offline ({ { 0, "Depth", 0.7f } });
    expectRecordingIsTheOfflineRender (live, offline, newPeriod);
}
