// kr7-host live: the pedal on a live signal through the JACK sound server (JACK 2
// or PipeWire's JACK layer), with its editor in a window so that the knobs and
// the footswitch work while you play.
//
// The JACK API is used directly rather than through JUCE's JACK device: the
// pedal needs a client of its own name, ports it names, connections to any
// ports the player names, and to hear when the server changes its period or
// goes away.

#include "Command.h"
#include "StateFile.h"
#include "hosting/AudioFiles.h"
#include "hosting/EditorWindow.h"
#include "live/JackClient.h"
#include "live/LivePedal.h"
#include "live/PedalPorts.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <thread>

namespace kr7host
{
namespace
{
constexpr auto clientName = "KR-7 Rerazu";

/** The default outputs: two playback ports, so that a mono pedal sounds on both sides. */
constexpr int defaultPlaybackPorts = 2;

/** How often the message thread looks for a stop, a closed window or a new period. */
constexpr int pollMilliseconds = 20;

/** What the command line asks of a live run, checked before any work starts. */
struct LiveRequest
{
    int numChannels = 2;
    std::vector<std::pair<juce::String, float>> parameterValues; // by name, normalised
    std::optional<juce::File> stateToLoad, stateToSave;
    juce::StringArray connectIn, connectOut; // full port names; empty means the physical ports
    bool withEditor = true;
};

juce::Result parseRequest (const ParsedArguments& arguments, LiveRequest& request)
{
    if (! arguments.getPositional().isEmpty())
        return juce::Result::fail ("live takes no file: \"" + arguments.getPositional()[0] + "\" (see kr7-host --help)");

    if (const auto parsed = parsePedalSettings (arguments, request.parameterValues); parsed.failed())
        return parsed;

    request.numChannels = arguments.has ("--mono") ? 1 : 2;
    request.withEditor = ! arguments.has ("--no-editor");
    request.connectIn = arguments.valuesOf ("--connect-in");
    request.connectOut = arguments.valuesOf ("--connect-out");

    if (arguments.has ("--state"))
        request.stateToLoad = ParsedArguments::toFile (arguments.valueOf ("--state"));

    if (arguments.has ("--save-state"))
        request.stateToSave = ParsedArguments::toFile (arguments.valueOf ("--save-state"));

    return juce::Result::ok();
}

//==============================================================================
/** SIGINT (Ctrl-C), SIGTERM and SIGHUP, held back from every thread started
    while this lives and taken by a thread of its own. While kr7-host starts
    (connecting to the server, loading the plug-in, opening the window), one of
    them ends it at once with one line: any of those steps may take long, and
    none has anything to keep. Once it plays, one asks the message thread to
    stop between two looks at the window, so that the process never dies in the
    middle of a period and the settings are saved.
*/
class StopSignals
{
public:
    StopSignals()
    {
        sigemptyset (&signals);

        for (const auto signal : { SIGINT, SIGTERM, SIGHUP })
            sigaddset (&signals, signal);

        pthread_sigmask (SIG_BLOCK, &signals, &previousMask);
        watcher = std::thread ([this] { watch(); });
    }

    ~StopSignals()
    {
        finished.store (true);
        pthread_kill (watcher.native_handle(), SIGTERM); // wakes the watcher, which holds it back too
        watcher.join();
        pthread_sigmask (SIG_SETMASK, &previousMask, nullptr);
    }

    /** From now on a signal asks the play loop to stop instead of ending kr7-host. */
    void startPlaying() noexcept { playing.store (true); }

    /** Whether a stop signal has come since playing started. */
    bool arrived() const noexcept { return stopRequested.load(); }

private:
    void watch()
    {
        for (;;)
        {
            int signal = 0;

            if (sigwait (&signals, &signal) != 0 || finished.load())
                return;

            if (! playing.load())
            {
                std::cerr << "kr7-host: stopped before playing (" << (signal == SIGINT ? "Ctrl-C" : (signal == SIGTERM ? "SIGTERM" : "SIGHUP"))
                          << ")" << std::endl;
                std::_Exit (1);
            }

            stopRequested.store (true);
        }
    }

