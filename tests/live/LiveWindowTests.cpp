// kr7-host live and the X display: without its window it never connects to
// one; with it, the window's close button and footswitch work, and a display
// that goes away ends it cleanly.

#include "AuditedXServer.h"
#include "LiveFixture.h"
#include "PedalWindowDriver.h"
#include "WindowManagerAtoms.h"
#include "XvfbDisplay.h"

using namespace kr7test;

//==============================================================================
TEST_F (LiveFixture, WithoutItsWindowItNeverConnectsToTheDisplay)
{
    AuditedXServer display;
    ASSERT_TRUE (display.isReady()) << "no Xvfb: is the xvfb package installed?";

    const auto live = startLive ({ "--no-editor" }, {}, false, display.getEnvironmentEntry());
    ASSERT_TRUE (live->waitForOutput ("Playing", patienceMilliseconds)) << live->getOutput() << live->getErrors();
    ASSERT_TRUE (stopLive (*live)) << live->getOutput() << live->getErrors();

    EXPECT_EQ (display.countConnections(), 0);
}

namespace
{
/** The top-level X window of kr7-host's pedal on the test's display, found by
    its title (the editor's own window inside it may carry the same); 0 if none
    shows in time.
*/
unsigned long findPedalWindow()
{
    unsigned long found = 0;

    waitUntil ([&found] {
        juce::String printed;

        if (xdotool ({ "search", "--onlyvisible", "--maxdepth", "1", "--name", "^KR-7 Rerazu$" }, &printed))
            found = (unsigned long) printed.trim().getLargeIntValue();
        else
            juce::Thread::sleep (50); // a program started for each look: not too often

        return found != 0;
    });

    return found;
}

/** Whether the recorder's latest frames on channel 0 are those it takes straight
    from the player (its last channel): the pedal's left output is its left input.
*/
bool pedalPassesTheInputThrough (const Recorder& recorder)
{
    constexpr int span = 4096;
    const auto recorded = recorder.getNumRecorded();
    const auto& audio = recorder.getRecording();
    const auto sent = audio.getNumChannels() - 1;

    return recorded >= span && audio.getMagnitude (sent, recorded - span, span) > 0.0f
           && sameBits (audio.getReadPointer (0, recorded - span), audio.getReadPointer (sent, recorded - span), span);
}

/** kr7-host live with its window on the test's X display: a private Xvfb when
    none is set. CTest runs these apart from the others, which keep off any display.
*/
struct LiveWindowFixture : public LiveFixture
{
    void SetUp() override
    {
        LiveFixture::SetUp();
        ASSERT_TRUE (ensureDisplay()) << "no X display and no Xvfb: is the xvfb package installed?";
    }
};
} // namespace

TEST_F (LiveWindowFixture, ClosingThePedalsWindowStopsItAndSavesTheSettings)
{
    const WindowManagerAtoms windowManager;
    ASSERT_NE (windowManager.display, nullptr);
    const auto stateFile = files / "closed.state";

    const auto live = startLive ({ "--rate", "0.3", "--save-state", stateFile.getFullPathName() }, {}, true);
    ASSERT_TRUE (live->waitForOutput ("Playing: close the pedal's window or press Ctrl-C to stop", patienceMilliseconds))
        << live->getOutput() << live->getErrors();

    const auto window = findPedalWindow();
    ASSERT_NE (window, 0u);
    ASSERT_TRUE (windowManager.askToClose (window));

    ASSERT_TRUE (live->waitForExit (patienceMilliseconds)) << live->getOutput();
    EXPECT_EQ (live->getExitCode(), 0) << live->getErrors();
    EXPECT_TRUE (live->getOutput().contains ("Stopped after")) << live->getOutput();

    EXPECT_NEAR (rateSavedIn (stateFile), 0.3f, 1.0e-6f);
}

TEST_F (LiveWindowFixture, TheFootswitchInThePedalsWindowBypassesWhatIsPlaying)
{

    RecordingPlan run;
    run.onTheDisplay = true;
    run.signalLength = (int) serverRate * 60; // ended as soon as the footswitch has done its work
    run.whileItPlays = [] (ChildProgram&, SignalPlayer& player, const Recorder& recorder) {
        const auto window = findPedalWindow();
        ASSERT_NE (window, 0u);

        // The chorus is on while the signal starts...
        ASSERT_TRUE (waitUntil ([&] { return recorder.getNumRecorded() >= (int) serverRate / 2; }));
        EXPECT_FALSE (pedalPassesTheInputThrough (recorder));

        // ...and a click on the footswitch bypasses it while the music goes on.
        ASSERT_TRUE (clickOnWindow (window, footswitchCentre));

        EXPECT_TRUE (waitUntil ([&] { return pedalPassesTheInputThrough (recorder); }));
        player.endNow();
    };

    recordLive (2, { "--depth", "0.9" }, run);
}

TEST_F (LiveWindowFixture, ADisplayThatGoesAwayEndsItWithTheSettingsSavedAndOneLine)
{
    // The pedal's window on a display of the test's own, which goes away as
    // an HDMI screen's session does when it restarts.
    AuditedXServer display;
    ASSERT_TRUE (display.isReady()) << "no Xvfb: is the xvfb package installed?";
    const auto stateFile = files / "display-gone.state";

    const auto live = startLive ({ "--rate", "0.3", "--save-state", stateFile.getFullPathName() }, {}, false, display.getEnvironmentEntry());
    ASSERT_TRUE (live->waitForOutput ("Playing: close the pedal's window or press Ctrl-C to stop", patienceMilliseconds))
        << live->getOutput() << live->getErrors();

    ASSERT_TRUE (display.kill());
    ASSERT_TRUE (live->waitForExit (patienceMilliseconds)) << live->getOutput();

    EXPECT_EQ (live->getExitCode(), 1);
    EXPECT_EQ (live->getErrors(), "kr7-host: live ended: the X display went away\n");
    EXPECT_TRUE (live->getOutput().contains ("Saved the pedal's settings: " + stateFile.getFullPathName())) << live->getOutput();
    EXPECT_NEAR (rateSavedIn (stateFile), 0.3f, 1.0e-6f);

    // It left the server as a client should, its ports with it, rather than
    // vanishing from under it, which stalls the server's graph.
    std::unique_ptr<kr7live::JackClient> observer;
    ASSERT_TRUE (kr7live::JackClient::open ("kr7-test-observer", observer, server.getName()).wasOk());
    EXPECT_EQ (jack_port_by_name (observer->getHandle(), "KR-7 Rerazu:in_L"), nullptr);
}
