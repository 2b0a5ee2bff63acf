// FLAC decoded frame by frame with libFLAC.

#include "SequentialReaders.h"

#include <FLAC/stream_decoder.h>

#include <vector>

namespace kr7audiofiles
{
namespace
{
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
        const auto started = decoder != nullptr
                             && FLAC__stream_decoder_init_stream (decoder, readBytes, nullptr, nullptr, nullptr, isAtEnd,
                                                                  takeFrame, takeStreamInfo, noteError, this)
                                    == FLAC__STREAM_DECODER_INIT_STATUS_OK
                             && FLAC__stream_decoder_process_until_end_of_metadata (decoder);

        if (! started || damaged)
            refuseHeader();

        checkHeader();
    }

    ~FlacReader() override
    {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
    }

private:
    int readNextFrames (int* const* destChannels, int numDestChannels, int offset, int numFrames) override
    {
        int done = 0;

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

        decodeUntilAFrame (stopAtDamage);

        // A frame that fails where the stream ends is a file cut short, not damage.
        if (damaged && decodedFrames == 0 && nothingFollows())
            damaged = false;

        return decodedFrames > 0 && ! damaged;
    }

    enum Damage
    {
        stopAtDamage,
        decodeBeyondDamage
    };

    /** Decodes until a frame comes or the stream ends (or, with stopAtDamage, any damage shows). */
    void decodeUntilAFrame (Damage damage)
    {
        // Once at the end or stopped (a frame refused below aborts it), the
        // decoder stays so, though it goes on reporting success.
        while (decodedFrames == 0 && ! (damage == stopAtDamage && damaged) && FLAC__stream_decoder_get_state (decoder) <= FLAC__STREAM_DECODER_READ_FRAME)
            if (! FLAC__stream_decoder_process_single (decoder))
                break;
    }

    /** True when no frame follows a failed one before the stream ends. libFLAC
        reads well ahead of what it decodes, so the input's own end tells
        nothing: a small file is read whole before its first frame. What the
        decoder still holds is decoded and dropped to find out.
    */
    bool nothingFollows()
    {
        decodeUntilAFrame (decodeBeyondDamage);
        const auto frameFollows = decodedFrames > 0;
        decodedFrames = 0;
        return ! frameFollows && FLAC__stream_decoder_get_state (decoder) == FLAC__STREAM_DECODER_END_OF_STREAM;
    }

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
        reader.decoded.resize ((size_t) info.channels * info.max_blocksize);
    }

    static FLAC__StreamDecoderWriteStatus takeFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                     const FLAC__int32* const channels[], void* client)
    {
        auto& reader = *static_cast<FlacReader*> (client);
        const auto& header = frame->header;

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

            for (unsigned int i = 0; i < header.blocksize; ++i)
                dest[i] = (int) ((juce::uint32) channels[ch][i] << shift);
        }

        reader.decodedFrames = (int) header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void noteError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* reader)
    {
        static_cast<FlacReader*> (reader)->damaged = true;
    }

    FLAC__StreamDecoder* decoder;
    std::vector<int> decoded; // the last frame's samples, one run of maximumBlockSize per channel
    int maximumBlockSize = 0, decodedFrames = 0, usedFrames = 0;
};
} // namespace

std::unique_ptr<SequentialReader> createFlacReader (std::unique_ptr<juce::InputStream> stream)
{
    return std::make_unique<FlacReader> (stream.release());
}

} // namespace kr7audiofiles