    sigset_t signals, previousMask;
    std::atomic<bool> playing { false }, stopRequested { false }, finished { false };
    std::thread watcher;
};

//==============================================================================
/** One connection to make: a source port's audio into a destination port. */
struct Connection
{
    juce::String source, destination;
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

/** The connections asked for, or to the physical ports by default; fails naming
    a port that is not there or points the wrong way, before any sound.
*/
juce::Result planConnections (const JackClient& client, const PedalPorts& ports, const LiveRequest& request,
                              std::vector<Connection>& connections)
{
    for (const auto isInput : { true, false })
    {
        const auto& named = isInput ? request.connectIn : request.connectOut;
        auto theirs = named;

        if (named.isEmpty())
        {
            theirs = client.getPhysicalPorts (isInput);
            theirs.removeRange (isInput ? request.numChannels : defaultPlaybackPorts, theirs.size());

            if (theirs.isEmpty())
                printLine (juce::String ("The JACK server has no ") + (isInput ? "capture" : "playback")
                           + " ports: connect the pedal's " + (isInput ? "inputs" : "outputs") + " yourself");
        }

        // Our inputs take audio from their output ports, and the other way round.
        for (const auto& port : named)
            if (const auto checked = client.checkPort (port, ! isInput); checked.failed())
                return checked;

        if (! theirs.isEmpty())
            for (const auto& connection : pairUp (ports.getNames (isInput), theirs, isInput))
                connections.push_back (connection);
    }

    return juce::Result::ok();
}

juce::String describeConnections (const std::vector<Connection>& connections, const juce::String& ourPrefix)
{
    juce::StringArray lines;

    for (const auto& connection : connections)
        lines.add ((connection.source.startsWith (ourPrefix) ? "  out: " : "  in:  ") + connection.source + " -> " + connection.destination);

    return lines.joinIntoString ("\n");
}

juce::String describeFormat (double sampleRate, int bufferSize)
{
    return juce::String (sampleRate, 0) + " Hz, periods of " + juce::String (bufferSize) + " frames ("
           + juce::String (1000.0 * bufferSize / sampleRate, 2) + " ms)";
}

//==============================================================================
juce::Result saveStateIfAsked (HostedPlugin& plugin, const LiveRequest& request)
{
    if (! request.stateToSave.has_value())
        return juce::Result::ok();

    if (const auto written = writeBinaryFile (*request.stateToSave, plugin.saveState()); written.failed())
        return written;

    printLine ("Saved the pedal's settings: " + request.stateToSave->getFullPathName());
    return juce::Result::ok();
}

/** Opens the editor's window when there is a display and it is wanted; says why not otherwise. */
std::unique_ptr<EditorWindow> openWindowIfWanted (HostedPlugin& plugin, const LiveRequest& request, bool& closed)
{
    if (! request.withEditor)
        return {};

    if (EditorWindow::checkDisplay().failed())
    {
        printLine ("No X display: playing without the pedal's window (--no-editor says so quietly)");
        return {};
    }

    std::unique_ptr<EditorWindow> window;

    if (const auto opened = EditorWindow::open (plugin, window); opened.failed())
    {
        printLine ("Playing without the pedal's window: " + opened.getErrorMessage());
        return {};
    }

    window->onCloseButtonPressed = [&closed] { closed = true; };
    return window;
}

/** Plays until Ctrl-C, the window's closing or the server's end, then prints
    what the run was like. The caller deactivates the client afterwards, however
    this returns.
*/
juce::Result play (JackClient& client, HostedPlugin& plugin, LivePedal& pedal, PedalPorts& ports,
                   const LiveRequest& request, StopSignals& stopSignals)
{
    std::vector<Connection> connections;

    if (const auto registered = ports.registerPorts(); registered.failed())
        return registered;

    if (const auto planned = planConnections (client, ports, request, connections); planned.failed())
        return planned;

    // As render does: prepared first, then the settings, which reach the first block.
    pedal.prepare (client.getSampleRate(), client.getBufferSize());

    if (const auto set = setPedalSettings (plugin, request.parameterValues); set.failed())
        return set;

    if (const auto activated = client.activate (ports); activated.failed())
        return activated;

    for (const auto& connection : connections)
        if (const auto connected = client.connect (connection.source, connection.destination); connected.failed())
            return connected;

    bool windowClosed = false;
    auto window = openWindowIfWanted (plugin, request, windowClosed);

    printLine (juce::String (clientName) + " on JACK as \"" + client.getName() + "\": "
               + describeFormat (client.getSampleRate(), client.getBufferSize()) + ", "
               + (request.numChannels == 1 ? "mono" : "stereo"));

    if (! connections.empty())
        printLine (describeConnections (connections, client.getName() + ":"));

    // Before saying so, so that a Ctrl-C after the line stops the play loop.
    stopSignals.startPlaying();
    printLine (window != nullptr ? "Playing: close the pedal's window or press Ctrl-C to stop" : "Playing: press Ctrl-C to stop");

    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto outcome = juce::Result::ok();

    while (! windowClosed && ! stopSignals.arrived())
    {
        runMessageLoop (pollMilliseconds);

        if (client.hasServerStopped())
        {
            outcome = juce::Result::fail ("the JACK server stopped while the pedal played");
            break;
        }

        const auto sampleRate = client.getSampleRate();
        const auto bufferSize = client.getBufferSize();

        if (! pedal.isPreparedFor (sampleRate, bufferSize))
        {
            pedal.prepare (sampleRate, bufferSize);
            printLine ("The JACK server changed to " + describeFormat (sampleRate, bufferSize) + ": the pedal is prepared for it");
        }
    }

    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    const auto period = 1000.0 * client.getBufferSize() / client.getSampleRate();

    // Where the pedal's sound started afresh on the server's clock, which lines a recording up with a render.
    const auto startFrame = ports.getStartFrame();
    printLine ("Stopped after " + juce::String (seconds, 1) + " s: " + juce::String (ports.getXrunCount())
               + " xruns; the longest period took the pedal " + juce::String (1000.0 * pedal.getLongestBlockSeconds(), 3)
               + " ms of " + juce::String (period, 2) + " ms"
               + (startFrame >= 0 ? "; it played from JACK frame " + juce::String (startFrame) : juce::String()));
    return outcome;
}

juce::Result runLive (const ParsedArguments& arguments)
{
    LiveRequest request;

    if (const auto parsed = parseRequest (arguments, request); parsed.failed())
        return parsed;

    if (request.stateToSave.has_value())
        if (const auto writable = checkWritable (*request.stateToSave); writable.failed())
            return writable;

    juce::MemoryBlock savedState;

    if (request.stateToLoad.has_value())
        if (const auto read = readStateFile (*request.stateToLoad, savedState); read.failed())
            return read;

    // Before any thread starts, so that every thread holds the signals back.
    StopSignals stopSignals;

    std::unique_ptr<JackClient> client;

    if (const auto opened = JackClient::open (clientName, client); opened.failed())
        return opened;

    std::unique_ptr<HostedPlugin> plugin;

    if (const auto loaded = loadPlugin (arguments, plugin); loaded.failed())
        return loaded;

    if (! plugin->setChannels (request.numChannels))
        return juce::Result::fail (juce::String ("the plug-in refuses ") + (request.numChannels == 1 ? "mono" : "stereo") + " in and out");

    if (request.stateToLoad.has_value())
        plugin->restoreState (savedState);

    auto outcome = juce::Result::ok();

    {
        LivePedal pedal (*plugin, request.numChannels);
        PedalPorts ports (*client, pedal);

        outcome = play (*client, *plugin, pedal, ports, request, stopSignals);

        // The client goes first, and with it the ports, their connections and
        // the callbacks into the pedal; the pedal then releases the plug-in.
        client.reset();
    }

    // The settings as the player left them, even when the server went away under the pedal.
    if (const auto saved = saveStateIfAsked (*plugin, request); saved.failed() && outcome.wasOk())
        return saved;

    return outcome;
}
} // namespace

Command makeLiveCommand()
{
    return { "live",
             "[--mono] [--rate R] [--depth D] [--bypass] [--state FILE] [--save-state FILE] "
             "[--connect-in PORT...] [--connect-out PORT...] [--no-editor]",
             "plays the pedal live through the JACK sound server, with its window on the X display; Ctrl-C stops it",
             { { "--rate", "--depth", "--state", "--save-state" }, { "--bypass", "--mono", "--no-editor" }, { "--connect-in", "--connect-out" } },
             runLive };
}

} // namespace kr7host
