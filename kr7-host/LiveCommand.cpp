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
#include "SharedOptions.h"
#include "StateFile.h"
#include "StopSignals.h"
#include "audiofiles/OutputFile.h"
#include "audiofiles/WholeFiles.h"
#include "hosting/EditorWindow.h"
#include "live/JackClient.h"
#include "live/LivePedal.h"
#include "live/PedalPorts.h"
#include "shared/Parameters.h"

#include <algorithm>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <thread>
#include <utility>

namespace kr7host
{
namespace
{
constexpr auto clientName = "KR-7 Rerazu";

/** The default outputs: two playback ports, so that a mono pedal sounds on both sides. */
constexpr int defaultPlaybackPorts = 2;

/** How often the message thread looks for a stop, a closed window or a new period. */
constexpr int pollMilliseconds = 20;

/** How often kr7-host looks for a server while it waits for one, and tries
    again the connections whose ports were not there yet.
*/
constexpr int serverPollMilliseconds = 250;

/** Xruns go to the log as they happen, at most once in this long. */
constexpr double xrunLogMilliseconds = 1000.0;

/** Plays without the window, and so without the X display. */
constexpr auto noEditorOption = "--no-editor";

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
            return juce::Result::fail ("--cc takes rate=N, depth=N and bypass=N, not \"" + item + "\"");

        if (named.contains (key))
            return juce::Result::fail ("--cc names " + key + " twice");

        int number = 0;

        if (! parseWholeNumber (item.fromFirstOccurrenceOf ("=", false, false), 0, kr7live::highestControllerNumber, number))
            return juce::Result::fail ("--cc takes controller numbers from 0 to " + juce::String (kr7live::highestControllerNumber) + ", not \"" + item + "\"");

        named.add (key);
        map.numbers[(size_t) found->control] = number;
    }

    for (int a = 0; a < kr7live::numPedalControls; ++a)
        for (int b = a + 1; b < kr7live::numPedalControls; ++b)
            if (map.numbers[(size_t) a] == map.numbers[(size_t) b])
                return juce::Result::fail (juce::String ("--cc puts ") + controlNames[a].key + " and " + controlNames[b].key
                                           + " both on controller " + juce::String (map.numbers[(size_t) a]));

    return juce::Result::ok();
}

juce::Result parseRequest (const ParsedArguments& arguments, LiveRequest& request)
{
    if (! arguments.getPositional().isEmpty())
        return juce::Result::fail ("live takes no file: \"" + arguments.getPositional()[0] + "\" (see kr7-host --help)");

    if (const auto parsed = parseSharedOptions (arguments, request.shared); parsed.failed())
        return parsed;

    request.numChannels = arguments.has ("--mono") ? 1 : 2;
    request.withEditor = ! arguments.has (noEditorOption);
    request.connectIn = arguments.valuesOf ("--connect-in");
    request.connectOut = arguments.valuesOf ("--connect-out");
    request.connectMidi = arguments.valuesOf ("--connect-midi");
    request.waitForServer = arguments.has ("--wait-for-server");
    request.controllerMap.bypassToggles = arguments.has ("--bypass-toggles");

    if (arguments.has ("--cc"))
        if (const auto parsed = parseControllerNumbers (arguments.valueOf ("--cc"), request.controllerMap); parsed.failed())
            return parsed;

    if (arguments.has ("--midi-channel")
        && ! parseWholeNumber (arguments.valueOf ("--midi-channel"), 1, kr7live::highestMidiChannel, request.controllerMap.channel))
    {
        return juce::Result::fail ("--midi-channel takes a channel from 1 to " + juce::String (kr7live::highestMidiChannel) + ", not \""
                                   + arguments.valueOf ("--midi-channel") + "\"");
    }

    // A service's settings: from the file when there is one yet, back into it at the end.
    if (arguments.has ("--keep-state"))
    {
        auto& shared = request.shared;

        if (shared.stateToLoad.has_value() || shared.stateToSave.has_value())
            return juce::Result::fail ("--keep-state takes the place of --state and --save-state");

        shared.stateToSave = ParsedArguments::toFile (arguments.valueOf ("--keep-state"));
        request.keepStateFolder = true;

        if (shared.stateToSave->exists())
            shared.stateToLoad = shared.stateToSave;
    }

    return juce::Result::ok();
}

//==============================================================================
/** One connection to make: a source port's audio or MIDI into a destination port. */
struct Connection
{
    juce::String source, destination;
    kr7live::JackClient::PortType type = kr7live::JackClient::PortType::audio;
};

