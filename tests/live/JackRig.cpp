/*
 * Wires a player and a recorder around a client under test and starts them in turn. The recorder
 * has one channel more than the signal, fed directly by the player, and the signal's start is
 * later found there. A test calls connectClient() until it succeeds, then start().
 */
#include "JackRig.h"

#include "AudioCompare.h"

namespace kr7test
{
JackRig::JackRig (const juce::String& serverName, juce::AudioBuffer<float> signalToPlay, int spareFrames, std::vector<MidiEvent> midi)
    : numChannels (signalToPlay.getNumChannels())
    , signal (std::move (signalToPlay))
    , recorder (serverName, numChannels + 1, signal.getNumSamples() + spareFrames)
    , player (serverName, signal, std::move (midi))
{
    joined = recorder.activate();
    // The recorder's ports exist only after its activation, and the player must know them before
    // its own.
    player.alsoWaitFor (recorder.getPorts());
    // For a stereo signal this joins out_1 to in_3, the recorder's last channel.
    joined = joined && player.activate()
             && recorder.getClient().connect (player.getPortNames()[0], recorder.getPortNames()[numChannels]).wasOk();
}

bool JackRig::connectClient (const juce::StringArray& inputs, const juce::StringArray& outputs)
{
    auto& client = recorder.getClient();
    const auto played = player.getPortNames();
    const auto recorded = recorder.getPortNames();

    // Connecting what is already connected succeeds, so that a second call
    // finishes what the first began.
    for (int ch = 0; ch < numChannels; ++ch)
        if (! client.connect (outputs[ch], recorded[ch]).wasOk() || ! client.connect (played[ch], inputs[ch]).wasOk())
            return false;

    return true;
}

bool JackRig::start()
{
    // The recorder goes first, so that the signal's first frame cannot be missed.
    recorder.letGo();

    if (! waitUntil ([this] { return recorder.hasStarted(); }))
        return false;

    player.letGo();
    return true;
}

juce::AudioBuffer<float> JackRig::getOutput() const
{
    // Only what it had recorded by now: it goes on recording (silence) until it is full.
    const auto numRecorded = recorder.getNumRecorded();
    juce::AudioBuffer<float> output (numChannels, numRecorded);

    for (int ch = 0; ch < numChannels; ++ch)
        output.copyFrom (ch, 0, recorder.getRecording(), ch, 0, numRecorded);

    return output;
}

int JackRig::findSignalStart() const
{
    const auto numRecorded = recorder.getNumRecorded();
    const auto& recording = recorder.getRecording();
    juce::AudioBuffer<float> sent (1, numRecorded);
    // Copies the extra channel alone, up to the frames already recorded.
    sent.copyFrom (0, 0, recording, numChannels, 0, numRecorded);
    return firstSoundingFrame (sent, numRecorded);
}

} // namespace kr7test
