// The live session on its own: the connections it plans, the xrun lines it
// logs, and, on a JACK server of the test's own, what it does when a port
// asked for is missing, when no server is there, and when the server goes
// away under it and comes back.

#include "HostedBundleTesting.h"
#include "JackTestClients.h"
#include "JackTestServer.h"
#include "hosting/MessageLoop.h"
#include "live/LiveSession.h"

#include <algorithm>
#include <functional>

using namespace kr7test;

namespace
{
using kr7live::Connection;
using kr7live::ConnectionPlan;
using kr7live::JackClient;

constexpr auto midi = JackClient::PortType::midi;

const kr7live::OurPorts stereoPedal { { "pedal:in_L", "pedal:in_R" }, { "pedal:out_L", "pedal:out_R" }, "pedal:midi_in" };
const kr7live::OurPorts monoPedal { { "pedal:in" }, { "pedal:out" }, "pedal:midi_in" };

// Three captures and three playbacks, more than either pedal takes by default, so that a plan
// connecting every audio port would show up as a difference.
const kr7live::PhysicalPorts soundCard { { "system:capture_1", "system:capture_2", "system:capture_3" },
                                         { "system:playback_1", "system:playback_2", "system:playback_3" },
                                         { "system:midi_capture_1", "system:midi_capture_2" } };

/** The connections to the pedal's own ports, then the sound card's every MIDI capture to its MIDI input. */
std::vector<Connection> withSoundCardMidi (std::vector<Connection> connections)
{
    // Appended last because the plans are compared as vectors, where the order of the connections
    // counts too.
    for (const auto& capture : soundCard.midiCapture)
        connections.push_back ({ capture, "pedal:midi_in", midi });

    return connections;
}
} // namespace

//==============================================================================
TEST (ConnectionPlan, PairsThePortsInOrderAndTheLastOfTheShorterSideWithTheRest)
{
    struct Case
    {
        const char* what;
        kr7live::Routing routing;
        kr7live::OurPorts ours;
        kr7live::PhysicalPorts physical;
        std::vector<Connection> expected;
        bool inputsUnconnected = false, outputsUnconnected = false;
    };

    // Where the sides differ in length, the last port of the shorter one is repeated: outputs L
    // and R on three named mixer inputs give L to in_1, R to in_2 and R again to in_3. Without
    // names the playbacks stop at two, so system:playback_3 stays free even for the mono pedal,
    // whose one output goes to the first two.
    const Case cases[] {
        { "stereo on the sound card: as many captures as inputs, two playbacks, every MIDI capture",
          {},
          stereoPedal,
          soundCard,
          withSoundCardMidi ({ { "system:capture_1", "pedal:in_L" },
                               { "system:capture_2", "pedal:in_R" },
                               { "pedal:out_L", "system:playback_1" },
                               { "pedal:out_R", "system:playback_2" } }) },
        { "mono on the sound card: one capture, its output on both sides",
          {},
          monoPedal,
          soundCard,
          withSoundCardMidi ({ { "system:capture_1", "pedal:in" }, { "pedal:out", "system:playback_1" }, { "pedal:out", "system:playback_2" } }) },
        { "one capture port feeds both inputs of the stereo pedal",
          {},
          stereoPedal,
          { { "system:capture_1" }, { "system:playback_1", "system:playback_2" }, {} },
          { { "system:capture_1", "pedal:in_L" },
            { "system:capture_1", "pedal:in_R" },
            { "pedal:out_L", "system:playback_1" },
            { "pedal:out_R", "system:playback_2" } } },
        { "ports named take the place of the physical ones, all of them",
          { { "guitar:out" }, { "mixer:in_1", "mixer:in_2", "mixer:in_3" }, { "foot:midi_out" } },
          stereoPedal,
          soundCard,
          { { "guitar:out", "pedal:in_L" },
            { "guitar:out", "pedal:in_R" },
            { "pedal:out_L", "mixer:in_1" },
            { "pedal:out_R", "mixer:in_2" },
            { "pedal:out_R", "mixer:in_3" },
            { "foot:midi_out", "pedal:midi_in", midi } } },
        { "a server without physical ports leaves both sides to the player",
          {},
          stereoPedal,
          {},
          {},
          true,
          true },
        { "a side named is connected where the other has no physical port",
          { {}, { "mixer:in_1" }, {} },
          monoPedal,
          {},
          { { "pedal:out", "mixer:in_1" } },
          true,
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The plan is made from port names alone, so these cases need no JACK server.
        const auto plan = ConnectionPlan::make (c.routing, c.ours, c.physical);
        EXPECT_EQ (plan.connections, c.expected);
        EXPECT_EQ (plan.inputsUnconnected, c.inputsUnconnected);
        EXPECT_EQ (plan.outputsUnconnected, c.outputsUnconnected);
    }
}

TEST (XrunLog, TellsOfNewXrunsAtMostOnceASecond)
{
    struct Step
    {
        int xruns;
        double milliseconds;
        const char* expected;
    };

    // A burst is told at its start and then a second later, with the count grown meanwhile.
    const Step steps[] {
        { 0, 100.0, "" },
        { 1, 200.0, "Xrun: the JACK server missed a period (1 so far)" },
        { 3, 700.0, "" },
        { 4, 1199.0, "" },
        { 5, 1200.0, "Xrun: the JACK server missed a period (5 so far)" },
        { 5, 5000.0, "" },
        { 6, 5001.0, "Xrun: the JACK server missed a period (6 so far)" },
    };

    // One log for all the steps, as each answer depends on the line before it. After the line at
    // 200 ms, 700 and 1199 fall within the second and stay quiet; 1200 is exactly 1000 ms later
    // and tells the total, 5, not the 4 new ones. At 5000 the count is still 5, so there is
    // nothing to tell however long it has been; the sixth is told at once.
    kr7live::XrunLog log;

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.milliseconds).toStdString());
        EXPECT_EQ (log.update (step.xruns, step.milliseconds), step.expected);
    }
}

