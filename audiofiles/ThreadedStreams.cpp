/*
 * Carries audio between a caller and a worker thread through a ring of reusable buffers. When
 * reading, the worker fills stretches from the input and read() copies them out; when writing,
 * write() copies frames in and the worker hands them to the output. The ring's mutex guards only
 * the counters and the closed flag, so samples are copied without it, which holds for one filling
 * and one emptying thread. A stretch got from nextToFill() or nextToEmpty() belongs to that side
 * until it calls filled() or emptied().
 */
#include "ThreadedStreams.h"

#include <algorithm>

namespace kr7audiofiles
{
namespace
{
/** Enough that neither side waits on the other's hiccups. */
constexpr int stretchesInFlight = 4;
} // namespace

//==============================================================================
StretchRing::StretchRing (int numChannels, int numStretches)
    : stretches ((size_t) numStretches)
{
    for (auto& stretch : stretches)
        stretch.audio.setSize (numChannels, framesPerStretch);
}

StretchRing::Stretch* StretchRing::nextToFill()
{
    std::unique_lock lock (mutex);
    // The counts only grow, and their difference is the number of full stretches: with 4
    // stretches, 6 filled and 3 emptied, 3 are full and index 2 is filled next.
    changed.wait (lock, [this] { return closed || numFilled - numEmptied < stretches.size(); });
    return closed ? nullptr : &stretches[numFilled % stretches.size()];
}

void StretchRing::filled()
{
    const std::scoped_lock lock (mutex);
    ++numFilled;
    changed.notify_all();
}

StretchRing::Stretch* StretchRing::nextToEmpty()
{
    std::unique_lock lock (mutex);
    changed.wait (lock, [this] { return closed || numFilled > numEmptied; });
    // Closing does not drop what is queued: full stretches are still handed out, and null comes
    // only when none is left.
    return numFilled > numEmptied ? &stretches[numEmptied % stretches.size()] : nullptr;
}

void StretchRing::emptied()
{
    const std::scoped_lock lock (mutex);
    ++numEmptied;
    changed.notify_all();
}

void StretchRing::close()
{
    const std::scoped_lock lock (mutex);
    closed = true;
    changed.notify_all();
}

//==============================================================================
ReadAheadInput::ReadAheadInput (AudioInput& inputToRead)
    : input (inputToRead)
    , ring (inputToRead.getNumChannels(), stretchesInFlight)
    , thread ([this] { readAhead(); })
{
}

ReadAheadInput::~ReadAheadInput()
{
    // Closing first wakes a worker waiting for a free stretch, which join() would otherwise wait
    // on forever.
    ring.close();
    thread.join();
}

void ReadAheadInput::readAhead()
{
    while (auto* stretch = ring.nextToFill())
    {
        stretch->numFrames = input.read (stretch->audio, 0, framesPerStretch);
        stretch->status = input.getStatus();

        const auto last = stretch->numFrames < framesPerStretch || stretch->status.failed();
        // Must come before close(): a reader waking in between would find the ring closed and
        // empty, and lose the last stretch.
        ring.filled();

        if (last)
            ring.close();
    }
}

int ReadAheadInput::read (juce::AudioBuffer<float>& buffer, int start, int numFrames)
{
    int done = 0;

    while (done < numFrames && status.wasOk())
    {
        if (current == nullptr)
        {
            current = ring.nextToEmpty();
            positionInCurrent = 0;

            if (current == nullptr)
                break; // the end
        }

        const auto frames = std::min (numFrames - done, current->numFrames - positionInCurrent);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, start + done, current->audio, ch, positionInCurrent, frames);

        done += frames;
        positionInCurrent += frames;

        // Also true at once for a stretch of 0 frames, so an input that ends on a stretch boundary
        // still passes on its status.
        if (positionInCurrent == current->numFrames)
        {
            status = current->status; // told once the frames before it are out
            current = nullptr;
            ring.emptied();
        }
    }

    return done;
}

//==============================================================================
WriteBehindOutput::WriteBehindOutput (AudioOutput& outputToWrite, int numChannels)
    : output (outputToWrite)
    , ring (numChannels, stretchesInFlight)
    , thread ([this] { writeBehind(); })
{
}

WriteBehindOutput::~WriteBehindOutput()
{
    finish();
}

void WriteBehindOutput::writeBehind()
{
    while (auto* stretch = ring.nextToEmpty())
    {
        // After a failure the rest is let go, so that the writer never waits for room.
        if (getFailure().wasOk())
            if (auto written = output.write (stretch->audio, stretch->numFrames); written.failed())
            {
                const std::scoped_lock lock (failureLock);
                failure = std::move (written);
            }

        ring.emptied();
    }
}

juce::Result WriteBehindOutput::getFailure()
{
    const std::scoped_lock lock (failureLock);
    return failure;
}

juce::Result WriteBehindOutput::write (const juce::AudioBuffer<float>& buffer, int numFrames)
{
    for (int done = 0; done < numFrames;)
    {
        auto* stretch = ring.nextToFill();

        if (stretch == nullptr)
            return juce::Result::fail ("nothing more can be written after finishing");

        // Each call starts a new stretch, so a short write leaves the rest of its stretch unused.
        stretch->numFrames = std::min (numFrames - done, framesPerStretch);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            stretch->audio.copyFrom (ch, 0, buffer, ch, done, stretch->numFrames);

        done += stretch->numFrames;
        ring.filled();
    }

    // May report an earlier call's failure, since the frames just queued may not have been written
    // yet.
    return getFailure();
}

juce::Result WriteBehindOutput::finish()
{
    ring.close();

    // No longer joinable on a second call, as when the destructor follows an explicit finish().
    if (thread.joinable())
        thread.join();

    return getFailure();
}

} // namespace kr7audiofiles
