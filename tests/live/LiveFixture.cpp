/*
 * Runs kr7-host live between a player and a recorder on the test's JACK server, and compares what
 * comes back with an offline render. recordLive() joins the rig to the server, starts the program
 * with the rig's ports as options and hands both to record(), which plays the signal, stops the
 * program and works out where the signal lies. expectRecordingIsTheOfflineRender() then relies on
 * those two positions to line the renders up. The free functions at the end make and read saved
 * states and MIDI messages.
 */
#include "LiveFixture.h"

#include <algorithm>
#include <csignal>
#include <iostream>

namespace kr7test
{
juce::AudioBuffer<float> testSignal (int numChannels, int length)
{
    auto signal = noiseBuffer (numChannels, length, 77);

    // Noise may begin near zero, which would hide the first frame from the search for where the
    // sound starts. The length must be at least 1.
    for (int ch = 0; ch < numChannels; ++ch)
        signal.setSample (ch, 0, 0.5f);

    return signal;
}

//==============================================================================
LiveRig::LiveRig (const juce::String& serverName, int channels, const RecordingPlan& plan)
    : JackRig (serverName, testSignal (channels, plan.signalLength), (int) serverRate, plan.midi)
{
}

bool LiveRig::isWiredUp() const
{
    // A port that is null counts as connected, so a rig without MIDI does not wait for a
    // connection that never comes.
    const auto hasConnections = [] (jack_port_t* port, int count) { return port == nullptr || jack_port_connected (port) >= count; };
    const auto& played = player.getPorts();
    const auto& recorded = recorder.getPorts();

    // The player's first port needs two connections, the recorder's direct one and kr7-host's.
    // With a single channel the range after it is empty and passes.
    return hasConnections (played[0], 2) && hasConnections (player.getMidiPort(), 1)
           && std::all_of (played.begin() + 1, played.end(), [&] (auto* port) { return hasConnections (port, 1); })
           && std::all_of (recorded.begin(), recorded.end(), [&] (auto* port) { return hasConnections (port, 1); });
}

juce::StringArray LiveRig::getConnectionArguments() const
{
    juce::StringArray arguments ("--connect-in");
    arguments.addArray (player.getPortNames());
    arguments.add ("--connect-out");
    // Only the first numChannels ports are for kr7-host's output; the recorder's direct line from
    // the player must not be offered to it.
    arguments.addArray (recorder.getPortNames(), 0, numChannels);

    if (player.getMidiPortName().isNotEmpty())
        arguments.addArray ({ "--connect-midi", player.getMidiPortName() });

    return arguments;
}

//==============================================================================
void LiveFixture::SetUp()
{
    // A fatal failure in SetUp() keeps GoogleTest from running the test's body, so no test waits
    // on a server that is not there.
    ASSERT_TRUE (server.isReady()) << "jackd did not start: is the jackd2 package installed?\n"
                                   << server.getLog();
}

std::unique_ptr<ChildProgram> LiveFixture::startLive (const juce::StringArray& arguments, const juce::String& serverEntry, bool onTheDisplay,
                                                      const juce::String& displayEntry) const
{
    // The caller's arguments come last, after the built bundle's --plugin. The program is only
    // started here; waiting for it is up to the caller.
    juce::StringArray command { KR7_HOST_EXECUTABLE, "live", "--plugin", KR7_VST3_BUNDLE };
    command.addArray (arguments);

    juce::StringArray environment { serverEntry.isNotEmpty() ? serverEntry : server.getEnvironmentEntry() };

    if (! onTheDisplay)
        environment.add (displayEntry);

    return std::make_unique<ChildProgram> (command, environment);
}

bool LiveFixture::stopLive (ChildProgram& live)
{
    // The order matters: the exit code is read only after the program has ended, and a signal that
    // could not be sent gives false without a wait.
    return live.sendSignal (SIGINT) && live.waitForExit (patienceMilliseconds) && live.getExitCode() == 0;
}

LiveFixture::LiveRecording LiveFixture::recordLive (int numChannels, const juce::StringArray& arguments, const RecordingPlan& plan)
{
    // The rig comes first because kr7-host looks up the ports by name as it starts and refuses
    // those that do not exist.
    LiveRig rig (server.getName(), numChannels, plan);

    if (! rig.hasJoined())
    {
        ADD_FAILURE() << "the test's own clients could not join the server";
        // An empty recording keeps its -1 positions, by which callers can tell that there is
        // nothing to compare.
        return {};
    }

    juce::StringArray command (arguments);
    command.addArray (rig.getConnectionArguments());
    const auto live = startLive (command, {}, plan.onTheDisplay);

    if (! live->waitForOutput ("Playing", patienceMilliseconds))
    {
        ADD_FAILURE() << "kr7-host live never played:\n"
                      << live->getOutput() << live->getErrors();
        return {};
    }

    return record (rig, *live, plan);
}

LiveFixture::LiveRecording LiveFixture::record (LiveRig& rig, ChildProgram& live, const RecordingPlan& plan)
{
    LiveRecording result;
    result.signal = rig.signal;
    auto& recorder = rig.recorder;
    auto& player = rig.player;

    // Runs before the wait for the connections, so whatever it does to them has to be settled
    // again before the signal starts.
    if (plan.beforeTheSignal)
        plan.beforeTheSignal (live, player);

    // Each wait here also ends when kr7-host does, so a crash does not use up the whole patience.
    // Such an end does not fail the wait itself.
    EXPECT_TRUE (waitUntil ([&] { return rig.isWiredUp() || ! live.isRunning(); })) << live.getOutput() << live.getErrors();
    EXPECT_TRUE (rig.start());

    if (plan.whileItPlays)
        plan.whileItPlays (live, player, recorder);

    EXPECT_TRUE (waitUntil ([&] { return player.hasFinished() || ! live.isRunning(); }));

    // The recorder takes the player's last period in the same period or the next.
    const auto recordedThen = recorder.getNumRecorded();
    // Seeing the count grow once more after the player has finished means its last period is in;
    // stopping kr7-host sooner could cut the signal's end off.
    EXPECT_TRUE (waitUntil ([&] { return recorder.getNumRecorded() > recordedThen || ! live.isRunning(); }));
    EXPECT_TRUE (stopLive (live)) << live.getOutput() << live.getErrors();

    result.recording = rig.getOutput();
    result.signalStart = rig.findSignalStart();

    // The frame times of the signal's first frame and of the pedal's first period since it was prepared.
    const auto pedalStart = live.getOutput().fromFirstOccurrenceOf ("it played from JACK frame ", false, false).getLargeIntValue();
    // A missing line would read as frame 0, hence the separate check for its text. A pedal that
    // started at frame 96000 and a signal at 96640 give 640; a signal before the pedal's start
    // gives -1.
    result.framesBefore = live.getOutput().contains ("it played from JACK frame ") && player.getStartFrame() >= pedalStart
                              ? (int) (player.getStartFrame() - pedalStart)
                              : -1;
    return result;
}

void LiveFixture::expectRecordingIsTheOfflineRender (const LiveRecording& live, OfflinePedal& offline, int periodFrames, const std::vector<TimedSetting>& timed)
{
    const auto length = live.signal.getNumSamples();
    // The fatal checks leave only this function, so a caller that goes on to use the recording
    // must test the same conditions itself.
    ASSERT_GE (live.recording.getNumSamples(), live.signalStart + length);

    // The pedal adds no latency: the signal comes back in the period it went in.
    const auto found = firstSoundingFrame (live.recording, live.recording.getNumSamples());
    EXPECT_EQ (found, live.signalStart);
    ASSERT_GE (found, 0) << "the recording is silent";

    ASSERT_GE (live.framesBefore, 0) << "no frame time for the signal or for the pedal's start";
    // With periods of 64, 640 frames are 10 whole periods and leave 0; any remainder means that
    // one of the two frame times is off.
    EXPECT_EQ (live.framesBefore % periodFrames, 0);

    std::cout << "[ offset   ] the signal starts " << found << " frames into the recording; the pedal had played "
              << live.framesBefore / periodFrames << " periods (" << live.framesBefore << " frames) of silence before it" << std::endl;

    // The offline pedal is told of the silence too, so that both have run equally long when the
    // signal comes. Timed settings count from the signal's first frame.
    EXPECT_TRUE (sameAudio (excerpt (live.recording, found, length), offline.render (live.signal, live.framesBefore, length, timed)));
}

//==============================================================================
float rateSavedIn (const juce::File& stateFile)
{
    juce::MemoryBlock saved;
    auto plugin = loadBuiltBundle();

    // -1 lies outside a parameter's range of 0 to 1, so it cannot pass for a saved Rate. A bundle
    // that does not load gives it too.
    if (! stateFile.loadFileAsData (saved) || plugin == nullptr)
        return -1.0f;

    plugin->restoreState (saved);
    return plugin->findParameter ("Rate")->getValue();
}

juce::MemoryBlock savedStateWith (const std::vector<Change>& settings)
{
    auto plugin = loadBuiltBundle();

    // Only parameter and value are used: the settings are all made before the save, with no audio
    // played between them.
    for (const auto& change : toHostChanges (*plugin, settings))
        change.parameter->setValueNotifyingHost (change.value);

    return plugin->saveState();
}

std::vector<std::uint8_t> controlChange (int channel, int number, int value)
{
    // The status byte holds the channel counted from 0: channel 3, number 30, value 0 gives 0xb2,
    // 30, 0. Nothing is checked, and channel 17 would turn it into 0xc0, a program change.
    return { (std::uint8_t) (0xb0 + channel - 1), (std::uint8_t) number, (std::uint8_t) value };
}

} // namespace kr7test
