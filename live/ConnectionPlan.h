#pragma once

#include "JackClient.h"

#include <vector>

namespace kr7live
{
//==============================================================================
/** One connection to make: a source port's audio or MIDI into a destination port. */
struct Connection
{
    juce::String source, destination;
    JackClient::PortType type = JackClient::PortType::audio;

    bool operator== (const Connection& other) const
    {
        return source == other.source && destination == other.destination && type == other.type;
    }
};

/** The other clients' ports a live run is asked to connect, by full name; an
    empty list stands for the physical ports.
*/
struct Routing
{
    juce::StringArray inputs, outputs, midi; // feeding the pedal's inputs, fed by its outputs, feeding its MIDI input
};

/** The pedal's own ports, by full name, in channel order. */
struct OurPorts
{
    juce::StringArray inputs, outputs;
    juce::String midiInput;
};

/** The server's physical ports, by full name, in the server's order. */
struct PhysicalPorts
{
    juce::StringArray capture, playback, midiCapture;

    static PhysicalPorts of (const JackClient&);
};

/** The default outputs: two playback ports, so that a mono pedal sounds on both sides. */
constexpr int defaultPlaybackPorts = 2;

/** The connections a live run makes, and the sides it leaves unconnected. */
struct ConnectionPlan
{
    std::vector<Connection> connections;
    bool inputsUnconnected = false, outputsUnconnected = false; // nothing named and no physical port to take

    /** The ports asked for, or the physical ones by default (as many capture
        ports as the pedal has inputs, defaultPlaybackPorts playback ports,
        every MIDI capture port: a foot controller plugged in). Our ports pair
        with theirs in order; when one side runs out, its last port pairs with
        each of the rest: one capture port feeds both inputs of the stereo
        pedal, and a mono pedal's output feeds two playback ports.
    */
    static ConnectionPlan make (const Routing&, const OurPorts&, const PhysicalPorts&);
};

/** Fails naming the first of these ports that is not there or does not carry
    the type asked in the direction asked.
*/
juce::Result checkPorts (const JackClient&, const juce::StringArray& fullNames, bool mustBeInput, JackClient::PortType = JackClient::PortType::audio);

} // namespace kr7live
