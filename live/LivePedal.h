#pragma once

#include "FootController.h"
#include "hosting/HostedPlugin.h"

#include <atomic>

namespace kr7live
{
//==============================================================================
/** The hosted plug-in played from a real-time audio callback, as a pedal on a
    live signal.

    process() runs on the audio thread: it copies the inputs into a block made
    ready by prepare(), runs the plug-in on it and copies the result out. It
    allocates nothing and never waits: while the message thread prepares the
    plug-in again, or when a block is larger than the one prepared for, it
    plays silence instead. prepare() and release() run on the message thread and
    wait only for a block that is already under way.

    A control change within a period applies from its own frame: the period
    is played in parts split at each change's frame, and the change is set on
    the plug-in's parameter between them, as a host sets automation before a
    block, so the plug-in glides to it and its window follows.
*/
class LivePedal
{
public:
    /** The plug-in must already use numChannels (1 or 2) in and out. */
    LivePedal (kr7hosting::HostedPlugin&, int numChannels);

    /** Releases the plug-in; no process() may run any more. */
    ~LivePedal();

    /** Holds the audio back, prepares the plug-in for a real-time stream at this
        sample rate and largest block, and lets the audio through again.
    */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Holds the audio back for good and releases the plug-in's resources. */
    void release();

    bool isPreparedFor (double sampleRate, int blockSize) const noexcept;

    int getNumChannels() const noexcept { return numChannels; }

    /** The plug-in's parameters that each PedalControl sets, by PedalControl;
        a null one is left alone. Call before the first process().
    */
    void setControlledParameters (const std::array<juce::AudioProcessorParameter*, numPedalControls>& parameters);

    /** Audio thread: numChannels input and output channels of numFrames each.
        An output may be the same memory as its input. True when this was the
        first block the plug-in played since it was last prepared, where its
        sound starts afresh. Changes, when given, apply from their frames.
    */
    bool process (const float* const* inputs, float* const* outputs, int numFrames, ControlChanges* changes = nullptr) noexcept;

    /** The longest a single process() has taken since the last prepare, in seconds. */
    double getLongestBlockSeconds() const noexcept;

private:
    /** Who may touch the plug-in: the audio thread while ready, by moving it to
        processing for one block; the message thread while held.
    */
    enum class Access
    {
        held,
        ready,
        processing
    };

    void hold() noexcept;
    void playPart (int start, int numFrames) noexcept;
    void apply (const ControlChange&) noexcept;
    void applyAll (ControlChanges*) noexcept;

    kr7hosting::HostedPlugin& plugin;
    const int numChannels;

    std::atomic<Access> access { Access::held };
    juce::AudioBuffer<float> block;
    juce::MidiBuffer noMidi;
    std::array<juce::AudioProcessorParameter*, numPedalControls> controlled {};
    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;
    bool playedSincePrepared = false; // the audio thread's while ready, the message thread's while held
    std::atomic<juce::int64> longestBlockTicks { 0 };

    JUCE_DECLARE_NON_COPYABLE (LivePedal)
};

} // namespace kr7live
