/*
 * Runs the tests' JACK clients, whose process callback waits for its ports and connections and
 * then hands each period to act(). The player sends its signal and MIDI from there, and the
 * recorder stores what arrives. The test's thread and JACK's share atomic flags and counters, and
 * the port lists are complete before portsRegistered lets the callback read them.
 */
#include "JackTestClients.h"

#include <algorithm>

namespace kr7test
{
TestClient::TestClient (const juce::String& serverName, const juce::String& clientName, int channels, bool inputs)
    : numAudioPorts (channels)
    , audioPortsAreInputs (inputs)
{
    // A failure leaves the client null, which isOpen() shows and activate() turns into false.
    kr7live::JackClient::open (clientName, client, serverName);
}

TestClient::~TestClient()
{
    // Derived destructors must have reset the client by now, since its callbacks call their act().
    jassert (client == nullptr);
}

juce::StringArray TestClient::getPortNames() const
{
    juce::StringArray names;

    for (auto* port : ports)
        names.add (jack_port_name (port));

    return names;
}

void TestClient::alsoWaitFor (const std::vector<jack_port_t*>& otherPorts)
{
    waitedFor.insert (waitedFor.end(), otherPorts.begin(), otherPorts.end());
}

bool TestClient::activate()
{
    if (client == nullptr || client->activate (*this).failed())
        return false;

    for (int ch = 1; ch <= numAudioPorts; ++ch)
        ports.push_back (client->registerAudioPort ((audioPortsAreInputs ? "in_" : "out_") + juce::String (ch), audioPortsAreInputs));

    const auto registered = std::find (ports.begin(), ports.end(), nullptr) == ports.end() && registerOtherPorts();
    // Set last, after registerOtherPorts() may have added to waitedFor: from here on the callback
    // reads both lists.
    portsRegistered.store (registered);
    return registered;
}

void TestClient::process (jack_nframes_t numFrames) noexcept
{
    if (! portsRegistered.load())
        return;

    const auto connected = [] (jack_port_t* port) { return jack_port_connected (port) > 0; };

    // Once set, started stays set, even if a connection is lost later.
    if (! started.load() && mayStart.load() && std::all_of (ports.begin(), ports.end(), connected)
        && std::all_of (waitedFor.begin(), waitedFor.end(), connected))
    {
        started.store (true);
    }

    act (numFrames, started.load());
}

//==============================================================================
SignalPlayer::SignalPlayer (const juce::String& serverName, juce::AudioBuffer<float> signalToPlay, std::vector<MidiEvent> midiToSend)
    : TestClient (serverName, "kr7-test-player", signalToPlay.getNumChannels(), false)
    , signal (std::move (signalToPlay))
    , midi (std::move (midiToSend))
{
}

bool SignalPlayer::registerOtherPorts()
{
    if (midi.empty())
        return true;

    // Apart from its audio ports, which getPortNames() lists; it starts once this too is connected.
    midiPort = client->registerMidiPort ("midi_out", false);
    // Safe to add while the client is active, as portsRegistered is not set yet.
    waitedFor.push_back (midiPort);
    return midiPort != nullptr;
}

juce::String SignalPlayer::getMidiPortName() const
{
    return midiPort != nullptr ? juce::String (jack_port_name (midiPort)) : juce::String();
}

void SignalPlayer::sendMidi (jack_nframes_t numFrames, int count) noexcept
{
    if (midiPort == nullptr)
        return;

    auto* buffer = jack_port_get_buffer (midiPort, numFrames);
    // A port's MIDI buffer must be cleared in each period, even one without events, or old ones
    // could be sent again.
    jack_midi_clear_buffer (buffer);

    for (; nextEvent < midi.size() && midi[nextEvent].frame < played + count; ++nextEvent)
    {
        const auto& event = midi[nextEvent];
        // JACK wants the time within the period: with 256 frames played, an event at frame 300
        // goes out at offset 44.
        jack_midi_event_write (buffer, (jack_nframes_t) (event.frame - played), event.bytes.data(), event.bytes.size());
    }
}

void SignalPlayer::act (jack_nframes_t numFrames, bool hasStarted) noexcept
{
    if (endRequested.load())
        played = signal.getNumSamples();

    // The last period may be partial: 1000 frames in periods of 256 play as 256, 256, 256 and 232,
    // then 0.
    const auto count = hasStarted ? juce::jmin ((int) numFrames, signal.getNumSamples() - played) : 0;

    if (count > 0 && played == 0)
        startFrame.store ((juce::int64) jack_last_frame_time (client->getHandle()));

    // Comes before played moves on, as the events' offsets are counted from this period's first
    // frame.
    sendMidi (numFrames, juce::jmax (count, 0));

    for (int ch = 0; ch < signal.getNumChannels(); ++ch)
    {
        auto* out = static_cast<float*> (jack_port_get_buffer (ports[(size_t) ch], numFrames));
        // Clears the whole buffer first, so that what the signal does not fill is silence.
        juce::FloatVectorOperations::clear (out, (int) numFrames);

        if (count > 0)
            juce::FloatVectorOperations::copy (out, signal.getReadPointer (ch, played), count);
    }

    played += count;

    if (played >= signal.getNumSamples())
        finished.store (true);
}

//==============================================================================
Recorder::Recorder (const juce::String& serverName, int numChannels, int capacityFrames)
    : TestClient (serverName, "kr7-test-recorder", numChannels, true)
    , recording (numChannels, capacityFrames)
{
    recording.clear();
}

void Recorder::act (jack_nframes_t numFrames, bool hasStarted) noexcept
{
    const auto from = recorded.load();
    // Zero before the start and once the recording is full, so the buffer never grows on JACK's
    // thread.
    const auto count = hasStarted ? juce::jmin ((int) numFrames, recording.getNumSamples() - from) : 0;

    if (count <= 0)
        return;

    for (int ch = 0; ch < recording.getNumChannels(); ++ch)
        recording.copyFrom (ch, from, static_cast<const float*> (jack_port_get_buffer (ports[(size_t) ch], numFrames)), count);

    // Stored after the samples are copied, so that a reader who sees the new count finds those
    // frames written.
    recorded.store (from + count);
}

} // namespace kr7test