//==============================================================================
namespace
{
/** A session's listener that keeps what the session says and tells it to stop
    when the test's condition holds, asked between messages on the message
    thread; the test's steps run there too, inside that condition.
*/
struct ScriptedListener : public kr7live::LiveSession::Listener
{
    /** Stops when the test's condition holds, or failing once the tests' patience runs out. */
    bool shouldStop() override
    {
        // Once patience has run out the answer stays true, and the failure is added a single time
        // however often the session asks again.
        if (timedOut)
            return true;

        if (deadline.hasPassed())
        {
            timedOut = true;
            ADD_FAILURE() << "the session never got where the test waited for; it said:\n"
                          << lines.joinIntoString ("\n");
            return true;
        }

        // Without a condition the session runs until it ends by itself or patience runs out.
        return stopWhen != nullptr && stopWhen();
    }
    void say (const juce::String& line) override { lines.add (line); }

    juce::Result firstPrepared() override
    {
        ++prepared;
        return juce::Result::ok();
    }

    void started (const JackClient&, const std::vector<Connection>& made) override
    {
        ++starts;
        connections = made;
    }

    juce::Result stopping() override
    {
        ++stops;
        return juce::Result::ok();
    }

    // Compares only the start of each line, so a test can wait for a message without spelling out
    // its ending. Lines are never removed, so once this is true it stays true.
    bool hasSaid (const juce::String& start) const
    {
        return std::any_of (lines.begin(), lines.end(), [&] (const auto& line) { return line.startsWith (start); });
    }

    std::function<bool()> stopWhen;
    // Counts from the listener's construction, so all the steps of a test share one span of
    // patience rather than getting a fresh one each.
    const kr7hosting::Deadline deadline { patienceMilliseconds }; // the tests' patience, as waitUntil counts it
    juce::StringArray lines;
    std::vector<Connection> connections;
    int prepared = 0, starts = 0, stops = 0;
    bool timedOut = false;
};

/** The built bundle as a stereo LivePedal, which a session plays. */
struct SessionPedal
{
    // The plug-in is loaded by its member initializer before this body runs. If loading or setting
    // the channels fails, pedal stays null, which each test asserts against before using it. The
    // pedal is not prepared here; that is left to the session.
    SessionPedal()
    {
        if (plugin != nullptr && plugin->setChannels (2))
            pedal = std::make_unique<kr7live::LivePedal> (*plugin, 2);
    }

