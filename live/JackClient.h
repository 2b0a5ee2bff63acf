#pragma once

#include <juce_core/juce_core.h>

#include <jack/jack.h>

#include <atomic>
#include <memory>

namespace kr7live
{
//==============================================================================
/** A client of a running JACK server (JACK 2, or PipeWire's JACK layer): its
    ports, its connections and the callbacks the server makes. It never starts
    a server of its own: without one, open() fails and says how to start one.

    Closing deactivates the client, which takes its ports off the graph along
    with their connections, and then leaves the server. libjack's closing kills
    the client's notification thread wherever it is, and one killed while it
    holds libjack's lock hangs that close and every later open in the process;
    after a server has gone, that thread may still be busy with what the dying
    server sent last. So a client whose server has gone is closed only once
    its notification thread has ended (canClose()); destroyed before, it is
    left open to that thread, which then reaches only flags left for it.
*/
class JackClient
{
public:
    /** What a port carries. */
    enum class PortType
    {
        audio,
        midi
    };

    /** What the server calls. process() runs on JACK's real-time thread, the
        others on its notification thread.
    */
    struct Callbacks
    {
        virtual ~Callbacks() = default;

        /** One period: read the input ports' buffers, fill the output ports'. */
        virtual void process (jack_nframes_t numFrames) noexcept = 0;

        /** The server missed a deadline somewhere in the graph. */
        virtual void xrunHappened() noexcept {}
    };

    /** Connects to the server that JACK_DEFAULT_SERVER names (the default server
        without it), or the one named here, into opened. On failure leaves it
        null and gives a one-line reason.
    */
    static juce::Result open (const juce::String& clientName, std::unique_ptr<JackClient>& opened,
                              const juce::String& serverName = {});

    ~JackClient();

    /** The name the server gave the client: the one asked for, or with a number
        added when a client of that name is already there.
    */
    juce::String getName() const;

    double getSampleRate() const;
    int getBufferSize() const;

    /** Registers an audio port of this client; null on failure. */
    jack_port_t* registerAudioPort (const juce::String& shortName, bool isInput);

    /** Registers a MIDI port of this client; null on failure. */
    jack_port_t* registerMidiPort (const juce::String& shortName, bool isInput);

    //==============================================================================
    /** Starts the process callbacks. Call once, after registering the ports. */
    juce::Result activate (Callbacks&);

    /** Stops the callbacks: after it none reaches the Callbacks given to
        activate(), which may go. Closing does it too.
    */
    void deactivate();

    /** Connects two ports by their full names ("system:capture_1"), source first.
        Fails with a one-line reason naming a port that does not exist, that
        points the wrong way or carries something else.
    */
    juce::Result connect (const juce::String& source, const juce::String& destination, PortType = PortType::audio);

    /** Fails naming the port when no port of that full name exists, or when it
        does not carry the type asked in the direction asked (an input port
        takes audio or MIDI in).
    */
    juce::Result checkPort (const juce::String& fullName, bool mustBeInput, PortType = PortType::audio) const;

    /** The full names of the physical ports that deliver audio or MIDI (capture)
        or take it (playback), in the server's order.
    */
    juce::StringArray getPhysicalPorts (bool capture, PortType = PortType::audio) const;

    /** Whether a port has come or gone on the server since the last call. */
    bool havePortsChanged() noexcept { return shared->portsChanged.exchange (false); }

    /** The full names of the ports connected to a port. */
    juce::StringArray getConnections (const juce::String& fullName) const;

    /** Whether the server has gone away (stopped, or it threw this client out);
        from then on the client only closes.
    */
    bool hasServerStopped() const noexcept { return shared->serverStopped.load(); }

    /** Whether closing is safe: the server is there, or the client's
        notification thread has ended since the server went.
    */
    bool canClose() const noexcept { return ! hasServerStopped() || shared->notificationsEnded.load(); }

    jack_client_t* getHandle() const noexcept { return client; }

private:
    /** What libjack's threads reach through the callbacks' argument: it stays
        for them when the client is left open.
    */
    struct Shared
    {
        jack_client_t* client;
        std::atomic<Callbacks*> callbacks { nullptr };
        std::atomic<bool> serverStopped { false }, portsChanged { false }, notificationsEnded { false };
    };

    explicit JackClient (jack_client_t*);

    static int processCallback (jack_nframes_t, void*);
    static int xrunCallback (void*);
    static void infoShutdownCallback (jack_status_t, const char*, void*);
    static void shutdownCallback (void*);
    static void portRegistrationCallback (jack_port_id_t, int, void*);
    jack_port_t* registerPort (const juce::String& shortName, bool isInput, PortType);

    jack_client_t* client;
    std::unique_ptr<Shared> shared;

    JUCE_DECLARE_NON_COPYABLE (JackClient)
};

} // namespace kr7live
