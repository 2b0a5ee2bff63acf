// kr7-host live as a player runs it: the real program, a client of a JACK
// server of the test's own (jackd's dummy driver, no sound card), with clients
// of the test's own playing a known signal into it and recording what it sends
// on.

#include "AuditedXServer.h"
#include "HostedBundleTesting.h"
#include "JackTestClients.h"
#include "JackTestServer.h"
#include "PedalWindowDriver.h"
#include "XvfbDisplay.h"
#include "hosting/MessageLoop.h"
#include "shared/Presets.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <csignal>

using namespace kr7test;

namespace
{
constexpr double serverRate = 48000.0;
constexpr int serverPeriod = 64;

/** Waits, running the message loop, until the condition holds; false if it
    still does not when the tests' patience runs out.
*/
bool waitUntil (const std::function<bool()>& condition)
{
    return kr7hosting::runMessageLoopUntil (condition, patienceMilliseconds);
}

/** A control's new value from a frame of the signal on, as a foot controller sets it. */
struct TimedSetting
{
    int frame;
    const char* name;
    float value;
};

/** The bundle that kr7-host live plays, rendered offline: a fresh instance
    with a saved state and the settings a host gives before the first block,
    and timed settings each set at the start of a block that starts at its frame.
*/
class OfflinePedal
{
public:
    OfflinePedal (std::vector<Change> settingsToUse, juce::MemoryBlock stateToLoad = {})
        : settings (std::move (settingsToUse))
        , state (std::move (stateToLoad))
    {
    }

    /** The signal after some frames of silence, rendered in blocks split at the
        timed settings' frames (in order), from the frame where the signal starts.
    */
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& signal, int silentFrames, int length, const std::vector<TimedSetting>& timed = {})
    {
        const auto total = silentFrames + length;
        juce::AudioBuffer<float> audio (signal.getNumChannels(), total);
        audio.clear();

        for (int ch = 0; ch < signal.getNumChannels(); ++ch)
            audio.copyFrom (ch, silentFrames, signal, ch, 0, length);

        // One block up to each timed setting's frame, then the rest in one.
        std::vector<int> blocks;
        auto changes = settings;
        int blockStart = 0;

        for (const auto& setting : timed)
        {
            const auto frame = silentFrames + setting.frame;

            if (frame > blockStart)
            {
                blocks.push_back (frame - blockStart);
                blockStart = frame;
            }

            changes.push_back ({ (int) blocks.size(), setting.name, setting.value });
        }

        blocks.push_back (juce::jmax (1, total - blockStart));

        if (plugin != nullptr)
        {
            if (! state.isEmpty())
                plugin->restoreState (state);

            const kr7hosting::RenderOptions options { kr7hosting::BlockPattern (blocks), toHostChanges (*plugin, changes), {} };
            EXPECT_TRUE (kr7hosting::render (*plugin, audio, serverRate, options).wasOk());
        }

        juce::AudioBuffer<float> result (signal.getNumChannels(), length);

        for (int ch = 0; ch < signal.getNumChannels(); ++ch)
            result.copyFrom (ch, 0, audio, ch, silentFrames, length);

        return result;
    }

private:
    std::unique_ptr<kr7hosting::HostedPlugin> plugin = loadBuiltBundle();
    const std::vector<Change> settings;
    const juce::MemoryBlock state;
};

/** Part of a recording, copied out. */
juce::AudioBuffer<float> excerpt (const juce::AudioBuffer<float>& audio, int start, int length)
{
    juce::AudioBuffer<float> result (audio.getNumChannels(), length);

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        result.copyFrom (ch, 0, audio, ch, start, length);

    return result;
}

/** The first frame with sound on any channel, or -1. */
int firstSoundingFrame (const juce::AudioBuffer<float>& audio, int numFrames)
{
    for (int i = 0; i < numFrames; ++i)
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            if (std::abs (audio.getSample (ch, i)) > 0.0f)
                return i;

    return -1;
}

juce::AudioBuffer<float> testSignal (int numChannels, int length)
{
    // Noise that starts loud, so that its first frame shows where it begins.
    auto signal = noiseBuffer (numChannels, length, 77);

    for (int ch = 0; ch < numChannels; ++ch)
        signal.setSample (ch, 0, 0.5f);

    return signal;
}

