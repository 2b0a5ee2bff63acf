#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kr7audiofiles
{
//==============================================================================
/** A reader of audio that is read once, front to back, a stretch at a time.

    JUCE's own readers fill whatever they cannot read with zeros and report
    success, so a file cut short would sound like one ending in silence. These
    readers count the frames they really found, so the two can be told apart.
    They need no seeking, so the WAV reader also reads a pipe.

    A reader whose stream is of its format but not one it can read says why in
    getRefusal(), and reads nothing.
*/
class SequentialReader : public juce::AudioFormatReader
{
public:
    using juce::AudioFormatReader::AudioFormatReader;

    /** Empty when the audio can be read; else what the stream is and why it is
        not read, to follow its name: "is a WAV file with 12-bit samples, which
        kr7-host does not read".
    */
    const juce::String& getRefusal() const noexcept { return refusal; }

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

    /** True when the stream is known to end before its audio does although its
        length is not known (an Ogg stream without its last page): its end is
        then no natural one.
    */
    bool isCutShort() const noexcept { return cutShort; }

    /** Reads front to back only: each read starts where the last one ended.
        Frames the source does not have come out as zeros, as from JUCE's readers,
        and getFramesFound() tells where they begin; after a read that found fewer
        frames than asked, every later one finds none.
    */
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) final;

protected:
    /** Puts up to numFrames of the next frames into the channels, from offset on;
        returns how many the source had, fewer than asked once it has no more.
    */
    virtual int readNextFrames (int* const* destChannels, int numDestChannels, int offset, int numFrames) = 0;

    /** Marks the stream as unreadable, for the reason given (see getRefusal()). */
    void refuse (const juce::String& reason);

    /** Refuses "with N-bit samples" or the like, the encoding named as a WAV's
        or an AIFF's header names it.
    */
    void refuseEncoding (const juce::String& encoding);

    /** Refuses the stream as one whose header cannot be read, unless refused already. */
    void refuseHeader();

    /** Calls refuseHeader() unless the header gave channels and a rate. */
    void checkHeader();

    /** The format's name with its article: "a WAV file". */
    juce::String describeFormat() const;

    static constexpr auto unknownLength = std::numeric_limits<juce::int64>::max();

    bool lengthKnown = true;
    bool damaged = false;
    bool cutShort = false;

private:
    juce::String refusal;
    juce::int64 framesFound = 0;
    bool ended = false;
};

//==============================================================================
/** A reader for a WAV (RIFF or RF64), AIFF, FLAC, Ogg Vorbis or MP3 file,
    recognised by its first bytes, or null if the stream begins as none of these.
    AIFF and Ogg Vorbis need a stream that can seek. The reader owns the stream.
*/
std::unique_ptr<SequentialReader> createSequentialReader (std::unique_ptr<juce::InputStream> stream);

/** The formats createSequentialReader() recognises, for messages: "WAV, AIFF, ...". */
juce::String describeFormatsRead();

/** Each format's reader. Each takes any stream, reads its header and returns a
    reader, which says in getRefusal() why it will not read one it cannot.
*/
std::unique_ptr<SequentialReader> createWavReader (std::unique_ptr<juce::InputStream> stream);
std::unique_ptr<SequentialReader> createAiffReader (std::unique_ptr<juce::InputStream> stream);
std::unique_ptr<SequentialReader> createFlacReader (std::unique_ptr<juce::InputStream> stream);
std::unique_ptr<SequentialReader> createVorbisReader (std::unique_ptr<juce::InputStream> stream);
std::unique_ptr<SequentialReader> createMp3Reader (std::unique_ptr<juce::InputStream> stream);

} // namespace kr7audiofiles
