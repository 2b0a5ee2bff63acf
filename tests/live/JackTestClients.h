#pragma once

#include "live/JackClient.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <jack/midiport.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kr7test
{
//==============================================================================
/** A JACK client of the test's own with one audio port per channel, all input
    ("in_1", "in_2") or all output ("out_1", "out_2"). Each starts to act once
    the test lets it go and every port of its own, and every port it is told to
    wait for, has a connection: from the period in which that is first so.

    Its ports come once it is active. libjack marks a client active before the
    server has put it into the graph, and a connection to its ports made in
    between (as kr7-host makes to ports the moment they come) holds up the
    server's whole graph, in synchronous mode for ten times its timeout.
*/
class TestClient : public kr7live::JackClient::Callbacks
{
public:
    TestClient (const juce::String& serverName, const juce::String& clientName, int numChannels, bool isInput);

    /** Derived classes close the client first, so that no callback reaches a half-destroyed client. */
    ~TestClient() override;

    bool isOpen() const noexcept { return client != nullptr; }

    /** The full names of its ports, for kr7-host's --connect-in and --connect-out. */
    juce::StringArray getPortNames() const;

    const std::vector<jack_port_t*>& getPorts() const noexcept { return ports; }

    /** Also waits for these ports (another client's) to have connections. Call before activate(). */
    void alsoWaitFor (const std::vector<jack_port_t*>& otherPorts);

    /** Activates the client, then registers its ports. */
    bool activate();

    /** Lets it start as soon as its ports are connected. */
    void letGo() noexcept { mayStart.store (true); }

    /** Whether it has started acting. */
    bool hasStarted() const noexcept { return started.load(); }

    kr7live::JackClient& getClient() noexcept { return *client; }

    void process (jack_nframes_t numFrames) noexcept override;

protected:
    /** One period of the client's work, once its ports are there, before it has started as well as after. */
    virtual void act (jack_nframes_t numFrames, bool hasStarted) noexcept = 0;

    /** Registers the ports a derived client has besides its audio ports; false on failure. */
    virtual bool registerOtherPorts() { return true; }

    std::unique_ptr<kr7live::JackClient> client;
    std::vector<jack_port_t*> ports, waitedFor; // the process callback reads them only once portsRegistered is set
    std::atomic<bool> portsRegistered { false }, mayStart { false }, started { false };

private:
    const int numAudioPorts;
    const bool audioPortsAreInputs;
};

//==============================================================================
/** A MIDI message to send at a frame of the signal. */
struct MidiEvent
{
    int frame;
    std::vector<std::uint8_t> bytes;
};

/** Plays a signal once into its output ports, then silence; with MIDI events,
    also sends each at its frame of the signal from a MIDI port of its own
    ("midi_out"), in the period that plays that frame.
*/
class SignalPlayer : public TestClient
{
public:
    /** The events in the order of their frames. */
    SignalPlayer (const juce::String& serverName, juce::AudioBuffer<float> signalToPlay, std::vector<MidiEvent> midiToSend = {});
    ~SignalPlayer() override { client.reset(); }

    /** The full name of its MIDI port, for kr7-host's --connect-midi; empty without one. */
    juce::String getMidiPortName() const;

    /** Its MIDI port; null without one. */
    jack_port_t* getMidiPort() const noexcept { return midiPort; }

    bool hasFinished() const noexcept { return finished.load(); }

    /** JACK's frame time at the signal's first frame; -1 until it plays. */
    juce::int64 getStartFrame() const noexcept { return startFrame.load(); }

    /** Ends the signal at the next period, as if it had run out. */
    void endNow() noexcept { endRequested.store (true); }

private:
    void act (jack_nframes_t numFrames, bool hasStarted) noexcept override;
    bool registerOtherPorts() override;

    void sendMidi (jack_nframes_t numFrames, int count) noexcept;

    const juce::AudioBuffer<float> signal;
    const std::vector<MidiEvent> midi;
    jack_port_t* midiPort = nullptr;
    int played = 0; // only the process callback touches it, and the next MIDI event
    size_t nextEvent = 0;
    std::atomic<bool> endRequested { false }, finished { false };
    std::atomic<juce::int64> startFrame { -1 };
};

//==============================================================================
/** Records what reaches its input ports, up to a fixed number of frames. */
class Recorder : public TestClient
{
public:
    Recorder (const juce::String& serverName, int numChannels, int capacityFrames);
    ~Recorder() override { client.reset(); }

    /** The frames recorded so far (safe to read up to this many while it records). */
    int getNumRecorded() const noexcept { return recorded.load(); }

    const juce::AudioBuffer<float>& getRecording() const noexcept { return recording; }

private:
    void act (jack_nframes_t numFrames, bool hasStarted) noexcept override;

    juce::AudioBuffer<float> recording;
    std::atomic<int> recorded { 0 };
};

} // namespace kr7test