/** Pairs our ports with theirs in order; when one side runs out, its last port
    pairs with each of the rest: one capture port feeds both inputs of the
    stereo pedal, and a mono pedal's output feeds two playback ports.
*/
std::vector<Connection> pairUp (const juce::StringArray& ours, const juce::StringArray& theirs, bool oursAreInputs)
{
    std::vector<Connection> connections;

    for (int i = 0; i < juce::jmax (ours.size(), theirs.size()); ++i)
    {
        const auto& our = ours[juce::jmin (i, ours.size() - 1)];
        const auto& their = theirs[juce::jmin (i, theirs.size() - 1)];
        connections.push_back (oursAreInputs ? Connection { their, our } : Connection { our, their });
    }

    return connections;
}

/** The connections asked for, or to the physical ports by default (every MIDI
    capture port: a foot controller plugged in); fails naming a port that is
    not there or points the wrong way, before any sound. Back on a server that
    went away, the ports asked for may not be there yet: they are planned all
    the same, and connected when they come.
*/
juce::Result planConnections (const kr7live::JackClient& client, const kr7live::PedalPorts& ports, const LiveRequest& request,
                              bool checkNamedPorts, std::vector<Connection>& connections)
{
    for (const auto isInput : { true, false })
    {
        const auto& named = isInput ? request.connectIn : request.connectOut;
        auto theirs = named;

        if (named.isEmpty())
        {
            theirs = client.getPhysicalPorts (isInput);
            theirs.removeRange (isInput ? request.numChannels : defaultPlaybackPorts, theirs.size());

            if (theirs.isEmpty() && checkNamedPorts)
                printLine (juce::String ("The JACK server has no ") + (isInput ? "capture" : "playback")
                           + " ports: connect the pedal's " + (isInput ? "inputs" : "outputs") + " yourself");
        }

        // Our inputs take audio from their output ports, and the other way round.
        if (checkNamedPorts)
            for (const auto& port : named)
                if (const auto checked = client.checkPort (port, ! isInput); checked.failed())
                    return checked;

        if (! theirs.isEmpty())
            for (const auto& connection : pairUp (ports.getNames (isInput), theirs, isInput))
                connections.push_back (connection);
    }

    const auto midiSources = request.connectMidi.isEmpty() ? client.getPhysicalPorts (true, kr7live::JackClient::PortType::midi) : request.connectMidi;

    for (const auto& port : midiSources)
    {
        if (checkNamedPorts)
            if (const auto checked = client.checkPort (port, false, kr7live::JackClient::PortType::midi); checked.failed())
                return checked;

        connections.push_back ({ port, ports.getMidiInputName(), kr7live::JackClient::PortType::midi });
    }

    return juce::Result::ok();
}

juce::String describeConnections (const std::vector<Connection>& connections, const juce::String& ourPrefix)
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

juce::String describeFormat (double sampleRate, int bufferSize)
{
    return juce::String (sampleRate, 0) + " Hz, periods of " + juce::String (bufferSize) + " frames ("
           + juce::String (1000.0 * bufferSize / sampleRate, 2) + " ms)";
}

//==============================================================================
juce::Result saveStateIfAsked (kr7hosting::HostedPlugin& plugin, const LiveRequest& request)
{
    const auto& file = request.shared.stateToSave;

    if (! file.has_value())
        return juce::Result::ok();

    if (const auto written = kr7audiofiles::writeBinaryFile (*file, plugin.saveState()); written.failed())
        return written;

    printLine ("Saved the pedal's settings: " + file->getFullPathName());
    return juce::Result::ok();
}

//==============================================================================
/** The pedal through the whole run, over every server it plays on: what
    stops it, and what the closing line tells.
*/
struct LiveRun
{
    LiveRun (std::unique_ptr<kr7live::JackClient>& c, kr7hosting::HostedPlugin& p, kr7live::LivePedal& l, const LiveRequest& r, StopSignals& s)
        : client (c)
        , plugin (p)
        , pedal (l)
        , request (r)
        , stopSignals (s)
    {
    }

    std::unique_ptr<kr7live::JackClient>& client;
    kr7hosting::HostedPlugin& plugin;
    kr7live::LivePedal& pedal;
    const LiveRequest& request;
    StopSignals& stopSignals;