    // Declared before the pedal, which is built on a reference to it, so that the pedal is
    // destroyed first.
    std::unique_ptr<kr7hosting::HostedPlugin> plugin = loadBuiltBundle();
    std::unique_ptr<kr7live::LivePedal> pedal;
};

// Used both to name the session's client and to look for its output ports among the recorder's
// connections, so the two cannot drift apart.
constexpr auto sessionClientName = "kr7-test-session";

/** Whether each of the recorder's ports is connected to the session's output of its channel. */
bool recorderIsConnected (const Recorder& recorder)
{
    if (! recorder.isOpen())
        return false;

    const auto ports = recorder.getPortNames();
    // The cast is needed because getClient is not callable on a const recorder; the client is only
    // asked for its connections here.
    auto& client = const_cast<Recorder&> (recorder).getClient();

    // The size is checked first, so a recorder without exactly two ports gives false before either
    // is indexed.
    return ports.size() == 2 && client.getConnections (ports[0]).contains (juce::String (sessionClientName) + ":out_L")
           && client.getConnections (ports[1]).contains (juce::String (sessionClientName) + ":out_R");
}
} // namespace

TEST (LiveSession, APortAskedForThatIsMissingFailsNamingItBeforeThePedalPlays)
{
    JackTestServer server;
    ASSERT_TRUE (server.isReady()) << server.getLog();
    SessionPedal pedal;
    ASSERT_NE (pedal.pedal, nullptr);

    kr7live::LiveSession session ({ sessionClientName, server.getName(), { { "nobody:out_1" }, {}, {} }, {} });
    // Joining succeeds although the port is missing: the ports asked for are not looked at until
    // play.
    ASSERT_TRUE (session.join().wasOk());

    ScriptedListener listener;
    const auto played = session.play (*pedal.pedal, listener);

    EXPECT_TRUE (played.failed());
    EXPECT_TRUE (played.getErrorMessage().contains ("nobody:out_1")) << played.getErrorMessage();
    // Neither callback ran and no period was set, so the failure came before the pedal was
    // prepared or heard.
    EXPECT_EQ (listener.prepared, 0);
    EXPECT_EQ (listener.starts, 0);
    EXPECT_EQ (session.getPeriodMilliseconds(), 0.0);
}

TEST (LiveSession, AStopWhileItWaitsForAServerEndsTheWaitWithoutJoining)
{
    JackTestServer server;
    ASSERT_TRUE (server.isReady()) << server.getLog();
    ASSERT_TRUE (server.stop());

    kr7live::LiveSession session ({ sessionClientName, server.getName(), {}, {} });
    EXPECT_TRUE (session.join().failed());

    ScriptedListener listener;
    // The stop is asked for only after the waiting line is out, so it ends a wait that has really
    // begun.
    listener.stopWhen = [&] { return listener.hasSaid ("Waiting for the JACK server"); };

    EXPECT_FALSE (session.waitForServer (listener));
    EXPECT_FALSE (session.hasJoined());
    // The whole list is compared, so a line saying that the server is up would fail here.
    EXPECT_EQ (listener.lines, juce::StringArray ("Waiting for the JACK server (Ctrl-C stops)"));

    SessionPedal pedal;
    ASSERT_NE (pedal.pedal, nullptr);
    // The waiting line is still in the listener, so its condition still holds and play is told to
    // stop whenever it asks. That counts as an orderly end, not a failure, even though the session
    // never joined a server.
    EXPECT_TRUE (session.play (*pedal.pedal, listener).wasOk());
    EXPECT_EQ (listener.starts, 0);
}

TEST (LiveSession, ItWaitsForAServerAndJoinsItWhenItComes)
{
    JackTestServer server;
    ASSERT_TRUE (server.isReady()) << server.getLog();
    ASSERT_TRUE (server.stop());

    kr7live::LiveSession session ({ sessionClientName, server.getName(), {}, {} });
    ScriptedListener listener;
    auto restarted = false;

    // Starts the server once, from inside the wait. Until the line is said, the first test
    // short-circuits and restarted stays false; then the exchange gives false and sets it, so the
    // server starts; after that it gives true and the branch is skipped. The condition itself
    // never asks for a stop, so only the server's coming, or the end of patience, ends the wait.
    listener.stopWhen = [&] {
        if (listener.hasSaid ("Waiting for the JACK server") && ! std::exchange (restarted, true))
        {
            EXPECT_TRUE (server.start()) << server.getLog();
        }

        return false;
    };

    EXPECT_TRUE (session.waitForServer (listener));
    EXPECT_TRUE (session.hasJoined());
    EXPECT_EQ (listener.lines, juce::StringArray ({ "Waiting for the JACK server (Ctrl-C stops)", "The JACK server is up" }));
}

