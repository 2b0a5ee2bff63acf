// The stereo LV2 plug-in played live by jalv, Debian's console LV2 host, on a
// JACK server of the test's own (jackd's dummy driver): jalv's own command line
// sets Rate and Depth, its command interface changes Rate, then Depth, then
// presses the footswitch while a client of the test's own plays a signal into
// it and another records what comes out. The recording must be what the VST3
// bundle renders offline with the same changes at the same periods. Given a
// factory preset's URI instead of the plug-in's, jalv plays the preset's sound.

#include "HostedBundleTesting.h"
#include "JackRig.h"
#include "JackTestServer.h"
#include "Lv2Path.h"
#include "ReferenceChorus.h"
#include "shared/Presets.h"

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kr7test;

namespace
{
constexpr auto stereoUri = "urn:morvane-rededa:kr7-rerazu:stereo";
constexpr double serverRate = JackTestServer::sampleRate;
constexpr int serverPeriod = JackTestServer::defaultPeriod;
constexpr int numChannels = 2;
constexpr int signalLength = 72000;
constexpr int framesBetweenCommands = 16000;

/** Longest silence before the signal that the search below looks through. */
constexpr int longestLeadIn = 60 * (int) serverRate;

/** How much of the signal's start shows where the LFO stood: more than the
    longest delay (24.5 ms), before which only the dry half comes out.
*/
constexpr int openingPeriods = 24;

/** How many periods before its first audible effect a typed change is looked for. */
constexpr int periodsAChangeMayHide = 16;

/** A control setting: on jalv's command line, or typed into its command interface. */
struct Setting
{
    const char* symbol;
    const char* vst3Name;
    float value;
};

const Setting atStart[] { { "rate", "Rate", 0.8f }, { "depth", "Depth", 0.9f } };
const Setting typedLater[] { { "rate", "Rate", 0.2f }, { "depth", "Depth", 0.3f }, { "bypass", "Bypass", 1.0f } };

/** The writing end of a named pipe that a program reads as its standard input. */
class CommandPipe
{
public:
    explicit CommandPipe (const juce::File& path)
        : file (path)
    {
        made = mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
    }

    ~CommandPipe() { finish(); }

    /** Closes it: the reader sees the end of its input. */
    void finish()
    {
        if (fd >= 0)
            close (fd);

        fd = -1;
    }

    bool exists() const { return made; }

    /** Opens it once the reader has (a FIFO's open waits for both ends). */
    bool open()
    {
        fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY);
        return fd >= 0;
    }

    bool send (const juce::String& line)
    {
        const auto text = line + "\n";
        const auto size = (ssize_t) text.getNumBytesAsUTF8();
        return fd >= 0 && write (fd, text.toRawUTF8(), (size_t) size) == size;
    }

private:
    const juce::File file;
    bool made = false;
    int fd = -1;
};

/** The VST3's values as its parameters hold them: on the knobs' 0.001 steps. */
float asTheParameterHoldsIt (float value)
{
    return juce::NormalisableRange<float> (0.0f, 1.0f, 0.001f).snapToLegalValue (value);
}

/** The reference chorus at the settings in force, one period at a time. */
struct ReferencePedal
{
    ReferenceChorus chorus;
    float rate = 0.0f, depth = 0.0f, bypass = 0.0f;

    void set (const Setting& setting)
    {
        const auto value = asTheParameterHoldsIt (setting.value);
        (juce::String (setting.symbol) == "rate" ? rate : juce::String (setting.symbol) == "depth" ? depth
                                                                                                   : bypass) = value;
    }

    void processPeriod (juce::AudioBuffer<float>& audio, int start)
    {
        std::array<float*, numChannels> channels { audio.getWritePointer (0, start), audio.getWritePointer (1, start) };
        chorus.process (channels.data(), numChannels, serverPeriod, rate, depth, bypass);
    }
};

/** What a typed command set, and the period of the signal in which it took hold. */
struct Landing
{
    int period;
    std::vector<Setting> settings;
};