/** What a live run does besides playing the test signal through kr7-host. */
struct LiveRun
{
    std::function<void (ChildProgram&, TestClient& player)> beforeTheSignal;
    std::function<void (ChildProgram&, SignalPlayer&, const Recorder&)> whileItPlays;
    int signalLength = 24000;
    bool onTheDisplay = false; // with the pedal's window on the test's X display
    std::vector<MidiEvent> midi; // sent with the signal, into the pedal's MIDI input
};

/** The test's own clients around kr7-host: a player of the test signal (and
    its MIDI), and a recorder of kr7-host's output that also takes the
    player's first channel straight from the player, in the same periods,
    which shows where the signal went in.
*/
struct TestRig
{
    TestRig (const juce::String& serverName, int channels, const LiveRun& run)
        : numChannels (channels)
        , signal (testSignal (channels, run.signalLength))
        , recorder (serverName, channels + 1, signal.getNumSamples() + (int) serverRate)
        , player (serverName, signal, run.midi)
    {
        joined = recorder.activate();
        player.alsoWaitFor (recorder.getPorts());
        joined = joined && player.activate()
                 && recorder.getClient().connect (player.getPortNames()[0], recorder.getPortNames()[numChannels]).wasOk();
    }

    /** Whether every connection around kr7-host is there: its own from each
        of the player's ports and to each of the recorder's, besides the
        test's from the player's first channel. A port shows as connected once
        it has any connection, which the player's first has from the start: a
        kr7-host that joins the rig after it came, as on a server that came
        back, may have connected the player's other ports but not yet that one.
    */
    bool isWiredUp() const
    {
        const auto hasConnections = [] (jack_port_t* port, int count) { return port == nullptr || jack_port_connected (port) >= count; };
        const auto& played = player.getPorts();
        const auto& recorded = recorder.getPorts();

        return hasConnections (played[0], 2) && hasConnections (player.getMidiPort(), 1)
               && std::all_of (played.begin() + 1, played.end(), [&] (auto* port) { return hasConnections (port, 1); })
               && std::all_of (recorded.begin(), recorded.end(), [&] (auto* port) { return hasConnections (port, 1); });
    }

    /** kr7-host's options that connect it to these clients. */
    juce::StringArray getConnectionArguments() const
    {
        juce::StringArray arguments ("--connect-in");
        arguments.addArray (player.getPortNames());
        arguments.add ("--connect-out");
        arguments.addArray (recorder.getPortNames(), 0, numChannels);

        if (player.getMidiPortName().isNotEmpty())
            arguments.addArray ({ "--connect-midi", player.getMidiPortName() });

        return arguments;
    }

    const int numChannels;
    const juce::AudioBuffer<float> signal;
    Recorder recorder;
    SignalPlayer player;
    bool joined = false;
};

