/*
 * Runs the pedal on one JACK server after another, on the message thread. play() hands each joined
 * server to playOnServer(), which sets up the ports, the pedal and the connections, then polls
 * until a stop or the server's loss. After a loss, play() waits until the client may be closed,
 * drops it and joins again. The client pointer carries the state between these steps: null means
 * no server is joined. Xrun total, period and start frame outlive each server's client.
 */
#include "LiveSession.h"

#include "PedalClient.h"
#include "PendingConnections.h"
#include "hosting/MessageLoop.h"

namespace kr7live
{
// The period's length is its frames over the rate: 64 frames at 48000 Hz give 1000 * 64 / 48000 =
// 1.33 ms. The rate must not be zero.
juce::String describeFormat (double sampleRate, int bufferSize)
{
    return juce::String (sampleRate, 0) + " Hz, periods of " + juce::String (bufferSize) + " frames ("
           + juce::String (1000.0 * bufferSize / sampleRate, 2) + " ms)";
}

//==============================================================================
LiveSession::LiveSession (Options optionsToUse)
    : options (std::move (optionsToUse))
{
}

LiveSession::~LiveSession() = default;

juce::Result LiveSession::join()
{
    return JackClient::open (options.clientName, client, options.serverName);
}

void LiveSession::leave()
{
    client.reset();
}

bool LiveSession::waitForServer (Listener& listener)
{
    if (join().wasOk())
        return true;

    listener.say ("Waiting for the JACK server (Ctrl-C stops)");

    if (! openWhenServerComes (listener))
        return false;

    listener.say ("The JACK server is up");
    return true;
}

// Tries to join before each wait, so a server that is already back is taken without delay. A stop
// is noticed only between waits of serverPollMilliseconds.
bool LiveSession::openWhenServerComes (Listener& listener)
{
    while (! listener.shouldStop())
    {
        if (join().wasOk())
            return true;

        kr7hosting::runMessageLoop (serverPollMilliseconds);
    }

    return false;
}

void LiveSession::waitUntilClosable (Listener& listener)
{
    while (! listener.shouldStop() && ! client->canClose())
        kr7hosting::runMessageLoop (pollMilliseconds);
}

// A stop during the rejoin leaves client null, which ends the loop with ok. A stop while the old
// client cannot be closed yet breaks out before the reset, so that client stays until the session
// leaves or is destroyed.
juce::Result LiveSession::play (LivePedal& pedal, Listener& listener)
{
    for (auto firstTime = true; client != nullptr; firstTime = false)
    {
        const auto played = playOnServer (pedal, listener, firstTime);

        if (! client->hasServerStopped() || played.failed() || listener.shouldStop())
            return played;

        listener.say ("The JACK server went away: waiting for it to come back (Ctrl-C stops)");
        waitUntilClosable (listener);

        if (listener.shouldStop())
            break;

        client.reset();
        openWhenServerComes (listener);
    }

    return juce::Result::ok();
}

juce::Result LiveSession::planConnections (const OurPorts& ours, Listener& listener, bool firstTime, std::vector<Connection>& connections) const
{
    const auto plan = ConnectionPlan::make (options.routing, ours, PhysicalPorts::of (*client));

    // Back on a server that went away, the ports asked for may not be there
    // yet: they are planned all the same, and connected when they come.
    if (firstTime)
    {
        // Our inputs take audio from their output ports, and the other way round.
        for (const auto isInput : { true, false })
        {
            if (isInput ? plan.inputsUnconnected : plan.outputsUnconnected)
                listener.say (juce::String ("The JACK server has no ") + (isInput ? "capture" : "playback") + " ports: connect the pedal's "
                              + (isInput ? "inputs" : "outputs") + " yourself");

            if (const auto checked = checkPorts (*client, isInput ? options.routing.inputs : options.routing.outputs, ! isInput); checked.failed())
                return checked;
        }

        if (const auto checked = checkPorts (*client, options.routing.midi, false, JackClient::PortType::midi); checked.failed())
            return checked;
    }

    // Filled in only once the checks have passed; a failure leaves the caller's list as it was.
    connections = plan.connections;
    return juce::Result::ok();
}

juce::Result LiveSession::playOnServer (LivePedal& pedal, Listener& listener, bool firstTime)
{
    // Declared before the guard below, so it is destroyed after the guard has deactivated the
    // client.
    PedalClient ports (*client, pedal, options.controllerMap);

    // The callbacks stop before the ports they reach go, however this returns.
    const juce::ScopeGuard stopCallbacks { [this] { client->deactivate(); } };
    std::vector<Connection> connections;

    if (const auto registered = ports.registerPorts(); registered.failed())
        return registered;

    if (const auto planned = planConnections ({ ports.getNames (true), ports.getNames (false), ports.getMidiInputName() }, listener, firstTime, connections);
        planned.failed())
        return planned;

    // As render does: prepared first, then what reaches the first block.
    pedal.prepare (client->getSampleRate(), client->getBufferSize());

    if (firstTime)
        if (const auto prepared = listener.firstPrepared(); prepared.failed())
            return prepared;

    // JACK connects only the ports of an active client, so this comes before the connections are
    // made.
    if (const auto activated = client->activate (ports); activated.failed())
        return activated;

    PendingConnections pending (connections);

    if (const auto connected = pending.connect (*client, firstTime); connected.failed())
        return connected;

    if (firstTime)
        listener.started (*client, connections);
    else
        listener.say ("The JACK server is back: " + describeFormat (client->getSampleRate(), client->getBufferSize()) + "; playing again");

    // Each server gets a new PedalClient, so its count is added to the earlier total: 3 before and
    // 2 here make 5. The member itself changes only after the loop.
    const auto earlierXruns = xruns;
    // Kept outside the loop so that the period can be worked out afterwards without asking a
    // client whose server has gone.
    auto sampleRate = client->getSampleRate();
    auto bufferSize = client->getBufferSize();

    while (! listener.shouldStop())
    {
        kr7hosting::runMessageLoop (pollMilliseconds);
        listener.poll();

        // A client whose server has gone only closes: nothing more is asked of it.
        if (client->hasServerStopped())
            break;

        pending.retryWhenDue (*client);

        if (const auto line = xrunLog.update (earlierXruns + ports.getXrunCount(), juce::Time::getMillisecondCounterHiRes()); line.isNotEmpty())
            listener.say (line);

        sampleRate = client->getSampleRate();
        bufferSize = client->getBufferSize();

        // A period grown from 64 to 128 frames plays as silence until this prepare. A shorter one
        // still plays, but is prepared for too, as the size must match exactly.
        if (! pedal.isPreparedFor (sampleRate, bufferSize))
        {
            pedal.prepare (sampleRate, bufferSize);
            listener.say ("The JACK server changed to " + describeFormat (sampleRate, bufferSize) + ": the pedal is prepared for it");
        }
    }

    xruns = earlierXruns + ports.getXrunCount();
    periodMilliseconds = 1000.0 * bufferSize / sampleRate;

    // The guard deactivates the client only on return, so the callbacks are still active here.
    if (listener.shouldStop())
        if (const auto stopped = listener.stopping(); stopped.failed())
            return stopped;

    // A negative frame here keeps the start frame of an earlier server.
    if (ports.getStartFrame() >= 0)
        startFrame = ports.getStartFrame();

    return juce::Result::ok();
}

} // namespace kr7live