/** The first frame at which the recording departs from the reference, which
    starts where the signal came and takes each change at its period; -1 if
    it never does.
*/
int firstDeparture (const ReferencePedal& atTheSignal, const juce::AudioBuffer<float>& signal, const juce::AudioBuffer<float>& recording,
                    const std::vector<Landing>& landings)
{
    auto pedal = atTheSignal;
    auto audio = signal;

    for (int period = 0; (period + 1) * serverPeriod <= audio.getNumSamples(); ++period)
    {
        for (const auto& landing : landings)
            if (landing.period == period)
                for (const auto& setting : landing.settings)
                    pedal.set (setting);

        pedal.processPeriod (audio, period * serverPeriod);

        for (int i = period * serverPeriod; i < (period + 1) * serverPeriod; ++i)
            for (int ch = 0; ch < numChannels; ++ch)
                if (! sameBits (audio.getSample (ch, i), recording.getSample (ch, i)))
                    return i;
    }

    return -1;
}
/** Where a typed command's settings took hold, after those already found:
    where the recording first departs from the reference without them, or a
    little before. A gliding knob may take a few samples, even periods, to
    change a bit of the output: they took hold in the period, at or before the
    departure, from which the reference follows the recording furthest.
    Period -1: the recording never departs.
*/
Landing findLanding (const ReferencePedal& pedal, const juce::AudioBuffer<float>& signal, const juce::AudioBuffer<float>& recording,
                     const std::vector<Landing>& landings, const std::vector<Setting>& settings)
{
    Landing best { -1, settings };
    const auto departure = firstDeparture (pedal, signal, recording, landings);

    if (departure < 0)
        return best;

    int furthest = -1;

    for (int period = departure / serverPeriod; period >= std::max (0, departure / serverPeriod - periodsAChangeMayHide); --period)
    {
        auto withIt = landings;
        withIt.push_back ({ period, settings });
        const auto reach = firstDeparture (pedal, signal, recording, withIt);

        if ((reach < 0 ? signal.getNumSamples() : reach) > furthest)
        {
            furthest = reach < 0 ? signal.getNumSamples() : reach;
            best.period = period;
        }
    }

    return best;
}

/** What jalv played: the recording from the signal's first frame on, as long as the signal. */
struct JalvRecording
{
    explicit JalvRecording (int length = signalLength)
        : signal (noiseBuffer (numChannels, length, 91))
        , recording (numChannels, length)
    {
    }

    juce::AudioBuffer<float> signal, recording;
    juce::String output; // what jalv printed
};

/** Plays the signal through jalv on a JACK server of the test's own, running
    the stereo plug-in with these settings on its command line, and types each
    of the commands into its command interface while the signal plays, a third
    of a second after the last.
*/
void recordJalv (const std::vector<Setting>& onCommandLine, const juce::StringArray& typed, JalvRecording& result)
{
    JackTestServer server (serverPeriod);
    ASSERT_TRUE (server.isReady()) << server.getLog();

    const TemporaryFolder files;
    CommandPipe commands (files / "jalv-commands");
    ASSERT_TRUE (commands.exists());

    const auto length = result.signal.getNumSamples();
    JackRig rig (server.getName(), result.signal, (int) serverRate * 4);
    ASSERT_TRUE (rig.hasJoined());
    auto& recorder = rig.recorder;
    auto& player = rig.player;

    // jalv reads its commands from the pipe; its client has a name of its own.
    const auto clientName = "kr7-lv2-" + juce::String (getpid());
    juce::String command = "exec jalv -x -n " + clientName;

    for (const auto& setting : onCommandLine)
        command << " -c " << setting.symbol << "=" << setting.value;

    command << " " << stereoUri << " < \"$0\"";
    const Lv2Path lv2Path;
    ChildProgram jalv ({ "sh", "-c", command, (files / "jalv-commands").getFullPathName() },
                       { server.getEnvironmentEntry(), lv2Path.getEnvironmentEntry() });
    ASSERT_TRUE (commands.open());

    const juce::StringArray jalvInputs { clientName + ":in_l", clientName + ":in_r" };
    const juce::StringArray jalvOutputs { clientName + ":out_l", clientName + ":out_r" };
    ASSERT_TRUE (waitUntil ([&] { return ! jalv.isRunning() || rig.connectClient (jalvInputs, jalvOutputs); })) << jalv.getOutput() << jalv.getErrors();
    ASSERT_TRUE (jalv.isRunning()) << jalv.getOutput() << jalv.getErrors();

    ASSERT_TRUE (rig.start());
    ASSERT_TRUE (waitUntil ([&] { return player.hasStarted(); }));

    for (const auto& line : typed)
    {
        const auto recordedThen = recorder.getNumRecorded();
        ASSERT_TRUE (waitUntil ([&] { return recorder.getNumRecorded() > recordedThen + framesBetweenCommands; }));
        ASSERT_TRUE (commands.send (line));
    }

    ASSERT_TRUE (waitUntil ([&] { return player.hasFinished(); }));
    const auto recordedThen = recorder.getNumRecorded();
    ASSERT_TRUE (waitUntil ([&] { return recorder.getNumRecorded() > recordedThen; }));
    // Ctrl-C, and the end of its commands, which its command interface waits for.
    EXPECT_TRUE (jalv.sendSignal (SIGINT));
    commands.finish();
    EXPECT_TRUE (jalv.waitForExit (patienceMilliseconds)) << jalv.getErrors();
    result.output = jalv.getOutput();

    // Where the signal went in: the player's own channel, recorded beside jalv's.
    const auto signalStart = rig.findSignalStart();
    ASSERT_GE (signalStart, 0);
    ASSERT_GE (recorder.getNumRecorded(), signalStart + length);
    ASSERT_EQ (signalStart % serverPeriod, 0);
    result.recording = excerpt (rig.getOutput(), signalStart, length);
}

