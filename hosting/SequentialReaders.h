#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kr7host
{
//==============================================================================
/** A reader of audio that is read once, front to back, a stretch at a time.

    JUCE's own readers fill whatever they cannot read with zeros and report
    success, so a file cut short would sound like one ending in silence. These
    readers count the frames they really found, so the two can be told apart.
    They need no seeking, so the WAV reader also reads a pipe.
*/
class SequentialReader : public juce::AudioFormatReader
{
public:
    using juce::AudioFormatReader::AudioFormatReader;

    /** False when the header left the length open (a WAV written to a pipe whose
        writer did not know it): then lengthInSamples is the largest int64 and
        the audio runs to the end of the stream.
    */
    bool isLengthKnown() const noexcept { return lengthKnown; }

    /** The frames read so far that were really there: fewer than were asked for
        once the audio ends early or cannot be decoded.
    */
    juce::int64 getFramesFound() const noexcept { return framesFound; }

    /** True once the data could not be decoded (as opposed to ending early). */
    bool isDamaged() const noexcept { return damaged; }

    /** Reads front to back only: each read starts where the last one ended.
        Frames the source does not have come out as zeros, as from JUCE's readers,
        and getFramesFound() tells where they begin.
    */
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) final;

protected:
    /** Puts up to numFrames of the next frames into the channels, from offset on;
        returns how many the source had, fewer than asked once it has no more.
    */
    virtual int readNextFrames (int* const* destChannels, int numDestChannels, int offset, int numFrames) = 0;

    bool lengthKnown = true;
    bool damaged = false;

private:
    juce::int64 framesFound = 0;
};

/** A reader for a WAV (RIFF or RF64), AIFF or FLAC file, recognised by its first
    bytes, or null if the stream is none of these or its header cannot be read.
    AIFF needs a stream that can seek. The reader owns the stream.
*/
std::unique_ptr<SequentialReader> createSequentialReader (std::unique_ptr<juce::InputStream> stream);

/** A reader for a WAV stream only (the form audio takes in a pipe), or null. */
std::unique_ptr<SequentialReader> createWavReader (std::unique_ptr<juce::InputStream> stream);

} // namespace kr7host
