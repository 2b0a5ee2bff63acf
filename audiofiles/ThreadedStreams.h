#pragma once

#include "AudioStreams.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kr7audiofiles
{
//==============================================================================
/** A few stretches of audio passed in turn from one thread to another: one
    thread fills the next free stretch while the other empties the oldest full
    one. Memory is fixed when it is made.
*/
class StretchRing
{
public:
    struct Stretch
    {
        juce::AudioBuffer<float> audio;
        int numFrames = 0;
        juce::Result status = juce::Result::ok(); // the source's, once this stretch was read
    };

    StretchRing (int numChannels, int numStretches);

    /** The next stretch to fill, once one is free; null once the ring is closed. */
    Stretch* nextToFill();
    void filled();

    /** The oldest full stretch, once there is one; null once the ring is closed
        and every full stretch has been emptied.
    */
    Stretch* nextToEmpty();
    void emptied();

    /** No more stretches will be filled; wakes whoever waits. */
    void close();

private:
    std::vector<Stretch> stretches;
    std::mutex mutex;
    std::condition_variable changed;
    size_t numFilled = 0, numEmptied = 0;
    bool closed = false;
};

//==============================================================================
/** Reads an input ahead on a thread of its own, so that decoding overlaps the
    plug-in's processing on another core. Gives the same frames and status, in
    the same order, as the input itself.
*/
class ReadAheadInput final : public AudioInput
{
public:
    explicit ReadAheadInput (AudioInput& inputToRead);
    ~ReadAheadInput() override;

    int getNumChannels() const override { return input.getNumChannels(); }
    double getSampleRate() const override { return input.getSampleRate(); }
    juce::int64 getLengthInFrames() const override { return input.getLengthInFrames(); }
    int read (juce::AudioBuffer<float>& buffer, int start, int numFrames) override;
    juce::Result getStatus() const override { return status; }

private:
    void readAhead();

    AudioInput& input;
    StretchRing ring;
    StretchRing::Stretch* current = nullptr;
    int positionInCurrent = 0;
    juce::Result status = juce::Result::ok();
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (ReadAheadInput)
};

//==============================================================================
/** Writes to an output on a thread of its own, so that encoding and writing
    overlap the plug-in's processing on another core. Call finish() before
    using what was written.
*/
class WriteBehindOutput final : public AudioOutput
{
public:
    WriteBehindOutput (AudioOutput& outputToWrite, int numChannels);
    ~WriteBehindOutput() override;

    /** Queues the frames; fails with the output's reason once a write has failed. */
    juce::Result write (const juce::AudioBuffer<float>& buffer, int numFrames) override;

    /** Waits until everything queued is written; the first failure, if any. */
    juce::Result finish();

private:
    void writeBehind();
    juce::Result getFailure();

    AudioOutput& output;
    StretchRing ring;
    std::mutex failureLock;
    juce::Result failure = juce::Result::ok();
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (WriteBehindOutput)
};

} // namespace kr7audiofiles
