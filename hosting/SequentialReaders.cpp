/*
 * Reads WAV, FLAC and AIFF audio from front to back and counts the frames that really arrive,
 * rather than relying on the length in the header. createSequentialReader picks a reader by the
 * first four bytes; a reader whose header fails ends up with a sample rate of zero, which
 * validOrNull turns into null. After that, readSamples accepts the next frame in order, has
 * readNextFrames fetch samples, adds the result to framesFound and fills any shortfall with
 * silence. Errors met while decoding are kept in the damaged flag.
 */
#include "SequentialReaders.h"

#include <FLAC/stream_decoder.h>

#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace kr7host
{
namespace
{
// Being the largest value, it keeps clearSamplesBeyondAvailableLength from cutting a request short
// when the header gives no length.
constexpr auto unknownLength = std::numeric_limits<juce::int64>::max();

// Packs the first letter into the lowest byte, to match readInt, which reads little-endian: "RIFF"
// becomes 0x46464952. The cast to uint8 keeps a negative char from spreading its sign into the
// other bytes.
constexpr int chunkName (const char* name) noexcept
{
    return (int) ((juce::uint32) (juce::uint8) name[0] | ((juce::uint32) (juce::uint8) name[1] << 8)
                  | ((juce::uint32) (juce::uint8) name[2] << 16) | ((juce::uint32) (juce::uint8) name[3] << 24));
}

//==============================================================================
/** A WAV stream read in one pass: the header up to the data chunk, then the
    samples in order. The samples come out exactly as JUCE's WAV reader gives
    them (the same sample converters), so a file renders the same bits either way.
*/
class WavReader final : public SequentialReader
{
public:
    explicit WavReader (juce::InputStream* source)
        : SequentialReader (source, "WAV file")
    {
        // The buffer can be sized only after readHeader, which works out both factors. On failure
        // the rate is put back to zero, because a format chunk may already have set it.
        if (readHeader())
            bytes.malloc ((size_t) (framesPerRead * bytesPerFrame));
        else
            sampleRate = 0.0;
    }

private:
    int readNextFrames (int* const* destChannels, int numDestChannels, int offset, int numFrames) override
    {
        int done = 0;

        while (done < numFrames)
        {
            const auto framesWanted = juce::jmin (numFrames - done, framesPerRead);
            // The division drops an incomplete frame at the end: with 4 bytes per frame, 10 bytes
            // give 2 frames.
            const auto framesGot = input->read (bytes.get(), framesWanted * bytesPerFrame) / bytesPerFrame;

            convert (destChannels, numDestChannels, offset + done, framesGot);
            done += framesGot;

            // A short read is taken as the end of the stream, so the stream has to fill the
            // request for as long as it has bytes.
            if (framesGot < framesWanted)
                break;
        }

        return done;
    }

    /** Reads up to the start of the samples; false for anything but PCM or float samples. */
    bool readHeader()
    {
        const auto kind = input->readInt();
        const auto isRF64 = kind == chunkName ("RF64");

        if (kind != chunkName ("RIFF") && ! isRF64)
            return false;

        input->readInt(); // the RIFF size, which a pipe's writer may not have known

        if (input->readInt() != chunkName ("WAVE"))
            return false;

        juce::uint64 rf64DataSize = 0;

        while (! input->isExhausted())
        {
            const auto type = input->readInt();
            const auto size = (juce::uint32) input->readInt();
            // Chunks are padded to an even length, so a size of 5 skips 6 bytes. The sum is made
            // in 64 bits, where a size of 0xffffffff cannot overflow.
            auto toSkip = (juce::int64) size + (size & 1);

            // Parsing stops here, with the stream at the first sample, so the format chunk, and
            // ds64 in an RF64 file, must come earlier. In RF64 a 32-bit size of 0xffffffff means
            // that the real size is the one from ds64.
            if (type == chunkName ("data"))
                return startData (isRF64 && size == 0xffffffff ? rf64DataSize : size, isRF64);

            // The two 64-bit values read here take 16 bytes, and the skip below covers the
            // remainder: 12 more for a chunk of 28.
            if (type == chunkName ("ds64") && size >= 16)
            {
                input->readInt64(); // the RF64 size
                rf64DataSize = (juce::uint64) input->readInt64();
                toSkip -= 16;
            }
            else if (type == chunkName ("fmt "))
            {
                if (! readFormat (size))
                    return false;

                // readFormat has already consumed the whole chunk and its padding byte.
                toSkip = 0;
            }

            input->skipNextBytes (toSkip);
        }

        return false;
    }

    /** Reads a "fmt " chunk of the given size, leaving the stream after it. */
    bool readFormat (juce::uint32 size)
    {
        if (size < 16)
            return false;

        // Without the cast to uint16, 0xfffe would be sign-extended to a negative number and the
        // comparison below would fail.
        const auto format = (juce::uint16) input->readShort();
        numChannels = (unsigned int) (juce::uint16) input->readShort();
        sampleRate = (double) (juce::uint32) input->readInt();
        input->skipNextBytes (6); // bytes per second and per frame follow from the rest
        bitsPerSample = (unsigned int) (juce::uint16) input->readShort();
        // Counts the bytes of the chunk consumed so far, 2 + 2 + 4 + 6 + 2, so that the rest can
        // be skipped at the end. The extension brings it to 40.
        auto read = 16u;
        auto subFormat = format;

        if (format == 0xfffe) // WAVE_FORMAT_EXTENSIBLE: the real format is in the extension
        {
            if (size < 40)
                return false;

            input->skipNextBytes (8); // extension size, valid bits, channel mask
            const auto guidStart = (juce::uint32) input->readInt();
            // A value that does not fit 16 bits becomes 0, which is neither of the formats
            // accepted below.
            subFormat = guidStart <= 0xffff ? (juce::uint16) guidStart : 0;

            const juce::uint8 guidTail[] { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
            // Zeroed first, so that a read cut short fails the comparison: the last expected byte
            // is not zero.
            juce::uint8 tail[sizeof (guidTail)] {};
            input->read (tail, (int) sizeof (tail));
            read = 40;

            if (std::memcmp (tail, guidTail, sizeof (tail)) != 0)
                return false;
        }

        // Skips what is left and the padding byte: a chunk of 18 leaves 2 bytes, one of 17 leaves
        // 1 and its padding.
        input->skipNextBytes ((juce::int64) (size - read) + (size & 1));

        usesFloatingPointData = subFormat == 3;
        bytesPerFrame = (int) (numChannels * bitsPerSample / 8);

        const auto isPcm = subFormat == 1 && (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32);
        const auto isFloat = usesFloatingPointData && bitsPerSample == 32;
        // convert relies on this list: after 8, 16 and 24 bits, its default case can take the
        // samples to be 32 bits wide. Float samples of another width are refused.
        return (isPcm || isFloat) && numChannels > 0 && sampleRate > 0.0;
    }

    bool startData (juce::uint64 dataSize, bool isRF64)
    {
        if (bytesPerFrame <= 0)
            return false; // no format before the data

        // What a writer puts in the header when it cannot know the length: the
        // largest size (RF64 and most tools) or SoX's placeholder for a pipe.
        const auto lengthOpen = isRF64 ? dataSize == std::numeric_limits<juce::uint64>::max()
                                       : dataSize == 0xffffffff || dataSize == 0x7ffff000;

        // A known length lets readSamples stop before chunks that follow the audio; with an open
        // one, everything up to the end of the stream is read as samples.
        lengthKnown = ! lengthOpen;
        lengthInSamples = lengthKnown ? (juce::int64) (dataSize / (juce::uint64) bytesPerFrame) : unknownLength;
        // Whole frames in 64 KiB: 6-byte frames give 10922, or 65532 bytes. The lower limit of 1
        // covers a frame larger than that, so the read loop still moves on.
        framesPerRead = juce::jmax (1, 65536 / bytesPerFrame);
        return true;
    }

    // Integer samples come out left-aligned in 32 bits. Float samples keep their float bits in the
    // int buffers, which usesFloatingPointData tells the caller.
    void convert (int* const* dest, int numDest, int destOffset, int numFrames) const noexcept
    {
        using namespace juce;
        const void* source = bytes.get();
        const auto channels = (int) numChannels;

        switch (bitsPerSample)
        {
            case 8:
                ReadHelper<AudioData::Int32, AudioData::UInt8, AudioData::LittleEndian>::read (dest, destOffset, numDest, source, channels, numFrames);
                break;
            case 16:
                ReadHelper<AudioData::Int32, AudioData::Int16, AudioData::LittleEndian>::read (dest, destOffset, numDest, source, channels, numFrames);
                break;
            case 24:
                ReadHelper<AudioData::Int32, AudioData::Int24, AudioData::LittleEndian>::read (dest, destOffset, numDest, source, channels, numFrames);
                break;
            default:
                if (usesFloatingPointData)
                    ReadHelper<AudioData::Float32, AudioData::Float32, AudioData::LittleEndian>::read (dest, destOffset, numDest, source, channels, numFrames);
                else
                    ReadHelper<AudioData::Int32, AudioData::Int32, AudioData::LittleEndian>::read (dest, destOffset, numDest, source, channels, numFrames);
                break;
        }
    }

    int bytesPerFrame = 0, framesPerRead = 0;
    juce::HeapBlock<char> bytes;
};

//==============================================================================
/** Passes a stream's bytes through, counting them. */
class CountingStream final : public juce::InputStream
{
public:
    explicit CountingStream (std::unique_ptr<juce::InputStream> sourceToUse)
        : source (std::move (sourceToUse))
    {
    }

    // Resets the count as it returns it, so a call covers the bytes read since the previous one.
    juce::int64 takeCount() noexcept { return std::exchange (count, 0); }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const auto got = source->read (destBuffer, maxBytesToRead);
        count += got;
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    juce::int64 count = 0;
};

/** JUCE's AIFF reader, watched: it reads nothing but samples once its header is
    read, so the bytes it gets say how many frames were there.
*/
class AiffReader final : public SequentialReader
{
public:
    // The base gets no stream, because the watched reader owns it. The format name is read before
    // the move, since the base is initialised ahead of the members.
    AiffReader (std::unique_ptr<juce::AudioFormatReader> readerToWatch, CountingStream& itsStream)
        : SequentialReader (nullptr, readerToWatch->getFormatName())
        , reader (std::move (readerToWatch))
        , stream (itsStream)
    {
        sampleRate = reader->sampleRate;
        bitsPerSample = reader->bitsPerSample;
        lengthInSamples = reader->lengthInSamples;
        numChannels = reader->numChannels;
        usesFloatingPointData = reader->usesFloatingPointData;
        // Throws away the bytes read for the header, which would otherwise count as frames in the
        // first read.
        stream.takeCount();
    }

private:
    int readNextFrames (int* const* destChannels, int numDestChannels, int offset, int numFrames) override
    {
        if (! reader->readSamples (destChannels, numDestChannels, offset, getFramesFound(), numFrames))
            damaged = true;

        const auto bytesPerFrame = (juce::int64) (numChannels * bitsPerSample / 8);
        // With 4 bytes per frame, a request for 512 frames that took 1200 bytes from the stream
        // found 300.
        return (int) juce::jmin ((juce::int64) numFrames, stream.takeCount() / bytesPerFrame);
    }

    std::unique_ptr<juce::AudioFormatReader> reader;
    CountingStream& stream; // owned by the reader
};

//==============================================================================
/** A FLAC stream decoded frame by frame with libFLAC, which, unlike JUCE's FLAC
    reader, reports a stream that ends early or fails its checks. Samples come
    out as JUCE's reader gives them: left-aligned in 32 bits.
*/
class FlacReader final : public SequentialReader
{
public:
    explicit FlacReader (juce::InputStream* source)
        : SequentialReader (source, "FLAC file")
        , decoder (FLAC__stream_decoder_new())
    {
        // The three null callbacks are seek, tell and length, which decoding from front to back
        // does without. Processing the metadata calls takeStreamInfo, which fills in the format
        // before the constructor ends.
        const auto started = decoder != nullptr
                             && FLAC__stream_decoder_init_stream (decoder, readBytes, nullptr, nullptr, nullptr, isAtEnd,
                                                                  takeFrame, takeStreamInfo, noteError, this)
                                    == FLAC__STREAM_DECODER_INIT_STATUS_OK
                             && FLAC__stream_decoder_process_until_end_of_metadata (decoder);

        // numChannels is still 0 if no stream info arrived.
        if (! started || damaged || numChannels == 0)
            sampleRate = 0.0;
    }

    ~FlacReader() override
    {
        // Runs before the base class is destroyed, so the stream that the decoder's callbacks use
        // still exists.
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
    }

private:
    int readNextFrames (int* const* destChannels, int numDestChannels, int offset, int numFrames) override
    {
        int done = 0;

        // Frames and requests need not line up: a decoded frame of 4096 serves eight requests of
        // 512, and a larger request decodes several. The next frame is decoded once the last is
        // used up.
        while (done < numFrames && (decodedFrames > usedFrames || decodeNextFrame()))
        {
            const auto frames = juce::jmin (numFrames - done, decodedFrames - usedFrames);

            for (int ch = 0; ch < numDestChannels; ++ch)
                if (destChannels[ch] != nullptr)
                    std::copy_n (decoded.data() + (size_t) (ch * maximumBlockSize + usedFrames), frames, destChannels[ch] + offset + done);

            usedFrames += frames;
            done += frames;
        }

        return done;
    }

    /** False at the end of the stream or on damage. */
    bool decodeNextFrame()
    {
        decodedFrames = usedFrames = 0;

        // One step of the decoder may pass without delivering audio, so it repeats until takeFrame
        // sets decodedFrames, an error is noted or the stream ends.
        while (decodedFrames == 0 && ! damaged)
            if (! FLAC__stream_decoder_process_single (decoder)
                || FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM)
                break;

        // A frame that fails where the stream ends is a file cut short, not damage.
        if (damaged && input->isExhausted())
            damaged = false;

        return decodedFrames > 0 && ! damaged;
    }

    // numBytes brings in the room in the buffer and takes back the number of bytes read; zero is
    // reported as the end of the stream.
    static FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* numBytes, void* reader)
    {
        *numBytes = (size_t) static_cast<FlacReader*> (reader)->input->read (buffer, (int) *numBytes);
        return *numBytes > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__bool isAtEnd (const FLAC__StreamDecoder*, void* reader)
    {
        return static_cast<FlacReader*> (reader)->input->isExhausted();
    }

    static void takeStreamInfo (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
    {
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;

        auto& reader = *static_cast<FlacReader*> (client);
        const auto& info = metadata->data.stream_info;
        reader.sampleRate = info.sample_rate;
        reader.bitsPerSample = info.bits_per_sample;
        reader.numChannels = info.channels;
        reader.lengthKnown = info.total_samples > 0; // 0: the encoder did not know it
        reader.lengthInSamples = reader.lengthKnown ? (juce::int64) info.total_samples : unknownLength;
        reader.maximumBlockSize = (int) info.max_blocksize;
        // Room for the largest block the stream announces: 2 channels of 4096 take 8192 ints.
        // takeFrame writes into this without resizing it.
        reader.decoded.resize ((size_t) info.channels * info.max_blocksize);
    }

    static FLAC__StreamDecoderWriteStatus takeFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                     const FLAC__int32* const channels[], void* client)
    {
        auto& reader = *static_cast<FlacReader*> (client);
        const auto& header = frame->header;

        // The buffer was sized from the stream info, so a longer block would run into the next
        // channel or past the end. A change of channel count or bit depth would no longer match
        // the format already given to the caller.
        if ((int) header.blocksize > reader.maximumBlockSize || header.channels != reader.numChannels
            || header.bits_per_sample != reader.bitsPerSample)
        {
            reader.damaged = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        // Left-aligned in 32 bits, as JUCE's FLAC reader delivers them (shifted
        // unsigned: the same bits, without shifting a negative value).
        const auto shift = 32 - reader.bitsPerSample;

        for (unsigned int ch = 0; ch < header.channels; ++ch)
        {
            auto* dest = reader.decoded.data() + (size_t) ch * (size_t) reader.maximumBlockSize;

            // With 16 bits the shift is 16: a sample of 1 becomes 65536, and -1 becomes
            // 0xffff0000.
            for (unsigned int i = 0; i < header.blocksize; ++i)
                dest[i] = (int) ((juce::uint32) channels[ch][i] << shift);
        }

        // Marks the frame as ready, which ends the loop in decodeNextFrame.
        reader.decodedFrames = (int) header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // Just sets the flag, since this callback has no return value to stop the decoder with; the
    // constructor and decodeNextFrame check it afterwards.
    static void noteError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* reader)
    {
        static_cast<FlacReader*> (reader)->damaged = true;
    }

    FLAC__StreamDecoder* decoder;
    std::vector<int> decoded; // the last frame's samples, one run of maximumBlockSize per channel
    // Frames from usedFrames up to decodedFrames are still to be handed out; both start at 0, so
    // the first read decodes a frame.
    int maximumBlockSize = 0, decodedFrames = 0, usedFrames = 0;
};

//==============================================================================
template <typename Reader>
std::unique_ptr<SequentialReader> validOrNull (std::unique_ptr<Reader> reader)
{
    // A refused reader is destroyed here, together with its stream.
    if (reader->sampleRate <= 0.0 || reader->numChannels == 0)
        return {};

    return reader;
}
} // namespace

//==============================================================================
bool SequentialReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                    juce::int64 startSampleInFile, int numSamples)
{
    // May lower numSamples, which it takes by reference: with a length of 1000, a request for 512
    // from 900 is zeroed and cut to 100. At or past the end nothing is left, and the check below
    // returns.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples, lengthInSamples);

    if (startSampleInFile != framesFound)
    {
        jassertfalse; // front to back only
        return false;
    }

    if (numSamples <= 0)
        return true;

    const auto found = readNextFrames (destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
    // Adds the frames found, not those asked for, so after a short read the next start expected is
    // where the audio stopped.
    framesFound += found;

    // The buffers hold 32-bit values, and all bits zero is silence for int and float samples
    // alike. A null entry is a channel the caller does not want.
    for (int ch = 0; ch < numDestChannels; ++ch)
        if (destChannels[ch] != nullptr)
            juce::zeromem (destChannels[ch] + startOffsetInDestBuffer + found, (size_t) (numSamples - found) * sizeof (int));

    return true;
}

//==============================================================================
std::unique_ptr<SequentialReader> createWavReader (std::unique_ptr<juce::InputStream> stream)
{
    // The reader takes over the stream and deletes it. Nothing is rewound on this path, so a
    // stream that cannot seek will do.
    return validOrNull (std::make_unique<WavReader> (stream.release()));
}

std::unique_ptr<SequentialReader> createSequentialReader (std::unique_ptr<juce::InputStream> stream)
{
    char magic[4] {};
    const auto start = stream->getPosition();
    stream->read (magic, 4);

    // The readers parse from the first byte, so the stream must go back after this look; one that
    // cannot is refused.
    if (! stream->setPosition (start))
        return {};

    const auto startsWith = [&magic] (const char* name) { return std::memcmp (magic, name, 4) == 0; };

    if (startsWith ("RIFF") || startsWith ("RF64"))
        return createWavReader (std::move (stream));

    // FLAC may follow an ID3 tag, which libFLAC skips.
    if (startsWith ("fLaC") || std::memcmp (magic, "ID3", 3) == 0)
        return validOrNull (std::make_unique<FlacReader> (stream.release()));

    if (startsWith ("FORM"))
    {
        auto counting = std::make_unique<CountingStream> (std::move (stream));
        // Taken before release, while the pointer is still at hand. JUCE's reader then owns the
        // stream; the argument true has it deleted if no reader can be made, so watched is used
        // only when aiff is not null.
        auto& watched = *counting;
        std::unique_ptr<juce::AudioFormatReader> aiff (juce::AiffAudioFormat().createReaderFor (counting.release(), true));

        if (aiff != nullptr)
            return validOrNull (std::make_unique<AiffReader> (std::move (aiff), watched));
    }

    return {};
}

} // namespace kr7host