//==============================================================================
/** A JACK server, and kr7-host live run on it. */
struct LiveFixture : public ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (server.isReady()) << "jackd did not start: is the jackd2 package installed?\n"
                                       << server.getLog();
    }

    /** Starts kr7-host live on the test's server (or the one named). Unless it
        is to show its window on the test's display, it runs as on a machine
        without X, on a display no server has: JUCE looks for a display at :0
        when DISPLAY is not set, which on a shared machine may be another
        test's short-lived Xvfb, and Xlib ends a program whose display goes away.
    */
    std::unique_ptr<ChildProgram> startLive (const juce::StringArray& arguments, const juce::String& serverEntry = {}, bool onTheDisplay = false,
                                             const juce::String& displayEntry = "DISPLAY=:4711") const
    {
        juce::StringArray command { KR7_HOST_EXECUTABLE, "live", "--plugin", KR7_VST3_BUNDLE };
        command.addArray (arguments);

        juce::StringArray environment { serverEntry.isNotEmpty() ? serverEntry : server.getEnvironmentEntry() };

        if (! onTheDisplay)
            environment.add (displayEntry);

        return std::make_unique<ChildProgram> (command, environment);
    }

    /** Stops kr7-host as Ctrl-C does and waits for it; false if it did not end cleanly. */
    static bool stopLive (ChildProgram& live)
    {
        return live.sendSignal (SIGINT) && live.waitForExit (patienceMilliseconds) && live.getExitCode() == 0;
    }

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

    LiveRecording recordLive (int numChannels, const juce::StringArray& arguments, const LiveRun& run = LiveRun())
    {
        TestRig rig (server.getName(), numChannels, run);

        if (! rig.joined)
        {
            ADD_FAILURE() << "the test's own clients could not join the server";
            return {};
        }

        juce::StringArray command (arguments);
        command.addArray (rig.getConnectionArguments());
        const auto live = startLive (command, {}, run.onTheDisplay);

        if (! live->waitForOutput ("Playing", patienceMilliseconds))
        {
            ADD_FAILURE() << "kr7-host live never played:\n"
                          << live->getOutput() << live->getErrors();
            return {};
        }

        return record (rig, *live, run);
    }

    /** Plays the rig's signal through a kr7-host live that is playing and
        connected to the rig (or will connect to it), then stops kr7-host and
        gives what it recorded.
    */
    LiveRecording record (TestRig& rig, ChildProgram& live, const LiveRun& run)
    {
        LiveRecording result;
        result.signal = rig.signal;
        auto& recorder = rig.recorder;
        auto& player = rig.player;
        const auto numChannels = rig.numChannels;

        if (run.beforeTheSignal)
            run.beforeTheSignal (live, player);

        EXPECT_TRUE (waitUntil ([&] { return rig.isWiredUp() || ! live.isRunning(); })) << live.getOutput() << live.getErrors();
        recorder.letGo();
        EXPECT_TRUE (waitUntil ([&] { return recorder.hasStarted(); }));
        player.letGo();

        if (run.whileItPlays)
            run.whileItPlays (live, player, recorder);

        EXPECT_TRUE (waitUntil ([&] { return player.hasFinished() || ! live.isRunning(); }));

        // The recorder takes the player's last period in the same period or the next.
        const auto recordedThen = recorder.getNumRecorded();
        EXPECT_TRUE (waitUntil ([&] { return recorder.getNumRecorded() > recordedThen || ! live.isRunning(); }));
        EXPECT_TRUE (stopLive (live)) << live.getOutput() << live.getErrors();

        // Only what it had recorded by now: it goes on recording (silence) until it is full.
        const auto numRecorded = recorder.getNumRecorded();
        auto all = excerpt (recorder.getRecording(), 0, numRecorded);
        result.recording = juce::AudioBuffer<float> (numChannels, numRecorded);

        for (int ch = 0; ch < numChannels; ++ch)
            result.recording.copyFrom (ch, 0, all, ch, 0, numRecorded);

        const juce::AudioBuffer<float> sent (all.getArrayOfWritePointers() + numChannels, 1, numRecorded);
        result.signalStart = firstSoundingFrame (sent, numRecorded);

        // The frame times of the signal's first frame and of the pedal's first period since it was prepared.
        const auto pedalStart = live.getOutput().fromFirstOccurrenceOf ("it played from JACK frame ", false, false).getLargeIntValue();
        result.framesBefore = live.getOutput().contains ("it played from JACK frame ") && player.getStartFrame() >= pedalStart
                                  ? (int) (player.getStartFrame() - pedalStart)
                                  : -1;
        return result;
    }

    /** Checks that the recording is the offline render of the signal after the
        silence the pedal had played, both as JACK's clock says: the signal
        starts where it went in, and the pedal played whole periods before it.
    */
    static void expectRecordingIsTheOfflineRender (const LiveRecording& live, OfflinePedal& offline, int periodFrames = serverPeriod,
                                                   const std::vector<TimedSetting>& timed = {})
    {
        const auto length = live.signal.getNumSamples();
        ASSERT_GE (live.recording.getNumSamples(), live.signalStart + length);

        // The pedal adds no latency: the signal comes back in the period it went in.
        const auto found = firstSoundingFrame (live.recording, live.recording.getNumSamples());
        EXPECT_EQ (found, live.signalStart);
        ASSERT_GE (found, 0) << "the recording is silent";

        ASSERT_GE (live.framesBefore, 0) << "no frame time for the signal or for the pedal's start";
        EXPECT_EQ (live.framesBefore % periodFrames, 0);

        std::cout << "[ offset   ] the signal starts " << found << " frames into the recording; the pedal had played "
                  << live.framesBefore / periodFrames << " periods (" << live.framesBefore << " frames) of silence before it" << std::endl;

        EXPECT_TRUE (sameAudio (excerpt (live.recording, found, length), offline.render (live.signal, live.framesBefore, length, timed)));
    }

    JackTestServer server;
    const TemporaryFolder files;
};

