#pragma once

#include "AudioEncoding.h"
#include "AudioStreams.h"
#include "OutputFile.h"

#include <memory>

struct sf_private_tag;

namespace kr7audiofiles
{
class SoundFileSink;

//==============================================================================
/** An audio file written a stretch at a time through libsndfile, either to
    standard output or to an OutputFile, which replaces a file only on commit():
    until then an existing file stays as it was, and without commit() nothing is
    left behind. Integer samples are quantised as the encoding says (see Quantiser).
*/
class AudioFileOutput final : public AudioOutput
{
public:
    AudioFileOutput();
    ~AudioFileOutput() override;

    /** Starts the file. lengthInFrames goes into the header written into a pipe;
        -1 when it is not known yet, which leaves a pipe's length open, as
        streaming tools do. A file's header gets the length on commit(). A file
        being written is listed in unfinishedFiles, if given.
    */
    juce::Result open (const AudioPath& path, int numChannels, double sampleRate, juce::int64 lengthInFrames,
                       const AudioEncoding& encoding = {}, UnfinishedFiles* unfinishedFiles = nullptr);

    juce::Result write (const juce::AudioBuffer<float>& buffer, int numFrames) override;

    /** Completes the file and puts it in place. */
    juce::Result commit();

    juce::int64 getFramesWritten() const noexcept { return framesWritten; }
    juce::int64 getSamplesClipped() const noexcept { return quantiser != nullptr ? quantiser->getSamplesClipped() : 0; }

private:
    juce::Result startHeader (const AudioEncoding& encoding, int numChannels, juce::int64 lengthInFrames);
    bool sendHeader();
    bool writeFloats (const juce::AudioBuffer<float>& buffer, int numFrames);
    bool writeQuantised (const juce::AudioBuffer<float>& buffer, int numFrames);
    juce::Result failure() const;

    std::unique_ptr<OutputFile> file; // or, for none,
    std::unique_ptr<DescriptorOutputStream> standardOutput;
    DescriptorOutputStream* destination = nullptr; // the file's stream or standardOutput
    std::unique_ptr<SoundFileSink> sink;
    sf_private_tag* soundFile = nullptr; // closed before the sink it writes into goes
    std::unique_ptr<Quantiser> quantiser; // for integer samples
    juce::HeapBlock<int> quantised, interleavedIntegers; // a stretch; a piece for libsndfile
    juce::HeapBlock<int*> quantisedChannels;
    juce::HeapBlock<float> interleavedFloats; // a piece for libsndfile
    int capacity = 0; // of quantised, in frames
    juce::String name;
    juce::int64 framesWritten = 0;
    bool headerPending = false; // a pipe's, until the first samples are written
    bool isWav = false;
    juce::int64 expectedDataSize = 0, expectedFrames = 0; // what a pipe's header says

    JUCE_DECLARE_NON_COPYABLE (AudioFileOutput)
};

/** Writes a 32-bit float WAV file with the buffer's channels and the given rate. */
juce::Result writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate,
                           UnfinishedFiles* unfinishedFiles = nullptr);

} // namespace kr7audiofiles
