#pragma once

#include "AudioEncoding.h"
#include "AudioStreams.h"
#include "OutputFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kr7audiofiles
{
class DescriptorOutputStream;
class WriterStream;

//==============================================================================
/** A WAV, FLAC or AIFF file written a stretch at a time, either to standard
    output or to an OutputFile, which replaces a file only on commit(): until
    then an existing file stays as it was, and without commit() nothing is left
    behind. Integer samples are quantised as the encoding says (see Quantiser).
*/
class AudioFileOutput final : public AudioOutput
{
public:
    AudioFileOutput();
    ~AudioFileOutput() override;

    /** Starts the file. lengthInFrames goes into a WAV's header; -1 when it is
        not known yet, which a file's header corrects on commit() and a pipe's
        leaves open, as streaming tools do. FLAC and AIFF complete their headers
        on commit() where the output can seek back; into a pipe, they too leave
        the length open. A file being written is listed in unfinishedFiles, if given.
    */
    juce::Result open (const AudioPath& path, int numChannels, double sampleRate, juce::int64 lengthInFrames,
                       const AudioEncoding& encoding = {}, UnfinishedFiles* unfinishedFiles = nullptr);

    juce::Result write (const juce::AudioBuffer<float>& buffer, int numFrames) override;

    /** Completes the file and puts it in place. */
    juce::Result commit();

    juce::int64 getFramesWritten() const noexcept { return framesWritten; }
    juce::int64 getSamplesClipped() const noexcept { return quantiser != nullptr ? quantiser->getSamplesClipped() : 0; }

private:
    bool writeQuantised (const juce::AudioBuffer<float>& buffer, int numFrames);
    juce::Result failure() const;

    std::unique_ptr<OutputFile> file; // or, for none,
    std::unique_ptr<DescriptorOutputStream> standardOutput;
    DescriptorOutputStream* destination = nullptr; // the file's stream or standardOutput
    std::unique_ptr<juce::AudioFormatWriter> writer; // destroyed before the stream it writes into
    WriterStream* writerStream = nullptr; // the writer's
    std::unique_ptr<Quantiser> quantiser; // for integer samples
    juce::HeapBlock<int> quantised;
    juce::HeapBlock<int*> quantisedChannels;
    int quantisedCapacity = 0;
    juce::String name;
    juce::int64 framesWritten = 0;

    JUCE_DECLARE_NON_COPYABLE (AudioFileOutput)
};

/** Writes a 32-bit float WAV file with the buffer's channels and the given rate. */
juce::Result writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate,
                           UnfinishedFiles* unfinishedFiles = nullptr);

} // namespace kr7audiofiles
