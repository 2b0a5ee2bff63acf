#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace kr7audiofiles
{
/** The frames a render moves at a time (unless a block is longer): enough that
    the cost of each read, write and hand-over between threads vanishes, and
    still well under a megabyte in stereo.
*/
constexpr int framesPerStretch = 65536;

/** A file to read or write audio, or none for the standard stream: what "-"
    stands for on the command line, so that kr7-host can sit in a pipe.
*/
using AudioPath = std::optional<juce::File>;

//==============================================================================
/** Audio that a render reads a stretch at a time, so that it need never hold
    all of it: a file, a pipe or a buffer.
*/
class AudioInput
{
public:
    virtual ~AudioInput() = default;

    virtual int getNumChannels() const = 0;
    virtual double getSampleRate() const = 0;

    /** The number of frames to come, or -1 when the source does not say (a
        stream whose writer did not know its length).
    */
    virtual juce::int64 getLengthInFrames() const = 0;

    /** Fills frames start to start + numFrames of the buffer, which has
        getNumChannels() channels, with the next frames; returns how many it
        filled, fewer only at the end.
    */
    virtual int read (juce::AudioBuffer<float>& buffer, int start, int numFrames) = 0;

    /** Failed once the audio turned out to end before its length or could not be
        decoded: the frames read() returned were all there was, and no more follow.
    */
    virtual juce::Result getStatus() const { return juce::Result::ok(); }
};

//==============================================================================
/** Where a render puts its audio, a stretch at a time. */
class AudioOutput
{
public:
    virtual ~AudioOutput() = default;

    /** Appends the buffer's first numFrames frames. */
    virtual juce::Result write (const juce::AudioBuffer<float>& buffer, int numFrames) = 0;
};

} // namespace kr7audiofiles