/** How many frames of silence jalv ran the plug-in for before the signal came:
    where the reference at these settings, having played that much silence,
    plays the signal's first periods as recorded. The pedal is left there;
    more than longestLeadIn when no such place was found.
*/
int findLeadIn (ReferencePedal& pedal, const JalvRecording& jalv)
{
    constexpr int openingLength = openingPeriods * serverPeriod;
    const auto opening = excerpt (jalv.signal, 0, openingLength);
    const auto recordedOpening = excerpt (jalv.recording, 0, openingLength);
    juce::AudioBuffer<float> silence (numChannels, serverPeriod);
    int leadIn = 0;

    for (; leadIn <= longestLeadIn && firstDeparture (pedal, opening, recordedOpening, {}) >= 0; leadIn += serverPeriod)
    {
        silence.clear();
        pedal.processPeriod (silence, 0);
    }

    if (leadIn <= longestLeadIn)
        std::cout << "[ jalv     ] the plug-in had played " << leadIn / serverPeriod << " periods of silence before the signal" << std::endl;

    return leadIn;
}
} // namespace

//==============================================================================
TEST (Jalv, PlaysTheChorusAndItsChangesAsTheVst3RendersThemOffline)
{
    if (const auto unloadable = moduleThatDebianHostsCannotLoad())
        GTEST_SKIP() << "jalv cannot load " << unloadable;

    juce::StringArray typed;

    for (const auto& setting : typedLater)
        typed.add (juce::String (setting.symbol) + " = " + juce::String (setting.value));

    JalvRecording jalv;
    recordJalv ({ std::begin (atStart), std::end (atStart) }, typed, jalv);
    ASSERT_FALSE (HasFatalFailure());
    const auto& signal = jalv.signal;
    const auto& recording = jalv.recording;

    ReferencePedal pedal;
    pedal.chorus.prepare (serverRate);

    for (const auto& setting : atStart)
        pedal.set (setting);

    const auto leadIn = findLeadIn (pedal, jalv);
    ASSERT_LE (leadIn, longestLeadIn) << "the recording is no chorus at the settings given on jalv's command line";

    // The period in which each typed change took hold, in order.
    std::vector<Landing> landings;

    for (const auto& setting : typedLater)
    {
        SCOPED_TRACE (setting.symbol);
        landings.push_back (findLanding (pedal, signal, recording, landings, { setting }));
        ASSERT_GE (landings.back().period, 0) << "the change never took hold";
        std::cout << "[ jalv     ] " << setting.symbol << " = " << setting.value << " took hold " << landings.back().period
                  << " periods into the signal" << std::endl;
    }

    EXPECT_EQ (firstDeparture (pedal, signal, recording, landings), -1);

    // The offline render through the VST3, with the same changes at the same periods.
    std::vector<Change> vst3Changes;

    for (const auto& setting : atStart)
        vst3Changes.push_back ({ 0, setting.vst3Name, setting.value });

    for (const auto& landing : landings)
        for (const auto& setting : landing.settings)
            vst3Changes.push_back ({ leadIn / serverPeriod + landing.period, setting.vst3Name, setting.value });

    juce::AudioBuffer<float> offlineInput (numChannels, leadIn + signalLength);
    offlineInput.clear();

    for (int ch = 0; ch < numChannels; ++ch)
        offlineInput.copyFrom (ch, leadIn, signal, ch, 0, signalLength);

    const auto offline = renderHosted (offlineInput, serverRate, { serverPeriod }, vst3Changes);
    juce::AudioBuffer<float> offlineSignal (numChannels, signalLength);

    for (int ch = 0; ch < numChannels; ++ch)
        offlineSignal.copyFrom (ch, 0, offline, ch, leadIn, signalLength);

    EXPECT_TRUE (sameAudio (recording, offlineSignal));

    // With the footswitch down, the rest is the input itself.
    const auto bypassedFrom = landings.back().period * serverPeriod;

    for (int ch = 0; ch < numChannels; ++ch)
        EXPECT_TRUE (sameBits (recording.getReadPointer (ch, bypassedFrom), signal.getReadPointer (ch, bypassedFrom), signalLength - bypassedFrom));
}