    bool windowClosed = false;
    std::unique_ptr<kr7hosting::EditorWindow> window;
    std::unique_ptr<DisplayLoss> displayLoss; // while the window shows

    bool settingsSaved = false;

    int earlierXruns = 0; // on servers that went away
    int xrunsLogged = 0;
    double lastXrunLog = 0.0;

    juce::int64 startFrame = -1;
    double periodMilliseconds = 0.0;
    bool settingsSet = false; // on the plug-in, once prepared for the first server

    bool shouldStop() const noexcept { return windowClosed || stopSignals.arrived(); }

    /** Saves the settings as the player left them, once, when the run stops:
        before the client closes, which a server that hangs can keep from
        returning, and before a lost display ends kr7-host.
    */
    juce::Result saveSettings()
    {
        if (std::exchange (settingsSaved, true))
            return juce::Result::ok();

        return saveStateIfAsked (plugin, request);
    }
};

/** Opens the editor's window when there is a display and it is wanted; says why not otherwise. */
void openWindowIfWanted (LiveRun& run)
{
    if (! run.request.withEditor)
        return;

    if (kr7hosting::EditorWindow::checkDisplay().failed())
    {
        printLine ("No X display: playing without the pedal's window (--no-editor says so quietly)");
        return;
    }

    // Both JUCEs in the process, kr7-host's and the plug-in's, have connected
    // to the display by now. Losing it ends kr7-host, which first leaves the
    // server as a client should: one that just vanishes stalls the server's
    // graph until its time-out.
    run.displayLoss = std::make_unique<DisplayLoss> ("live", nullptr, [&run] {
        run.saveSettings();
        run.client.reset();
    });

    if (const auto opened = kr7hosting::EditorWindow::open (run.plugin, run.window); opened.failed())
    {
        printLine ("Playing without the pedal's window: " + opened.getErrorMessage());
        return;
    }

    run.window->onCloseButtonPressed = [&run] { run.windowClosed = true; };
}

/** Connects what it can of the pending connections and keeps the rest; fails
    on the first one that will not connect when every one must.
*/
juce::Result connectPending (kr7live::JackClient& client, std::vector<Connection>& pending, bool allMust)
{
    for (auto it = pending.begin(); it != pending.end();)
    {
        const auto connected = client.connect (it->source, it->destination, it->type);

        if (connected.failed() && allMust)
            return connected;

        it = connected.wasOk() ? pending.erase (it) : std::next (it);
    }

    return juce::Result::ok();
}

/** Logs xruns as they come, at most once in xrunLogMilliseconds. */
void logXruns (LiveRun& run, int xruns)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (xruns > run.xrunsLogged && now - run.lastXrunLog >= xrunLogMilliseconds)
    {
        printLine ("Xrun: the JACK server missed a period (" + juce::String (xruns) + " so far)");
        run.xrunsLogged = xruns;
        run.lastXrunLog = now;
    }
}

