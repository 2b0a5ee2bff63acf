#pragma once

#include "StandardStreams.h"

#include <juce_core/juce_core.h>
#include <sndfile.h>

#include <memory>
#include <vector>

namespace kr7audiofiles
{
//==============================================================================
/** The bytes libsndfile reads a file from, through its virtual I/O: any
    juce::InputStream, including one that cannot seek (standard input).

    libsndfile takes virtual I/O for a file it may seek in at will, while a pipe
    only goes forward. So the first bytes of a pipe (headerBytesKept) are kept,
    and the header parser may go back over them; otherwise it reads only where
    the pipe is. A WAV parser that seeks past the samples to look for more
    chunks finds nothing there rather than swallowing the audio to get to them.
*/
class SoundFileSource
{
public:
    /** canSeek false: the stream is read as a pipe, whatever it says (a named
        pipe opened as a file).
    */
    explicit SoundFileSource (std::unique_ptr<juce::InputStream> streamToRead, bool canSeek = true);

    /** Opens the stream for reading from its start, as sf_open_virtual does:
        null if it cannot.
    */
    SNDFILE* open (SF_INFO& info);

    /** Bytes from where given, read and given back for libsndfile to read
        again; of a pipe, only from among its first bytes or where it is.
    */
    int readAt (juce::int64 offset, void* destination, int count);

    /** How far readAt() reaches: to the end of a file, among a pipe's first bytes. */
    juce::int64 getReach() const noexcept { return canSeek() ? totalLength : headerBytesKept; }

    /** Up to count bytes from the end of a stream that can seek, read and the
        position given back; nothing from a pipe.
    */
    std::vector<char> readLastBytes (int count);

    /** True once, since opening, a read found fewer bytes than libsndfile
        asked for: the stream ended where its header promised more.
    */
    bool hasRunOut() const noexcept { return ranOut; }

    /** True once the stream has given all it has. */
    bool isExhausted() const { return stream->isExhausted(); }

    /** The stream's length, or -1 for a pipe. */
    juce::int64 getTotalLength() const noexcept { return totalLength; }

    /** Where libsndfile last sought while opening: the start of the samples,
        which a decoder may have read on from to fill its first block.
    */
    sf_count_t getSamplesStart() const noexcept { return samplesStart; }

    /** False for a pipe, whose length is known only once it has ended. */
    bool canSeek() const noexcept { return totalLength >= 0; }

private:
    static sf_count_t getLength (void* source);
    static sf_count_t seek (sf_count_t offset, int whence, void* source);
    static sf_count_t read (void* destination, sf_count_t count, void* source);
    static sf_count_t tell (void* source);

    sf_count_t readFromPipe (char* destination, sf_count_t count);

    /** Enough for any header before the audio. */
    static constexpr sf_count_t headerBytesKept = 1 << 20;

    std::unique_ptr<juce::InputStream> stream;
    const juce::int64 totalLength;
    bool ranOut = false;
    sf_count_t samplesStart = 0, lastSeek = 0;
    sf_count_t position = 0; // libsndfile's, which on a pipe may be ahead of the stream's
    std::vector<char> kept; // a pipe's first bytes, while the stream is still among them

    JUCE_DECLARE_NON_COPYABLE (SoundFileSource)
};

//==============================================================================
/** Where libsndfile writes a file, through its virtual I/O: a descriptor's
    stream, which may be a pipe.

    libsndfile writes a header on opening, again before the first samples, and
    once more with the lengths on closing. Into a pipe, what is written is held
    back until release(), so that the header can be written again with the
    length expected (see expectLength()) once libsndfile has written its own;
    after release(), a seek anywhere else fails and what libsndfile writes from
    then on is dropped, so that a pipe's stream ends as it was streamed.
    dropTheRest() drops everything that follows.
*/
class SoundFileSink
{
public:
    explicit SoundFileSink (DescriptorOutputStream& destinationToUse);

    /** Opens the sink for writing, as sf_open_virtual does: null if it cannot. */
    SNDFILE* open (SF_INFO& info);

    bool canSeek() const noexcept { return destination.canSeek(); }

    /** Where libsndfile is in the file. */
    sf_count_t getPosition() const noexcept { return position; }

    /** The file's length as libsndfile should take it when it writes a header
        with the lengths: at least the given number of bytes. For a pipe.
    */
    void expectLength (sf_count_t bytes) noexcept { lengthExpected = bytes; }

    /** Ends the file where libsndfile is now: a header rewritten shorter leaves
        nothing of the longer one to count as audio.
    */
    void endHere() noexcept { end = position; }

    /** From now on, a WAV header written gives its format chunk the size field
        of its extension (none) when libsndfile leaves it out, as it does for
        floats, taking the two bytes from the padding chunk that follows: SoX
        warns of a float WAV without it.
    */
    void completeFormatChunks() noexcept { completingFormatChunks = true; }

    /** Gives the WAV header held back the lengths expected, in its RIFF, fact
        and data chunks: libsndfile takes a WAV's lengths from the frames it
        has been given, which are only the first ones when its header is sent.
    */
    void setWavLengths (juce::uint32 dataSize, juce::uint32 frames);

    /** Sends what was held back and streams from then on. */
    bool release();

    void dropTheRest() noexcept { dropping = true; }

    /** Hands what is gathered to the destination; false if it refuses. */
    bool flush();

private:
    static sf_count_t getLength (void* sink);
    static sf_count_t seek (sf_count_t offset, int whence, void* sink);
    static sf_count_t read (void* destination, sf_count_t count, void* sink);
    static sf_count_t write (const void* data, sf_count_t count, void* sink);
    static sf_count_t tell (void* sink);

    DescriptorOutputStream& destination;
    std::vector<char> held; // a pipe's header and first samples, until release()
    bool holding;
    bool dropping = false;
    bool completingFormatChunks = false;
    std::vector<char> completed; // a header as written, with its format chunk completed
    std::vector<char> gathered; // libsndfile's small writes, handed on together
    sf_count_t position = 0, end = 0, lengthExpected = 0;

    JUCE_DECLARE_NON_COPYABLE (SoundFileSink)
};

} // namespace kr7audiofiles
