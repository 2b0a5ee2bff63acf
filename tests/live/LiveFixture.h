#pragma once

// What the tests of kr7-host live share: a JACK server of the test's own,
// kr7-host live started on it, the rig of the test's own clients around it,
// and the offline render its recording is compared with.

#include "ChildProgram.h"
#include "HostedBundleTesting.h"
#include "JackRig.h"
#include "JackTestServer.h"
#include "OfflinePedal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kr7test
{
constexpr double serverRate = JackTestServer::sampleRate;
constexpr int serverPeriod = JackTestServer::defaultPeriod;

/** Noise that starts loud, so that its first frame shows where it begins. */
juce::AudioBuffer<float> testSignal (int numChannels, int length);

/** What a recording of kr7-host live does besides playing the test signal through it. */
struct RecordingPlan
{
    std::function<void (ChildProgram&, TestClient& player)> beforeTheSignal;
    std::function<void (ChildProgram&, SignalPlayer&, const Recorder&)> whileItPlays;
    int signalLength = 24000;
    bool onTheDisplay = false; // with the pedal's window on the test's X display
    std::vector<MidiEvent> midi; // sent with the signal, into the pedal's MIDI input
};

/** The rig around kr7-host live: the test signal of the plan, its MIDI, and
    room for a second of what the pedal plays before the signal comes.
*/
struct LiveRig : public JackRig
{
    LiveRig (const juce::String& serverName, int channels, const RecordingPlan& plan);

    /** Whether every connection around kr7-host is there: its own from each
        of the player's ports and to each of the recorder's, besides the
        test's from the player's first channel. A port shows as connected once
        it has any connection, which the player's first has from the start: a
        kr7-host that joins the rig after it came, as on a server that came
        back, may have connected the player's other ports but not yet that one.
    */
    bool isWiredUp() const;

    /** kr7-host's options that connect it to these clients. */
    juce::StringArray getConnectionArguments() const;
};

//==============================================================================
/** A JACK server, and kr7-host live run on it. */
struct LiveFixture : public ::testing::Test
{
    void SetUp() override;

    /** Starts kr7-host live on the test's server (or the one named). Unless it
        is to show its window on the test's display, it runs as on a machine
        without X, on a display no server has: JUCE looks for a display at :0
        when DISPLAY is not set, which on a shared machine may be another
        test's short-lived Xvfb, and Xlib ends a program whose display goes away.
    */
    std::unique_ptr<ChildProgram> startLive (const juce::StringArray& arguments, const juce::String& serverEntry = {}, bool onTheDisplay = false,
                                             const juce::String& displayEntry = "DISPLAY=:4711") const;

    /** Stops kr7-host as Ctrl-C does and waits for it; false if it did not end cleanly. */
    static bool stopLive (ChildProgram& live);

    /** What kr7-host live, run with these arguments and connected to clients of
        the test's own, makes of the test signal. Once it plays, and the test has
        done what it wanted first, a recorder starts and then a player. Beside
        kr7-host's output, the recorder takes the player's first channel
        straight from the player, in the same periods, which shows where the
        signal went in.
    */
    struct LiveRecording
    {
        juce::AudioBuffer<float> signal, recording;
        int signalStart = -1; // where the signal went in, in frames of the recording
        int framesBefore = -1; // how long the pedal had played since it was last prepared when the signal came, by JACK's clock
    };

    LiveRecording recordLive (int numChannels, const juce::StringArray& arguments, const RecordingPlan& plan = RecordingPlan());

    /** Plays the rig's signal through a kr7-host live that is playing and
        connected to the rig (or will connect to it), then stops kr7-host and
        gives what it recorded.
    */
    LiveRecording record (LiveRig& rig, ChildProgram& live, const RecordingPlan& plan);

    /** Checks that the recording is the offline render of the signal after the
        silence the pedal had played, both as JACK's clock says: the signal
        starts where it went in, and the pedal played whole periods before it.
    */
    static void expectRecordingIsTheOfflineRender (const LiveRecording& live, OfflinePedal& offline, int periodFrames = serverPeriod,
                                                   const std::vector<TimedSetting>& timed = {});

    JackTestServer server;
    const TemporaryFolder files;
};

/** The Rate that a state file restores in a fresh instance of the bundle; -1 when there is no file. */
float rateSavedIn (const juce::File& stateFile);

juce::MemoryBlock savedStateWith (const std::vector<Change>& settings);

/** A MIDI control change: channel 1 to 16, controller number, value. */
std::vector<std::uint8_t> controlChange (int channel, int number, int value);

} // namespace kr7test