TEST (Jalv, LoadsEachPresetByItsUriAndPlaysItsSound)
{
    if (const auto unloadable = moduleThatDebianHostsCannotLoad())
        GTEST_SKIP() << "jalv cannot load " << unloadable;

    // Each preset typed by its URI while the signal plays, a third of a second
    // apart, the last first, so that each changes the sound: the first,
    // Standard, is the plug-in's defaults.
    juce::StringArray typed, names;
    std::vector<std::vector<Setting>> presetSettings;

    for (auto index = kr7shared::presets::count - 1; index >= 0; --index)
    {
        const auto& preset = kr7shared::presets::all[index];
        names.add (preset.name);
        typed.add ("preset " + juce::String (stereoUri) + ":preset:" + preset.symbol);
        presetSettings.push_back ({ { "rate", "Rate", preset.rate }, { "depth", "Depth", preset.depth }, { "bypass", "Bypass", kr7shared::presets::footswitch } });
    }

    // jalv reads the presets' file when it lists them, as a host does before
    // it offers them: then it finds each by its URI.
    juce::StringArray commands ("presets");
    commands.addArray (typed);
    JalvRecording jalv ((commands.size() + 2) * framesBetweenCommands);
    recordJalv ({}, commands, jalv);
    ASSERT_FALSE (HasFatalFailure());

    for (const auto& preset : kr7shared::presets::all)
        EXPECT_TRUE (jalv.output.contains (juce::String (stereoUri) + ":preset:" + preset.symbol + " (" + preset.name + ")\n")) << jalv.output;

    // jalv holds the plug-in while it restores a preset, and plays silence for
    // the periods that come meanwhile: their input never reaches the plug-in,
    // so the comparison leaves them out of both.
    auto& signal = jalv.signal;
    auto& recording = jalv.recording;
    int kept = 0;

    for (int period = 0; (period + 1) * serverPeriod <= signal.getNumSamples(); ++period)
    {
        const auto start = period * serverPeriod;

        if (recording.findMinMax (0, start, serverPeriod) == juce::Range<float>() && recording.findMinMax (1, start, serverPeriod) == juce::Range<float>())
            continue;

        if (kept != period)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                signal.copyFrom (ch, kept * serverPeriod, signal, ch, start, serverPeriod);
                recording.copyFrom (ch, kept * serverPeriod, recording, ch, start, serverPeriod);
            }
        }

        ++kept;
    }

    std::cout << "[ jalv     ] it held the plug-in for " << signal.getNumSamples() / serverPeriod - kept << " periods" << std::endl;
    signal.setSize (numChannels, kept * serverPeriod, true);
    recording.setSize (numChannels, kept * serverPeriod, true);

    ReferencePedal pedal;
    pedal.chorus.prepare (serverRate);
    pedal.set ({ "rate", "Rate", kr7shared::parameters::rate.defaultValue });
    pedal.set ({ "depth", "Depth", kr7shared::parameters::depth.defaultValue });
    ASSERT_LE (findLeadIn (pedal, jalv), longestLeadIn) << "the recording is no chorus at the plug-in's defaults";

    // From the period each took hold in, the chorus at its preset's settings, the footswitch off.
    std::vector<Landing> landings;

    for (size_t i = 0; i < presetSettings.size(); ++i)
    {
        SCOPED_TRACE (typed[(int) i]);
        landings.push_back (findLanding (pedal, signal, recording, landings, presetSettings[i]));
        ASSERT_GE (landings.back().period, 0) << "the preset never took hold";
        std::cout << "[ jalv     ] " << names[(int) i] << " took hold " << landings.back().period << " periods into the signal" << std::endl;
    }

    EXPECT_EQ (firstDeparture (pedal, signal, recording, landings), -1);
}