TEST (LiveSession, BackOnAServerThatWentAwayItConnectsEachPortAskedForWhenItComes)
{
    JackTestServer server;
    ASSERT_TRUE (server.isReady()) << server.getLog();
    SessionPedal pedal;
    ASSERT_NE (pedal.pedal, nullptr);

    // The first server's recorder, which must be there when the session starts.
    auto recorder = std::make_unique<Recorder> (server.getName(), 2, 1);
    ASSERT_TRUE (recorder->isOpen() && recorder->activate());

    // Only the outputs are named, by the recorder's own port names. The session keeps these names
    // across the restart, so the later recorder has to come up with the same ones.
    kr7live::LiveSession session ({ sessionClientName, server.getName(), { {}, recorder->getPortNames(), {} }, {} });
    ASSERT_TRUE (session.join().wasOk());

    // The steps, each once the one before has shown: the server stops under the
    // playing session; it starts again once the session has said so; once the
    // session plays again a new recorder comes, and the session connects it.
    enum class Step
    {
        playing,
        serverStopped,
        serverStarted,
        recorderBack
    };

    auto step = Step::playing;
    ScriptedListener listener;

    // The script runs on the message thread between the session's own work, so each step acts at
    // most once and returns false to let the session go on; waiting in here would hold up the very
    // thing waited for.
    listener.stopWhen = [&] {
        switch (step)
        {
            case Step::playing:
                // Both are asked for, so that the server stops under a session that has reported
                // its start and whose sound really reaches the recorder.
                if (listener.starts == 1 && recorderIsConnected (*recorder))
                {
                    EXPECT_TRUE (server.stop());
                    step = Step::serverStopped;
                }
                return false;

            case Step::serverStopped:
                if (listener.hasSaid ("The JACK server went away"))
                {
                    // The old recorder belongs to the server that is gone, so it is closed before
                    // the new server starts, and the session comes back to find the port it was
                    // asked for missing.
                    recorder.reset();
                    EXPECT_TRUE (server.start()) << server.getLog();
                    step = Step::serverStarted;
                }
                return false;

            case Step::serverStarted:
                if (listener.hasSaid ("The JACK server is back"))
                {
                    // Comes only after the session has said it is back, which shows that a port
                    // missing on a return is waited for, whereas on the first start it makes play
                    // fail.
                    recorder = std::make_unique<Recorder> (server.getName(), 2, 1);
                    EXPECT_TRUE (recorder->isOpen() && recorder->activate());
                    step = Step::recorderBack;
                }
                return false;

            case Step::recorderBack:
                // The one step that ends the session: true once both of the new recorder's
                // channels are connected.
                return recorderIsConnected (*recorder);
        }

        // Each step returns within the switch; this gives the lambda a value on every path.
        return true;
    };

    EXPECT_TRUE (session.play (*pedal.pedal, listener).wasOk());
    // Shows that the script got to its last step, since play could also have ended on the
    // listener's patience.
    EXPECT_EQ (step, Step::recorderBack);

    // The first server's start alone prepared what reaches the first block and reported.
    EXPECT_EQ (listener.prepared, 1);
    EXPECT_EQ (listener.starts, 1);
    EXPECT_EQ (listener.stops, 1);
    // These are the connections reported at the first start, one for each of the recorder's two
    // channels.
    const auto toRecorder = std::count_if (listener.connections.begin(), listener.connections.end(),
                                           [] (const auto& connection) { return connection.destination.startsWith ("kr7-test-recorder:"); });
    EXPECT_EQ (toRecorder, 2);

    juce::StringArray serverLines;

    // Xrun lines depend on the machine's timing and may come at any point, so they are left out
    // before the exact comparison.
    for (const auto& line : listener.lines)
        if (! line.startsWith ("Xrun"))
            serverLines.add (line);

    const juce::StringArray expectedLines { "The JACK server went away: waiting for it to come back (Ctrl-C stops)",
                                            "The JACK server is back: " + kr7live::describeFormat (48000.0, 64) + "; playing again" };
    EXPECT_EQ (serverLines, expectedLines);
    EXPECT_GT (session.getPeriodMilliseconds(), 0.0);

    // The session leaves while the server still runs; the server, declared first, is destroyed
    // last.
    session.leave();
    recorder.reset();
}
