// kr7-host live: the pedal on a live signal through the JACK sound server (JACK 2
// or PipeWire's JACK layer), with its editor in a window so that the knobs and
// the footswitch work while you play.
//
// The JACK API is used directly rather than through JUCE's JACK device: the
// pedal needs a client of its own name, ports it names, connections to any
// ports the player names, and to hear when the server changes its period or
// goes away.

#include "Command.h"
#include "Display.h"
#include "PedalStart.h"
#include "SharedOptions.h"
#include "StopSignals.h"
#include "audiofiles/WholeFiles.h"
#include "hosting/EditorWindow.h"
#include "live/LiveSession.h"
#include "shared/Parameters.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kr7host
{
namespace
{
constexpr auto clientName = "KR-7 Rerazu";

//==============================================================================
// live's own options, in the order its help shows them.
constexpr Option monoOption = Option::flag ("--mono", "Plays the pedal mono in and mono out, instead of stereo.");
constexpr Option keepStateOption = Option::value ("--keep-state", "FILE",
                                                  "Starts from the settings in *FILE* when it exists, and saves them there when it stops, making its folder if need be: "
                                                  "what the systemd user unit does, in place of `--state` and `--save-state`.");
constexpr Option connectInOption = Option::values ("--connect-in", "PORT", "Connects these JACK ports to the pedal's inputs, instead of the first physical capture ports (two, one with `--mono`).");
constexpr Option connectOutOption = Option::values ("--connect-out", "PORT", "Connects the pedal's outputs to these JACK ports, instead of the first two physical playback ports.");
constexpr Option connectMidiOption = Option::values ("--connect-midi", "PORT",
                                                     "Connects these JACK MIDI ports to the pedal's MIDI input, instead of the physical MIDI capture ports.");
constexpr Option ccOption = Option::value ("--cc", "rate=N,depth=N,bypass=N",
                                           "The MIDI control change numbers, from 0 to 127, that move Rate and Depth and switch Bypass; any of the three may be "
                                           "given alone (defaults 20, 21 and 22, numbers that MIDI leaves unassigned, clear of the modulation wheel, volume, "
                                           "expression and sustain that pedals send). Rate and Depth follow the value from 0 to 127 over their whole range; each "
                                           "change applies from its own frame within the period and glides as a turn of the knob does.");
constexpr Option midiChannelOption = Option::value ("--midi-channel", "C", "Listens to MIDI channel *C* only, from 1 to 16, instead of every channel, for control and program changes.");
constexpr Option bypassTogglesOption = Option::flag ("--bypass-toggles",
                                                     "For a momentary footswitch: each press (a value of 64 or more after one below) toggles Bypass. Without it the switch "
                                                     "is taken as latching: 64 and above bypass the pedal, below 64 switch it on.");
constexpr Option waitForServerOption = Option::flag ("--wait-for-server", "Starts before the JACK server does, and plays once it comes.");

/** Plays without the window, and so without the X display. */
constexpr Option noEditorOption = Option::flag ("--no-editor", "Plays without the pedal's window.");

/** The pedal's controls as --cc names them, and the plug-in's parameters they set, in PedalControl's order. */
struct ControlName
{
    kr7live::PedalControl control;
    const char* key;
    const char* parameterName;
};

constexpr ControlName controlNames[] {
    { kr7live::PedalControl::rate, "rate", kr7shared::parameters::rate.name },
    { kr7live::PedalControl::depth, "depth", kr7shared::parameters::depth.name },
    { kr7live::PedalControl::bypass, "bypass", kr7shared::parameters::bypass.name },
};

/** What the command line asks of a live run, checked before any work starts. */
struct LiveRequest
{
    int numChannels = 2;
    SharedRequest shared;
    juce::StringArray connectIn, connectOut, connectMidi; // full port names; empty means the physical ports
    kr7live::ControllerMap controllerMap;
    bool withEditor = true;
    bool waitForServer = false;
    bool keepStateFolder = false; // made when missing, for the first run of a service
};

/** --cc rate=N,depth=N,bypass=N: any of the three, the others at their defaults. */
juce::Result parseControllerNumbers (const juce::String& text, kr7live::ControllerMap& map)
{
    juce::StringArray named;

    for (const auto& item : juce::StringArray::fromTokens (text, ",", {}))
    {
        const auto key = item.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto* found = std::find_if (std::begin (controlNames), std::end (controlNames), [&] (const auto& name) { return key == name.key; });

        if (found == std::end (controlNames) || ! item.contains ("="))
            return juce::Result::fail (juce::String (ccOption.word) + " takes rate=N, depth=N and bypass=N, not \"" + item + "\"");

        if (named.contains (key))
            return juce::Result::fail (juce::String (ccOption.word) + " names " + key + " twice");

        int number = 0;

        if (! parseWholeNumber (item.fromFirstOccurrenceOf ("=", false, false), 0, kr7live::highestControllerNumber, number))
            return juce::Result::fail (juce::String (ccOption.word) + " takes controller numbers from 0 to " + juce::String (kr7live::highestControllerNumber) + ", not \"" + item + "\"");

        named.add (key);
        map.numbers[(size_t) found->control] = number;
    }

    for (int a = 0; a < kr7live::numPedalControls; ++a)
        for (int b = a + 1; b < kr7live::numPedalControls; ++b)
            if (map.numbers[(size_t) a] == map.numbers[(size_t) b])
                return juce::Result::fail (juce::String (ccOption.word) + " puts " + controlNames[a].key + " and " + controlNames[b].key
                                           + " both on controller " + juce::String (map.numbers[(size_t) a]));

    return juce::Result::ok();
}

juce::Result parseRequest (const ParsedArguments& arguments, LiveRequest& request)
{
    if (! arguments.getPositional().isEmpty())
        return juce::Result::fail ("live takes no file: \"" + arguments.getPositional()[0] + "\"" + seeTheHelp());

    if (const auto parsed = parseSharedOptions (arguments, request.shared); parsed.failed())
        return parsed;

    request.numChannels = arguments.has (monoOption) ? 1 : 2;
    request.withEditor = ! arguments.has (noEditorOption);
    request.connectIn = arguments.valuesOf (connectInOption);
    request.connectOut = arguments.valuesOf (connectOutOption);
    request.connectMidi = arguments.valuesOf (connectMidiOption);
    request.waitForServer = arguments.has (waitForServerOption);
    request.controllerMap.bypassToggles = arguments.has (bypassTogglesOption);

    if (arguments.has (ccOption))
        if (const auto parsed = parseControllerNumbers (arguments.valueOf (ccOption), request.controllerMap); parsed.failed())
            return parsed;

    if (arguments.has (midiChannelOption)
        && ! parseWholeNumber (arguments.valueOf (midiChannelOption), 1, kr7live::highestMidiChannel, request.controllerMap.channel))
    {
        return juce::Result::fail (juce::String (midiChannelOption.word) + " takes a channel from 1 to " + juce::String (kr7live::highestMidiChannel)
                                   + ", not \"" + arguments.valueOf (midiChannelOption) + "\"");
    }

    // A service's settings: from the file when there is one yet, back into it at the end.
    if (arguments.has (keepStateOption))
    {
        auto& shared = request.shared;

        if (shared.stateToLoad.has_value() || shared.stateToSave.has_value())
            return juce::Result::fail (juce::String (keepStateOption.word) + " takes the place of " + stateToLoadOption.word + " and " + stateToSaveOption.word);

        shared.stateToSave = ParsedArguments::toFile (arguments.valueOf (keepStateOption));
        request.keepStateFolder = true;

        if (shared.stateToSave->exists())
            shared.stateToLoad = shared.stateToSave;
    }

    return juce::Result::ok();
}

//==============================================================================
juce::String describeConnections (const std::vector<kr7live::Connection>& connections, const juce::String& ourPrefix)
{
    juce::StringArray lines;

    for (const auto& connection : connections)
    {
        const auto* kind = connection.type == kr7live::JackClient::PortType::midi ? "  midi: "
                                                                                  : (connection.source.startsWith (ourPrefix) ? "  out: " : "  in:  ");
        lines.add (kind + connection.source + " -> " + connection.destination);
    }

    return lines.joinIntoString ("\n");
}

//==============================================================================
/** The player's side of a live session: what stops it (a signal, the window
    closed), the pedal's window, the settings saved as the player left them,
    and what kr7-host tells.
*/
class LivePlayer : public kr7live::LiveSession::Listener
{
public:
    LivePlayer (kr7live::LiveSession& s, kr7hosting::HostedPlugin& p, const PedalStart& ps, const LiveRequest& r, StopSignals& signals)
        : session (s)
        , plugin (p)
        , pedalStart (ps)
        , request (r)
        , stopSignals (signals)
    {
    }

    bool shouldStop() override { return windowClosed || stopSignals.arrived(); }

    void say (const juce::String& line) override { printLine (line); }

    juce::Result firstPrepared() override
    {
        pedalStart.applyFirstChanges();
        settingsSet = true;
        return juce::Result::ok();
    }

    void started (const kr7live::JackClient& client, const std::vector<kr7live::Connection>& connections) override
    {
        openWindowIfWanted();

        printLine (juce::String (clientName) + " on JACK as \"" + client.getName() + "\": "
                   + kr7live::describeFormat (client.getSampleRate(), client.getBufferSize()) + ", "
                   + (request.numChannels == 1 ? "mono" : "stereo"));

        if (! connections.empty())
            printLine (describeConnections (connections, client.getName() + ":"));

        // Before saying so, so that a Ctrl-C after the line stops the play loop.
        stopSignals.startPlaying();
        printLine (window != nullptr ? "Playing: close the pedal's window or press Ctrl-C to stop" : "Playing: press Ctrl-C to stop");
    }

    void poll() override
    {
        if (displayLoss != nullptr)
            displayLoss->endIfLost();
    }

    juce::Result stopping() override { return saveSettings(); }

    /** Closes the window, and ends as the run ended, with the settings saved:
        those the player left, or those it was asked to start with when it
        stopped before any server came.
    */
    juce::Result finish (juce::Result outcome)
    {
        displayLoss.reset();
        window.reset();

        if (! settingsSet && outcome.wasOk())
            pedalStart.applyFirstChanges();

        // The settings as the player left them, even when the server went away
        // under the pedal; saved before the client closes.
        if (const auto saved = saveSettings(); saved.failed() && outcome.wasOk())
            return saved;

        return outcome;
    }

private:
    /** Saves the settings as the player left them, once, when the run stops:
        before the client closes, which a server that hangs can keep from
        returning, and before a lost display ends kr7-host.
    */
    juce::Result saveSettings()
    {
        const auto& file = request.shared.stateToSave;

        if (std::exchange (settingsSaved, true) || ! file.has_value())
            return juce::Result::ok();

        if (const auto written = kr7audiofiles::writeBinaryFile (*file, plugin.saveState()); written.failed())
            return written;

        printLine ("Saved the pedal's settings: " + file->getFullPathName());
        return juce::Result::ok();
    }

    /** Opens the editor's window when there is a display and it is wanted; says why not otherwise. */
    void openWindowIfWanted()
    {
        if (! request.withEditor)
            return;

        if (kr7hosting::EditorWindow::checkDisplay().failed())
        {
            printLine (juce::String ("No X display: playing without the pedal's window (") + noEditorOption.word + " says so quietly)");
            return;
        }

        // Both JUCEs in the process, kr7-host's and the plug-in's, have connected
        // to the display by now. Losing it ends kr7-host, which first leaves the
        // server as a client should: one that just vanishes stalls the server's
        // graph until its time-out.
        displayLoss = std::make_unique<DisplayLoss> ("live", nullptr, [this] {
            saveSettings();
            session.leave();
        });

        if (const auto opened = kr7hosting::EditorWindow::open (plugin, window); opened.failed())
        {
            printLine ("Playing without the pedal's window: " + opened.getErrorMessage());
            return;
        }

        window->onCloseButtonPressed = [this] { windowClosed = true; };
    }

    kr7live::LiveSession& session;
    kr7hosting::HostedPlugin& plugin;
    const PedalStart& pedalStart;
    const LiveRequest& request;
    StopSignals& stopSignals;

    bool windowClosed = false;
    std::unique_ptr<kr7hosting::EditorWindow> window;
    std::unique_ptr<DisplayLoss> displayLoss; // while the window shows
    bool settingsSaved = false;
    bool settingsSet = false; // on the plug-in, once prepared for the first server
};

/** The closing line; with where the pedal's sound started afresh on the
    server's clock, which lines a recording up with a render.
*/
void reportEnd (const kr7live::LiveSession& session, const kr7live::LivePedal& pedal, double seconds)
{
    if (session.getPeriodMilliseconds() <= 0.0)
        return;

    printLine ("Stopped after " + juce::String (seconds, 1) + " s: " + describeCount (session.getXrunCount(), "xrun")
               + "; the longest period took the pedal " + juce::String (1000.0 * pedal.getLongestBlockSeconds(), 3) + " ms of "
               + juce::String (session.getPeriodMilliseconds(), 2) + " ms"
               + (session.getStartFrame() >= 0 ? "; it played from JACK frame " + juce::String (session.getStartFrame()) : juce::String()));
}

juce::Result runLive (const ParsedArguments& arguments)
{
    LiveRequest request;

    if (const auto parsed = parseRequest (arguments, request); parsed.failed())
        return parsed;

    const auto& shared = request.shared;

    if (request.keepStateFolder)
        if (const auto made = shared.stateToSave->getParentDirectory().createDirectory(); made.failed())
            return juce::Result::fail ("cannot make the folder of " + shared.stateToSave->getFullPathName() + ": " + made.getErrorMessage());

    if (const auto writable = checkOutputs ({ shared.stateToSave }); writable.failed())
        return writable;

    PedalStart pedalStart (shared);

    if (const auto read = pedalStart.readState(); read.failed())
        return read;

    // Before any thread starts, so that every thread holds the signals back.
    // It writes its settings only once a signal asks it to stop rather than ends it.
    StopSignals stopSignals ("live", 0);

    kr7live::LiveSession session ({ clientName, {}, { request.connectIn, request.connectOut, request.connectMidi }, request.controllerMap });

    // Without a server to wait for, a missing one is said before the plug-in loads.
    if (! request.waitForServer)
        if (const auto joined = session.join(); joined.failed())
            return joined;

    std::unique_ptr<kr7hosting::HostedPlugin> plugin;

    if (const auto loaded = pedalStart.load (arguments, plugin, PedalStart::Settings::atFirstBlock, request.numChannels); loaded.failed())
        return loaded;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    kr7live::LivePedal pedal (*plugin, request.numChannels);
    std::array<juce::AudioProcessorParameter*, kr7live::numPedalControls> controlled {};

    for (const auto& name : controlNames)
        if (const auto found = findParameter (*plugin, name.parameterName, controlled[(size_t) name.control]); found.failed())
            return found;

    pedal.setControlledParameters (controlled);
    LivePlayer player (session, *plugin, pedalStart, request, stopSignals);

    if (request.waitForServer)
    {
        // Waiting at boot for a server that may never come: a stop ends it cleanly.
        stopSignals.startPlaying();
        session.waitForServer (player);
    }

    const auto played = session.play (pedal, player);
    reportEnd (session, pedal, (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);
    const auto outcome = player.finish (played);

    // The client goes before the pedal, and with it the ports and their connections.
    session.leave();
    return outcome;
}
} // namespace

Command makeLiveCommand()
{
    const OptionTable ownOptions { keepStateOption, connectInOption, connectOutOption, connectMidiOption, ccOption,
                                   midiChannelOption, bypassTogglesOption, waitForServerOption, noEditorOption };

    return { "live",
             {},
             "plays the pedal live through the JACK sound server, with its window on the X display, "
             "its knobs on a MIDI foot controller; Ctrl-C stops it",
             joinTables ({ { monoOption }, settingOptions(), stateOptions (StateOptions::loadAndSave), ownOptions }),
             runLive,
             [] (const ParsedArguments& arguments) { return ! arguments.has (noEditorOption); } };
}

} // namespace kr7host
