/*
 * Runs the pedal inside JACK's process callback. registerPorts has to succeed first, because
 * process and the name getters use the stored port pointers unchecked. Each period fetches the
 * ports' buffers, rewinds midiChanges to the new MIDI buffer and hands both to the pedal, which
 * pulls control changes through next. The xrun count and the start frame are atomics, so they can
 * be read while the callbacks run.
 */
#include "PedalClient.h"

namespace kr7live
{
void PedalClient::MidiChanges::startPeriod (void* jackMidiBuffer) noexcept
{
    buffer = jackMidiBuffer;
    // A null buffer counts as zero events, so next returns false without touching it.
    numEvents = buffer != nullptr ? jack_midi_get_event_count (buffer) : 0;
    nextEvent = 0;
}

bool PedalClient::MidiChanges::next (ControlChange& change) noexcept
{
    while (nextEvent < numEvents)
    {
        jack_midi_event_t event {};

        // The index advances before the outcome is known, so an unreadable event or one the
        // controller does not take is skipped, not retried. If only the last of events 0 to 2 is
        // taken, the first call returns true and the second false.
        if (jack_midi_event_get (&event, buffer, nextEvent++) == 0
            && controller.read (event.buffer, event.size, (int) event.time, change))
        {
            return true;
        }
    }

    return false;
}

//==============================================================================
PedalClient::PedalClient (JackClient& clientToUse, LivePedal& pedalToPlay, const ControllerMap& map)
    : client (clientToUse)
    , pedal (pedalToPlay)
    , midiChanges (map)
{
}

juce::Result PedalClient::registerPorts()
{
    const auto numChannels = pedal.getNumChannels();

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // One channel gives "in" and "out"; two give "in_L", "out_L", "in_R" and "out_R".
        const juce::String side (numChannels == 1 ? "" : (ch == 0 ? "_L" : "_R"));
        inputs[(size_t) ch] = client.registerAudioPort ("in" + side, true);
        outputs[(size_t) ch] = client.registerAudioPort ("out" + side, false);

        if (inputs[(size_t) ch] == nullptr || outputs[(size_t) ch] == nullptr)
            return juce::Result::fail ("the JACK server refused the pedal's ports");
    }

    midiInput = client.registerMidiPort (midiInputName, true);

    if (midiInput == nullptr)
        return juce::Result::fail ("the JACK server refused the pedal's MIDI port");

    return juce::Result::ok();
}

juce::StringArray PedalClient::getNames (bool ofInputs) const
{
    juce::StringArray names;

    for (int ch = 0; ch < pedal.getNumChannels(); ++ch)
        names.add (juce::String::fromUTF8 (jack_port_name (ofInputs ? inputs[(size_t) ch] : outputs[(size_t) ch])));

    return names;
}

juce::String PedalClient::getMidiInputName() const
{
    return juce::String::fromUTF8 (jack_port_name (midiInput));
}

void PedalClient::process (jack_nframes_t numFrames) noexcept
{
    for (int ch = 0; ch < pedal.getNumChannels(); ++ch)
    {
        // JACK may hand out different buffers each period, so these pointers hold for this call
        // only.
        inputBuffers[(size_t) ch] = static_cast<const float*> (jack_port_get_buffer (inputs[(size_t) ch], numFrames));
        outputBuffers[(size_t) ch] = static_cast<float*> (jack_port_get_buffer (outputs[(size_t) ch], numFrames));
    }

    // Must come before the pedal runs, or next would go on reading the last period's buffer.
    midiChanges.startPeriod (jack_port_get_buffer (midiInput, numFrames));

    // JACK's 32-bit frame time is widened, so no real time can equal the initial -1.
    if (pedal.process (inputBuffers.data(), outputBuffers.data(), (int) numFrames, &midiChanges))
        startFrame.store ((juce::int64) jack_last_frame_time (client.getHandle()));
}

void PedalClient::xrunHappened() noexcept
{
    xruns.fetch_add (1);
}

} // namespace kr7live
