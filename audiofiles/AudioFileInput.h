#pragma once

#include "AudioStreams.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace kr7audiofiles
{
class SequentialReader;

//==============================================================================
/** A WAV, RF64, AIFF, FLAC, Ogg Vorbis or MP3 file, or a WAV stream on
    standard input, read a stretch at a time. Audio that ends before its header says, or cannot be decoded,
    fails getStatus() instead of reading as silence.
*/
class AudioFileInput final : public AudioInput
{
public:
    AudioFileInput();
    ~AudioFileInput() override;

    /** Opens the file (or standard input) and reads its header. */
    juce::Result open (const AudioPath& path);

    /** Reads from a reader whose header has been read, named as given in messages. */
    juce::Result open (std::unique_ptr<SequentialReader> readerToUse, const juce::String& nameToUse);

    /** The file's full path, or "standard input". */
    const juce::String& getName() const noexcept { return name; }

    int getNumChannels() const override;
    double getSampleRate() const override;
    juce::int64 getLengthInFrames() const override;
    int read (juce::AudioBuffer<float>& buffer, int start, int numFrames) override;
    juce::Result getStatus() const override { return status; }

private:
    std::unique_ptr<SequentialReader> reader;
    juce::String name;
    juce::int64 position = 0;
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

} // namespace kr7audiofiles
