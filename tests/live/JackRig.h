#pragma once

#include "JackTestClients.h"
#include "PatienceAndTemporaries.h"
#include "hosting/MessageLoop.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace kr7test
{
/** Waits, running the message loop, until the condition holds; false if it
    still does not when the tests' patience runs out. The rig's clients play
    on JACK's thread meanwhile.
*/
inline bool waitUntil (const std::function<bool()>& condition)
{
    return kr7hosting::runMessageLoopUntil (condition, patienceMilliseconds);
}

//==============================================================================
/** The test's own clients around a JACK client under test (kr7-host live,
    jalv): a player of a signal (and its MIDI) into the client's inputs, and
    a recorder of the client's outputs that also takes the player's first
    channel straight from the player, in the same periods, which shows where
    the signal went in: the recording lines up with the signal from there.
*/
class JackRig
{
public:
    /** The recorder holds as many frames as the signal and the spare frames
        together: room for what the client plays before the signal comes.
    */
    JackRig (const juce::String& serverName, juce::AudioBuffer<float> signalToPlay, int spareFrames, std::vector<MidiEvent> midi = {});

    /** Whether both clients joined the server, the player's first channel wired to the recorder. */
    bool hasJoined() const noexcept { return joined; }

    /** Connects the player to the client's inputs and the client's outputs to
        the recorder, channel by channel; false while the client's ports are
        not all there yet (it may be called again until they are).
    */
    bool connectClient (const juce::StringArray& inputs, const juce::StringArray& outputs);

    /** Lets the recorder start and, once it has, the player; false if the
        recorder has not started within the tests' patience.
    */
    bool start();

    /** What the client under test played, as recorded so far (the recorder's first channels). */
    juce::AudioBuffer<float> getOutput() const;

    /** Where the signal went in, in frames of the recording; -1 while it has not. */
    int findSignalStart() const;

    const int numChannels;
    const juce::AudioBuffer<float> signal;
    Recorder recorder;
    SignalPlayer player;

private:
    bool joined = false;
};

} // namespace kr7test
