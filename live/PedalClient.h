#pragma once

#include "FootController.h"
#include "JackClient.h"
#include "LivePedal.h"

#include <jack/midiport.h>

#include <array>
#include <atomic>

namespace kr7live
{
//==============================================================================
/** The pedal's side of a JACK client: the ports it registers on the client,
    and the callbacks that play through them. Every period, the input ports'
    buffers go through the pedal into the output ports' buffers, and the
    control changes that reach the MIDI input apply from their frames.
*/
class PedalClient : public JackClient::Callbacks
{
public:
    PedalClient (JackClient&, LivePedal&, const ControllerMap& = {});

    juce::Result registerPorts();

    /** The full names of the pedal's input or output ports, in channel order. */
    juce::StringArray getNames (bool ofInputs) const;

    /** The full name of the pedal's MIDI input. */
    juce::String getMidiInputName() const;

    int getXrunCount() const noexcept { return xruns.load(); }

    /** JACK's frame time at the start of the first period the pedal played
        since it was last prepared, where its sound starts afresh; -1 before it.
    */
    juce::int64 getStartFrame() const noexcept { return startFrame.load(); }

    void process (jack_nframes_t numFrames) noexcept override;
    void xrunHappened() noexcept override;

    /** The short name of the MIDI input port. */
    static constexpr const char* midiInputName = "midi_in";

private:
    /** The period's MIDI events, read through the foot controller as the pedal asks for them. */
    class MidiChanges : public ControlChanges
    {
    public:
        explicit MidiChanges (const ControllerMap& map)
            : controller (map)
        {
        }

        void startPeriod (void* jackMidiBuffer) noexcept;
        bool next (ControlChange& change) noexcept override;

    private:
        FootController controller;
        void* buffer = nullptr;
        jack_nframes_t numEvents = 0, nextEvent = 0;
    };

    JackClient& client;
    LivePedal& pedal;
    MidiChanges midiChanges;
    std::array<jack_port_t*, 2> inputs {}, outputs {};
    jack_port_t* midiInput = nullptr;
    std::array<const float*, 2> inputBuffers {};
    std::array<float*, 2> outputBuffers {};
    std::atomic<int> xruns { 0 };
    std::atomic<juce::int64> startFrame { -1 };
};

} // namespace kr7live