/** The Rate that a state file restores in a fresh instance of the bundle; -1 when there is no file. */
float rateSavedIn (const juce::File& stateFile)
{
    juce::MemoryBlock saved;
    auto plugin = loadBuiltBundle();

    if (! stateFile.loadFileAsData (saved) || plugin == nullptr)
        return -1.0f;

    plugin->restoreState (saved);
    return plugin->findParameter ("Rate")->getValue();
}

juce::MemoryBlock savedStateWith (const std::vector<Change>& settings)
{
    auto plugin = loadBuiltBundle();

    for (const auto& change : toHostChanges (*plugin, settings))
        change.parameter->setValueNotifyingHost (change.value);

    return plugin->saveState();
}
} // namespace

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

    LiveRun run;
    run.beforeTheSignal = [] (ChildProgram& program, TestClient& player) {
        ASSERT_EQ (jack_set_buffer_size (player.getClient().getHandle(), newPeriod), 0);
        EXPECT_TRUE (program.waitForOutput ("periods of 256 frames", patienceMilliseconds)) << program.getOutput();
    };

    const auto live = recordLive (2, { "--no-editor", "--depth", "0.7" }, run);

    // Prepared again, the pedal starts afresh: its periods of silence count from then, at the new size.
    OfflinePedal offline ({ { 0, "Depth", 0.7f } });
    expectRecordingIsTheOfflineRender (live, offline, newPeriod);
}

//==============================================================================
namespace
{
/** A MIDI control change: channel 1 to 16, controller number, value. */
std::vector<std::uint8_t> controlChange (int channel, int number, int value)
{
    return { (std::uint8_t) (0xb0 + channel - 1), (std::uint8_t) number, (std::uint8_t) value };
}

/** A MIDI program change: channel 1 to 16, program 0 to 127. */
std::vector<std::uint8_t> programChange (int channel, int program)
{
    return { (std::uint8_t) (0xc0 + channel - 1), (std::uint8_t) program };
}

/** The settings a program change's preset makes at a frame, as the offline render is given them. */
std::vector<TimedSetting> presetAt (int frame, const char* name)
{
    const auto* preset = kr7shared::presets::find (name);
    return { { frame, "Rate", preset->rate }, { frame, "Depth", preset->depth }, { frame, "Bypass", kr7shared::presets::footswitch } };
}

template <typename... Lists>
std::vector<TimedSetting> joined (const Lists&... lists)
{
    std::vector<TimedSetting> all;
    (all.insert (all.end(), lists.begin(), lists.end()), ...);
    return all;
}

/** Whether the recording is the signal itself over a stretch of the signal's frames. */
bool passesTheSignalThrough (const juce::AudioBuffer<float>& recording, int signalStart, const juce::AudioBuffer<float>& signal, int from, int length)
{
    return sameAudio (excerpt (recording, signalStart + from, length), excerpt (signal, from, length));
}
} // namespace

