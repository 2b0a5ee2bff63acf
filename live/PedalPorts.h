#pragma once

#include "JackClient.h"
#include "LivePedal.h"

#include <array>
#include <atomic>

namespace kr7host
{
//==============================================================================
/** The pedal's ports on the JACK graph: every period, the input ports' buffers
    go through the pedal into the output ports' buffers.
*/
class PedalPorts : public JackClient::Callbacks
{
public:
    PedalPorts (JackClient&, LivePedal&);

    juce::Result registerPorts();

    /** The full names of the pedal's input or output ports, in channel order. */
    juce::StringArray getNames (bool ofInputs) const;

    int getXrunCount() const noexcept { return xruns.load(); }

    /** JACK's frame time at the start of the first period the pedal played
        since it was last prepared, where its sound starts afresh; -1 before it.
    */
    juce::int64 getStartFrame() const noexcept { return startFrame.load(); }

    void process (jack_nframes_t numFrames) noexcept override;
    void xrunHappened() noexcept override;

private:
    JackClient& client;
    LivePedal& pedal;
    std::array<jack_port_t*, 2> inputs {}, outputs {};
    std::array<const float*, 2> inputBuffers {};
    std::array<float*, 2> outputBuffers {};
    std::atomic<int> xruns { 0 };
    std::atomic<juce::int64> startFrame { -1 };
};

} // namespace kr7host