/** Plays on one server until Ctrl-C, the window's closing or the server's
    end. The first time the connections asked for must all be there; back on a
    server that went away, each is made when its port comes. The client's
    callbacks into the pedal have stopped when this returns, however it returns.
*/
juce::Result playOnServer (kr7live::JackClient& client, LiveRun& run, bool firstTime)
{
    kr7live::PedalPorts ports (client, run.pedal, run.request.controllerMap);

    // The callbacks stop before the ports they reach go, however this returns.
    const juce::ScopeGuard stopCallbacks { [&client] { client.deactivate(); } };
    std::vector<Connection> connections;

    if (const auto registered = ports.registerPorts(); registered.failed())
        return registered;

    if (const auto planned = planConnections (client, ports, run.request, firstTime, connections); planned.failed())
        return planned;

    // As render does: prepared first, then the settings, which reach the first block.
    run.pedal.prepare (client.getSampleRate(), client.getBufferSize());

    if (firstTime)
    {
        if (const auto set = setPedalSettings (run.plugin, run.request.shared.settings); set.failed())
            return set;

        run.settingsSet = true;
    }

    if (const auto activated = client.activate (ports); activated.failed())
        return activated;

    auto pending = connections;

    if (const auto connected = connectPending (client, pending, firstTime); connected.failed())
        return connected;

    if (firstTime)
    {
        openWindowIfWanted (run);

        printLine (juce::String (clientName) + " on JACK as \"" + client.getName() + "\": "
                   + describeFormat (client.getSampleRate(), client.getBufferSize()) + ", "
                   + (run.request.numChannels == 1 ? "mono" : "stereo"));

        if (! connections.empty())
            printLine (describeConnections (connections, client.getName() + ":"));

        // Before saying so, so that a Ctrl-C after the line stops the play loop.
        run.stopSignals.startPlaying();
        printLine (run.window != nullptr ? "Playing: close the pedal's window or press Ctrl-C to stop" : "Playing: press Ctrl-C to stop");
    }
    else
    {
        printLine ("The JACK server is back: " + describeFormat (client.getSampleRate(), client.getBufferSize()) + "; playing again");
    }

    auto sampleRate = client.getSampleRate();
    auto bufferSize = client.getBufferSize();
    auto lastConnectionTry = juce::Time::getMillisecondCounterHiRes();

    while (! run.shouldStop())
    {
        kr7hosting::runMessageLoop (pollMilliseconds);

        if (run.displayLoss != nullptr)
            run.displayLoss->endIfLost();

        // A client whose server has gone only closes: nothing more is asked of it.
        if (client.hasServerStopped())
            break;

        // A port comes before its client is active, and JACK connects only
        // ports of active clients: what a new port could not take yet is tried
        // again now and then, until it connects.
        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (! pending.empty() && (client.havePortsChanged() || now - lastConnectionTry >= serverPollMilliseconds))
        {
            connectPending (client, pending, false);
            lastConnectionTry = now;
        }

        logXruns (run, run.earlierXruns + ports.getXrunCount());

        sampleRate = client.getSampleRate();
        bufferSize = client.getBufferSize();

        if (! run.pedal.isPreparedFor (sampleRate, bufferSize))
        {
            run.pedal.prepare (sampleRate, bufferSize);
            printLine ("The JACK server changed to " + describeFormat (sampleRate, bufferSize) + ": the pedal is prepared for it");
        }
    }

    run.earlierXruns += ports.getXrunCount();
    run.periodMilliseconds = 1000.0 * bufferSize / sampleRate;

    // Before the client's callbacks stop: a server that no longer answers
    // keeps deactivating and closing from returning.
    if (run.shouldStop())
        if (const auto saved = run.saveSettings(); saved.failed())
            return saved;

    if (ports.getStartFrame() >= 0)
        run.startFrame = ports.getStartFrame();

    return juce::Result::ok();
}

/** Waits until the client of a server that went away can close, or a stop comes. */
void waitUntilClosable (const kr7live::JackClient& client, LiveRun& run)
{
    while (! run.shouldStop() && ! client.canClose())
        kr7hosting::runMessageLoop (pollMilliseconds);
}