TEST_F (LiveFixture, FootControllerChangesApplyFromTheirOwnFramesWithinThePeriod)
{
    // Every frame is inside a period (of 64), not at its start.
    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        std::vector<MidiEvent> midi;
        std::vector<TimedSetting> expected; // what the offline render sets at those frames
    };

    const Case cases[] {
        { "rate over its whole range", {}, { { 1023, controlChange (1, 20, 127) }, { 9005, controlChange (1, 20, 0) } }, { { 1023, "Rate", 1.0f }, { 9005, "Rate", 0.0f } } },
        { "depth on a number and channel of its own, among messages it ignores",
          { "--cc", "depth=30", "--midi-channel", "3" },
          {
              { 2041, controlChange (3, 30, 0) },
              { 2100, controlChange (1, 30, 127) }, // another channel
              { 2200, { 0x92, 60, 100 } }, // a note
              { 2300, { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7 } }, // system exclusive
              { 2400, { 0xb2, 30 } }, // cut short
              { 2500, { 30, 127 } }, // a running status
              { 2600, controlChange (3, 21, 127) }, // depth's default number, moved away
              { 7063, controlChange (3, 30, 100) },
          },
          { { 2041, "Depth", 0.0f }, { 7063, "Depth", 100.0f / 127.0f } } },
        { "bypass on a latching switch", { "--depth", "0.9" }, { { 3017, controlChange (1, 22, 127) }, { 12030, controlChange (1, 22, 0) } }, { { 3017, "Bypass", 1.0f }, { 12030, "Bypass", 0.0f } } },
        { "bypass on a momentary switch, each press toggling",
          { "--depth", "0.9", "--bypass-toggles" },
          {
              { 3017, controlChange (1, 22, 127) }, // pressed: bypassed
              { 3100, controlChange (1, 22, 0) },
              { 6009, controlChange (1, 22, 100) }, // pressed again: on
              { 6050, controlChange (1, 22, 127) }, // still down
              { 6100, controlChange (1, 22, 0) },
              { 9001, controlChange (1, 22, 64) }, // and again: bypassed
          },
          { { 3017, "Bypass", 1.0f }, { 6009, "Bypass", 0.0f }, { 9001, "Bypass", 1.0f } } },
        { "program changes selecting presets, the footswitch off in each",
          { "--depth", "0.9", "--midi-channel", "2" },
          {
              { 1023, programChange (2, 4) }, // Fast Warble
              { 2000, programChange (1, 3) }, // another channel
              { 2100, programChange (2, kr7shared::presets::count) }, // beyond the last preset
              { 2200, { 0xc1, 3, 0 } }, // one byte too many
              { 3017, controlChange (2, 22, 127) }, // bypassed
              { 6009, programChange (2, 2) }, // Classic
          },
          joined (presetAt (1023, "Fast Warble"), std::vector<TimedSetting> { { 3017, "Bypass", 1.0f } }, presetAt (6009, "Classic")) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        LiveRun run;
        run.midi = c.midi;
        juce::StringArray arguments ("--no-editor");
        arguments.addArray (c.arguments);
        const auto live = recordLive (2, arguments, run);

        OfflinePedal offline (c.arguments.contains ("--depth") ? std::vector<Change> { { 0, "Depth", 0.9f } } : std::vector<Change>());
        expectRecordingIsTheOfflineRender (live, offline, serverPeriod, c.expected);

        if (live.framesBefore < 0 || live.recording.getNumSamples() < live.signalStart + live.signal.getNumSamples())
            continue;

        // Set at the start of its period instead, the first change sounds different.
        auto atThePeriodsStart = c.expected;
        atThePeriodsStart.front().frame -= (live.framesBefore + atThePeriodsStart.front().frame) % serverPeriod;
        OfflinePedal early (c.arguments.contains ("--depth") ? std::vector<Change> { { 0, "Depth", 0.9f } } : std::vector<Change>());
        EXPECT_FALSE (sameAudio (excerpt (live.recording, live.signalStart, live.signal.getNumSamples()),
                                 early.render (live.signal, live.framesBefore, live.signal.getNumSamples(), atThePeriodsStart)));

        // Bypassed, the pedal plays its input unchanged from the switch's frame
        // to the next change; the frame before it still has the chorus.
        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            const auto& setting = c.expected[i];

            if (juce::String (setting.name) != "Bypass" || setting.value < 0.5f)
                continue;

            const auto until = i + 1 < c.expected.size() ? c.expected[i + 1].frame : live.signal.getNumSamples();
            EXPECT_TRUE (passesTheSignalThrough (live.recording, live.signalStart, live.signal, setting.frame, until - setting.frame)) << setting.frame;
            EXPECT_FALSE (passesTheSignalThrough (live.recording, live.signalStart, live.signal, setting.frame - 1, 1)) << setting.frame;
        }
    }
}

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

TEST_F (LiveFixture, ItSurvivesTheServerAndPlaysAgainWithTheSameSettingsAndConnections)
{
    const auto stateFile = files / "restarted.state";

    // A foot controller's change after the restart shows the MIDI connection is back too.
    LiveRun run;
    run.midi = { { 5007, controlChange (1, 21, 0) } };

    auto rig = std::make_unique<TestRig> (server.getName(), 2, run);
    ASSERT_TRUE (rig->joined);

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
    ASSERT_TRUE (live->waitForOutput ("The JACK server is back", patienceMilliseconds)) << live->getOutput() << live->getErrors();

    TestRig again (server.getName(), 2, run);
    ASSERT_TRUE (again.joined);
    const auto recorded = record (again, *live, run);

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
        const auto stateFile = files / (juce::String (c.what) + ".state");

        if (c.atBoot)
        {
            ASSERT_TRUE (server.stop());
        }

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

        ASSERT_TRUE (live->sendSignal (c.signal));
        ASSERT_TRUE (live->waitForExit (patienceMilliseconds)) << live->getOutput();
        EXPECT_EQ (live->getExitCode(), 0) << live->getErrors();
        EXPECT_EQ (live->getErrors(), juce::String());
        EXPECT_TRUE (live->getOutput().contains ("Saved the pedal's settings")) << live->getOutput();
        EXPECT_NEAR (rateSavedIn (stateFile), 0.6f, 1.0e-6f);

        ASSERT_TRUE (server.start()) << server.getLog();
    }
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

