#pragma once

#include "AudioStreams.h"

#include <juce_core/juce_core.h>

#include <memory>

struct sf_private_tag;
struct SF_INFO;

namespace kr7audiofiles
{
class SoundFileSource;

//==============================================================================
/** An audio file of any format libsndfile reads (WAV, RF64, W64, AIFF, CAF,
    FLAC, Ogg Vorbis, Ogg Opus, MP3), or a WAV stream on standard input, read a
    stretch at a time. Audio that ends before its header says, or cannot be
    decoded, fails getStatus() instead of reading as silence.
*/
class AudioFileInput final : public AudioInput
{
public:
    AudioFileInput();
    ~AudioFileInput() override;

    /** Opens the file (or standard input) and reads its header. */
    juce::Result open (const AudioPath& path);

    /** Reads from the stream, named as given in messages. */
    juce::Result open (std::unique_ptr<juce::InputStream> stream, const juce::String& nameToUse);

    /** The file's full path, or "standard input". */
    const juce::String& getName() const noexcept { return name; }

    int getNumChannels() const override;
    double getSampleRate() const override;
    juce::int64 getLengthInFrames() const override;
    int read (juce::AudioBuffer<float>& buffer, int start, int numFrames) override;
    juce::Result getStatus() const override { return status; }

private:
    juce::Result open (std::unique_ptr<SoundFileSource> sourceToRead, const juce::String& nameToUse);
    /** The length the file or stream has, and whether it is known to end
        before its audio does, from what libsndfile found in its header.
    */
    juce::Result findLength (SF_INFO info, bool headerGivesSize);
    juce::Result checkReadable();
    juce::Result checkEnd() const;

    std::unique_ptr<SoundFileSource> source;
    sf_private_tag* file = nullptr;
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 length = -1; // -1: to the end of the stream
    juce::int64 position = 0;
    bool ended = false;
    bool endMissing = false; // the stream is known to end before its audio does
    bool lengthFromLastPage = false; // an Ogg stream's, which says the file is whole
    bool padsWhatIsMissing = false; // libsndfile decodes missing blocks as silence
    bool cutShort = false; // the file holds fewer frames than its header gives
    juce::int64 framesThere = 0; // when cut short
    bool readsIntegers = false; // from libsndfile, as floats cost it a pass more

    juce::HeapBlock<float> interleaved; // one decoder's read
    juce::HeapBlock<int> interleavedIntegers; // or that of integers
    juce::String name;
    juce::Result status = juce::Result::ok();

    JUCE_DECLARE_NON_COPYABLE (AudioFileInput)
};

//==============================================================================
struct AudioFileContents
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

/** Reads a whole audio file, of any format AudioFileInput reads, as floats. */
juce::Result readAudioFile (const juce::File& file, AudioFileContents& contents);

/** The formats AudioFileInput reads, for messages, --help, the manual and the
    README: "WAV, RF64, ... or MP3".
*/
juce::String describeFormatsRead();

} // namespace kr7audiofiles
