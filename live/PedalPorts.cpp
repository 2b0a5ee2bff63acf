/*
 * Passes audio between JACK's ports and the pedal, with no MIDI: the pedal's process is called
 * without control changes. The ports must be registered before process or getNames runs, since
 * both use the pointers unchecked.
 */
#include "PedalPorts.h"

namespace kr7host
{
PedalPorts::PedalPorts (JackClient& clientToUse, LivePedal& pedalToPlay)
    : client (clientToUse)
    , pedal (pedalToPlay)
{
}

juce::Result PedalPorts::registerPorts()
{
    const auto numChannels = pedal.getNumChannels();

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // The suffix tells two channels apart: a mono pedal has plain "in", a stereo one "in_L"
        // and "in_R". The arrays hold two channels at most.
        const juce::String side (numChannels == 1 ? "" : (ch == 0 ? "_L" : "_R"));
        inputs[(size_t) ch] = client.registerAudioPort ("in" + side, true);
        outputs[(size_t) ch] = client.registerAudioPort ("out" + side, false);

        if (inputs[(size_t) ch] == nullptr || outputs[(size_t) ch] == nullptr)
            return juce::Result::fail ("the JACK server refused the pedal's ports");
    }

    return juce::Result::ok();
}

juce::StringArray PedalPorts::getNames (bool ofInputs) const
{
    juce::StringArray names;

    for (int ch = 0; ch < pedal.getNumChannels(); ++ch)
        names.add (juce::String::fromUTF8 (jack_port_name (ofInputs ? inputs[(size_t) ch] : outputs[(size_t) ch])));

    return names;
}

void PedalPorts::process (jack_nframes_t numFrames) noexcept
{
    for (int ch = 0; ch < pedal.getNumChannels(); ++ch)
    {
        // Fetched anew every period, as JACK does not promise the same buffer twice.
        inputBuffers[(size_t) ch] = static_cast<const float*> (jack_port_get_buffer (inputs[(size_t) ch], numFrames));
        outputBuffers[(size_t) ch] = static_cast<float*> (jack_port_get_buffer (outputs[(size_t) ch], numFrames));
    }

    // Stored only when the pedal reports true, so the other periods leave the start frame as it
    // was.
    if (pedal.process (inputBuffers.data(), outputBuffers.data(), (int) numFrames))
        startFrame.store ((juce::int64) jack_last_frame_time (client.getHandle()));
}

void PedalPorts::xrunHappened() noexcept
{
    xruns.fetch_add (1);
}

} // namespace kr7host