TEST_F (LiveFixture, WithoutItsWindowItNeverConnectsToTheDisplay)
{
    AuditedXServer display;
    ASSERT_TRUE (display.isReady()) << "no Xvfb: is the xvfb package installed?";

    const auto live = startLive ({ "--no-editor" }, {}, false, display.getEnvironmentEntry());
    ASSERT_TRUE (live->waitForOutput ("Playing", patienceMilliseconds)) << live->getOutput() << live->getErrors();
    ASSERT_TRUE (stopLive (*live)) << live->getOutput() << live->getErrors();

    EXPECT_EQ (display.countConnections(), 0);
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

TEST_F (LiveFixture, WaitForServerStartsFirstAndPlaysWhenTheServerComes)
{
    ASSERT_TRUE (server.stop());
    const auto live = startLive ({ "--no-editor", "--wait-for-server" });
    ASSERT_TRUE (live->waitForOutput ("Waiting for the JACK server", patienceMilliseconds)) << live->getOutput() << live->getErrors();

    ASSERT_TRUE (server.start()) << server.getLog();
    ASSERT_TRUE (live->waitForOutput ("Playing", patienceMilliseconds)) << live->getOutput() << live->getErrors();

    const auto output = live->getOutput();
    EXPECT_TRUE (output.contains ("The JACK server is up\nKR-7 Rerazu on JACK as \"KR-7 Rerazu\"")) << output;
    EXPECT_TRUE (output.contains ("  in:  system:capture_1 -> KR-7 Rerazu:in_L")) << output;
    EXPECT_TRUE (stopLive (*live)) << live->getOutput() << live->getErrors();
}

TEST_F (LiveFixture, EachErrorGivesOneLineAndAFailureExitWithoutHanging)
{
    enum class Server
    {
        running,
        absent
    };

    struct Case
    {
        const char* what;
        std::vector<const char*> arguments; // {dir} stands for the test's folder
        Server server;
        const char* message;
    };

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

        for (const auto* argument : c.arguments)
            arguments.add (juce::String (argument).replace ("{dir}", files.folder.getFullPathName()));

        const auto serverEntry = c.server == Server::absent ? juce::String ("JACK_DEFAULT_SERVER=kr7-test-nobody") : juce::String();
        const auto live = startLive (arguments, serverEntry);

        ASSERT_TRUE (live->waitForExit (patienceMilliseconds)) << "still running:\n"
                                                               << live->getOutput() << live->getErrors();
        EXPECT_EQ (live->getExitCode(), 1);

        const auto errors = live->getErrors();
        EXPECT_TRUE (errors.startsWith ("kr7-host: ")) << errors;
        EXPECT_TRUE (errors.contains (c.message)) << errors;
        EXPECT_EQ (errors.trimEnd().indexOfChar ('\n'), -1) << errors;
    }
}

//==============================================================================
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

/** A connection to the test's display that makes the atoms a window manager
    would have made by then, and keeps them: JUCE offers to be closed the way
    a window manager asks only when they exist as it opens the display, and an
    X server that loses its last client starts afresh without them.
*/
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        if (display != nullptr)
        {
            protocols = XInternAtom (display, "WM_PROTOCOLS", False);
            deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
            XSync (display, False);
        }
    }

    ~WindowManagerAtoms()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    /** Asks a window to close, as a window manager does when its close button is pressed. */
    bool askToClose (unsigned long window) const
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) deleteWindow;
        event.xclient.data.l[1] = CurrentTime;

        const auto sent = XSendEvent (display, window, False, NoEventMask, &event) != 0;
        XSync (display, False);
        return sent;
    }

    Display* const display = XOpenDisplay (nullptr);
    Atom protocols = 0, deleteWindow = 0;
};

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

    LiveRun run;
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