/** Joins the server, or waits until one takes it: false when a stop came first. */
bool waitForServer (std::unique_ptr<kr7live::JackClient>& client, LiveRun& run)
{
    while (! run.shouldStop())
    {
        if (kr7live::JackClient::open (clientName, client).wasOk())
            return true;

        kr7hosting::runMessageLoop (serverPollMilliseconds);
    }

    return false;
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

    std::optional<juce::MemoryBlock> savedState;

    if (const auto read = readStateFile (shared.stateToLoad, savedState); read.failed())
        return read;

    // Before any thread starts, so that every thread holds the signals back.
    // It writes its settings only once a signal asks it to stop rather than ends it.
    StopSignals stopSignals ("live", 0);

    // Without a server to wait for, a missing one is said before the plug-in loads.
    std::unique_ptr<kr7live::JackClient> client;

    if (! request.waitForServer)
        if (const auto opened = kr7live::JackClient::open (clientName, client); opened.failed())
            return opened;

    std::unique_ptr<kr7hosting::HostedPlugin> plugin;

    if (const auto loaded = loadPlugin (arguments, plugin); loaded.failed())
        return loaded;

    if (! plugin->setChannels (request.numChannels))
        return juce::Result::fail (juce::String ("the plug-in refuses ") + (request.numChannels == 1 ? "mono" : "stereo") + " in and out");

    if (savedState.has_value())
        plugin->restoreState (*savedState);

    auto outcome = juce::Result::ok();
    const auto started = juce::Time::getMillisecondCounterHiRes();

    {
        kr7live::LivePedal pedal (*plugin, request.numChannels);
        std::array<juce::AudioProcessorParameter*, kr7live::numPedalControls> controlled {};

        for (const auto& name : controlNames)
            if (const auto found = findParameter (*plugin, name.parameterName, controlled[(size_t) name.control]); found.failed())
                return found;

        pedal.setControlledParameters (controlled);
        LiveRun run (client, *plugin, pedal, request, stopSignals);

        if (client == nullptr)
        {
            // Waiting at boot for a server that may never come: a stop ends it cleanly.
            stopSignals.startPlaying();

            if (kr7live::JackClient::open (clientName, client).failed())
            {
                printLine ("Waiting for the JACK server (Ctrl-C stops)");

                if (waitForServer (client, run))
                    printLine ("The JACK server is up");
            }
        }

        for (auto firstTime = true; client != nullptr; firstTime = false)
        {
            outcome = playOnServer (*client, run, firstTime);

            if (! client->hasServerStopped() || outcome.failed() || run.shouldStop())
                break;

            printLine ("The JACK server went away: waiting for it to come back (Ctrl-C stops)");
            waitUntilClosable (*client, run);

            if (run.shouldStop())
                break;

            client.reset();
            waitForServer (client, run);
        }

        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

        // Where the pedal's sound started afresh on the server's clock, which lines a recording up with a render.
        if (run.periodMilliseconds > 0.0)
            printLine ("Stopped after " + juce::String (seconds, 1) + " s: " + describeCount (run.earlierXruns, "xrun")
                       + "; the longest period took the pedal " + juce::String (1000.0 * pedal.getLongestBlockSeconds(), 3)
                       + " ms of " + juce::String (run.periodMilliseconds, 2) + " ms"
                       + (run.startFrame >= 0 ? "; it played from JACK frame " + juce::String (run.startFrame) : juce::String()));

        run.displayLoss.reset();
        run.window.reset();

        // Stopped before any server came, it keeps the settings it was asked to start with.
        if (! run.settingsSet && outcome.wasOk())
            outcome = setPedalSettings (*plugin, request.shared.settings);

        // The settings as the player left them, even when the server went away
        // under the pedal; saved before the client closes.
        if (const auto saved = run.saveSettings(); saved.failed() && outcome.wasOk())
            outcome = saved;

        // The client goes before the pedal, and with it the ports and their connections.
        client.reset();
    }

    return outcome;
}
} // namespace

Command makeLiveCommand()
{
    const OptionTable monoOption { Option::flag ("--mono", "Plays the pedal mono in and mono out, instead of stereo.") };

    const OptionTable ownOptions {
        Option::value ("--keep-state", "FILE",
                       "Starts from the settings in *FILE* when it exists, and saves them there when it stops, making its folder if need be: "
                       "what the systemd user unit does, in place of `--state` and `--save-state`."),
        Option::values ("--connect-in", "PORT", "Connects these JACK ports to the pedal's inputs, instead of the first physical capture ports (two, one with `--mono`)."),
        Option::values ("--connect-out", "PORT", "Connects the pedal's outputs to these JACK ports, instead of the first two physical playback ports."),
        Option::values ("--connect-midi", "PORT",
                        "Connects these JACK MIDI ports to the pedal's MIDI input, instead of the physical MIDI capture ports."),
        Option::value ("--cc", "rate=N,depth=N,bypass=N",
                       "The MIDI control change numbers, from 0 to 127, that move Rate and Depth and switch Bypass; any of the three may be "
                       "given alone (defaults 20, 21 and 22, numbers that MIDI leaves unassigned, clear of the modulation wheel, volume, "
                       "expression and sustain that pedals send). Rate and Depth follow the value from 0 to 127 over their whole range; each "
                       "change applies from its own frame within the period and glides as a turn of the knob does."),
        Option::value ("--midi-channel", "C", "Listens to MIDI channel *C* only, from 1 to 16, instead of every channel, for control and program changes."),
        Option::flag ("--bypass-toggles",
                      "For a momentary footswitch: each press (a value of 64 or more after one below) toggles Bypass. Without it the switch "
                      "is taken as latching: 64 and above bypass the pedal, below 64 switch it on."),
        Option::flag ("--wait-for-server", "Starts before the JACK server does, and plays once it comes."),
        Option::flag (noEditorOption, "Plays without the pedal's window."),
    };

    return { "live",
             {},
             "plays the pedal live through the JACK sound server, with its window on the X display, "
             "its knobs on a MIDI foot controller; Ctrl-C stops it",
             joinTables ({ monoOption, settingOptions(), stateOptions (StateOptions::loadAndSave), ownOptions }),
             runLive,
             [] (const ParsedArguments& arguments) { return ! arguments.has (noEditorOption); } };
}

} // namespace kr7host
