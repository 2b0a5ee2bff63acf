// The pedal's face in jalv's GTK host (jalv.gtk3), Debian's desktop LV2 host,
// on an X display and a JACK server of the test's own: the face jalv embeds
// is drawn as kr7-host snapshot draws the VST3's, shows the values jalv sets,
// and its knob and footswitch, driven with real mouse input (xdotool), change
// what the plug-in plays: a tone goes through it, and a client of the test's
// own records what comes out beside what went in.

#include "FacePictures.h"
#include "HostedBundleTesting.h"
#include "JackRig.h"
#include "JackTestServer.h"
#include "Lv2Path.h"
#include "PedalWindowDriver.h"
#include "UiHost.h"
#include "XvfbDisplay.h"
#include "hosting/EditorWindow.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace kr7test;

namespace
{
constexpr auto stereoUri = "urn:morvane-rededa:kr7-rerazu:stereo";
constexpr auto pluginName = "KR-7 Rerazu"; // jalv's window is named after the plug-in
constexpr double serverRate = JackTestServer::sampleRate;
constexpr int numChannels = 2;
constexpr int signalLength = 90 * (int) serverRate; // longer than the test runs
constexpr float toneHz = 500.0f;

/** The tone's loudness over windows of this many frames (one cycle of the tone). */
constexpr int envelopeWindow = (int) (serverRate / toneHz);

juce::AudioBuffer<float> tone()
{
    juce::AudioBuffer<float> signal (numChannels, signalLength);

    for (int i = 0; i < signalLength; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            signal.setSample (ch, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * toneHz * (float) i / (float) serverRate));

    return signal;
}

/** How often, in the second of the recording that ends at end, the tone's
    loudness crosses its mean: the dry tone and its swept echo beat against
    each other, the faster the LFO sweeps the echo's delay; at Rate 0 and full
    Depth they beat about once a second at most, at Rate 0.6 a dozen times.
*/
int beatsInTheSecondBefore (const juce::AudioBuffer<float>& recording, int end)
{
    std::vector<float> loudness;

    for (int start = end - (int) serverRate; start + envelopeWindow <= end; start += envelopeWindow)
        loudness.push_back (recording.getRMSLevel (0, start, envelopeWindow));

    const auto mean = std::accumulate (loudness.begin(), loudness.end(), 0.0f) / (float) loudness.size();
    int crossings = 0;

    for (size_t i = 1; i < loudness.size(); ++i)
        crossings += (loudness[i - 1] < mean) != (loudness[i] < mean) ? 1 : 0;

    return crossings;
}

/** Whether the last second recorded is the tone as it went in, to the bit. */
bool lastSecondIsDry (const juce::AudioBuffer<float>& recording, int numRecorded)
{
    for (int i = numRecorded - (int) serverRate; i < numRecorded; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
            if (! sameBits (recording.getSample (ch, i), recording.getSample (numChannels, i)))
                return false;

    return true;
}

/** The newest top-level window with this name, 0 if there is none. */
unsigned long findWindowNamed (const juce::String& name)
{
    juce::String found;
    return xdotool ({ "search", "--name", "^" + name + "$" }, &found) ? (unsigned long) juce::StringArray::fromLines (found.trim()).strings.getLast().getLargeIntValue() : 0;
}
} // namespace

//==============================================================================
TEST (JalvWindow, ShowsTheFaceAsTheVst3sAndItsKnobAndFootswitchChangeWhatThePluginPlays)
{
    if (const auto unloadable = moduleThatDebianHostsCannotLoad())
        GTEST_SKIP() << "jalv cannot load " << unloadable;

    ASSERT_TRUE (ensureDisplay()) << "no X display and no Xvfb: is the xvfb package installed?";
    ignoreXErrors(); // a window looked at may go at any moment
    JackTestServer server (256);
    ASSERT_TRUE (server.isReady()) << server.getLog();

    JackRig rig (server.getName(), tone(), 0);
    ASSERT_TRUE (rig.hasJoined());
    auto& recorder = rig.recorder;
    auto& player = rig.player;

    // jalv sets Rate and Depth as it starts: its UI hears them through port_event.
    const auto clientName = "kr7-ui-" + juce::String (getpid());
    const Lv2Path lv2Path;
    ChildProgram jalv ({ "jalv.gtk3", "-x", "-n", clientName, "-c", "rate=0", "-c", "depth=1", stereoUri },
                       { server.getEnvironmentEntry(), lv2Path.getEnvironmentEntry() }, SIGTERM);

    const juce::StringArray jalvInputs { clientName + ":in_l", clientName + ":in_r" };
    const juce::StringArray jalvOutputs { clientName + ":out_l", clientName + ":out_r" };
    ASSERT_TRUE (waitUntil ([&] { return ! jalv.isRunning() || rig.connectClient (jalvInputs, jalvOutputs); })) << jalv.getOutput() << jalv.getErrors();
    ASSERT_TRUE (jalv.isRunning()) << jalv.getOutput() << jalv.getErrors();

    ASSERT_TRUE (rig.start());
    ASSERT_TRUE (waitUntil ([&] { return player.hasStarted(); }));

    // The face, embedded in jalv's window and settled, as kr7-host draws the VST3's at the same settings.
    unsigned long face = 0;
    ASSERT_TRUE (waitUntil ([&] { return (face = findWindowOfSize (findWindowNamed (pluginName), { 280, 400 })) != 0; }))
        << jalv.getOutput() << jalv.getErrors();
    kr7hosting::SettlingPicture settling;
    ASSERT_TRUE (waitUntil ([&] { return settling.isSettled (kr7hosting::grabXWindow (face, { 280, 400 })); }));
    const auto picture = kr7hosting::grabXWindow (face, { 280, 400 });
    const auto expected = snapshot (KR7_HOST_EXECUTABLE, KR7_VST3_BUNDLE, { "--rate", "0", "--depth", "1" });
    const auto differing = shareDiffering (picture, expected, 2);
    RecordProperty ("ShareOfPixelsDifferingFromSnapshot", juce::String (differing, 5).toStdString());
    EXPECT_LT (differing, 0.01);

    // The tone beats slowly at Rate 0...
    const auto recordedThen = recorder.getNumRecorded();
    ASSERT_TRUE (waitUntil ([&] { return recorder.getNumRecorded() > recordedThen + (int) serverRate; }));
    EXPECT_LE (beatsInTheSecondBefore (recorder.getRecording(), recorder.getNumRecorded()), 4);

    // ...and fast once the Rate knob is dragged up by 150 pixels (Rate 0.6).
    auto press = pointerOnWindow (face, rateCentre);
    press.addArray ({ "mousedown", "1" });
    ASSERT_TRUE (xdotool (press));

    for (int k = 1; k <= 5; ++k)
        ASSERT_TRUE (xdotool (pointerOnWindow (face, rateCentre - juce::Point<int> (0, 30 * k))));

    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
    EXPECT_TRUE (waitUntil ([&] { return ! pointsAt (kr7hosting::grabXWindow (face, { 280, 400 }), rateCentre, 1.2f * pi); }));
    EXPECT_TRUE (waitUntil ([&] { return beatsInTheSecondBefore (recorder.getRecording(), recorder.getNumRecorded()) >= 10; }));

    // The footswitch: the tone comes out as it went in, and the LED goes dark.
    ASSERT_TRUE (clickOnWindow (face, footswitchCentre));
    EXPECT_TRUE (waitUntil ([&] { return lastSecondIsDry (recorder.getRecording(), recorder.getNumRecorded()); }));
    EXPECT_TRUE (waitUntil ([&] {
        const auto led = kr7hosting::grabXWindow (face, { 280, 400 }).getPixelAt (ledCentre.x, ledCentre.y);
        return near (led, darkLens);
    }));

    EXPECT_TRUE (jalv.isRunning()) << jalv.getErrors();
    EXPECT_TRUE (jalv.sendSignal (SIGINT));
    EXPECT_TRUE (jalv.waitForExit (patienceMilliseconds)) << jalv.getErrors();
}
