#include "AudioFiles.h"

#include <limits>

namespace kr7host
{
namespace
{
/** Writes through a hidden temporary file beside the target and renames it
    over the target only when every byte is out, so the target is never left
    half-written: it holds either its old contents or the new ones.
*/
template <typename WriteFunction>
juce::Result writeAtomically (const juce::File& file, WriteFunction&& write)
{
    if (auto checked = checkWritable (file); checked.failed())
        return checked;

    const juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    if (! write (temporary.getFile()) || ! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("could not write " + file.getFullPathName());

    return juce::Result::ok();
}
} // namespace

//==============================================================================
juce::Result readAudioFile (const juce::File& file, AudioFileContents& contents)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("no such file: " + file.getFullPathName());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return juce::Result::fail ("cannot read " + file.getFullPathName() + " as audio (WAV, AIFF or FLAC)");

    if (reader->lengthInSamples > std::numeric_limits<int>::max())
        return juce::Result::fail (file.getFullPathName() + " is too long");

    const auto numChannels = (int) reader->numChannels;
    const auto numSamples = (int) reader->lengthInSamples;

    contents.samples.setSize (numChannels, numSamples);
    contents.sampleRate = reader->sampleRate;

    if (! reader->read (&contents.samples, 0, numSamples, 0, true, true))
        return juce::Result::fail ("cannot read the audio in " + file.getFullPathName());

    return juce::Result::ok();
}

juce::Result writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    return writeAtomically (file, [&] (const juce::File& temporary)
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary);

        if (stream->failedToOpen())
            return false;

        constexpr int floatBits = 32; // JUCE's WAV writer stores 32-bit samples as IEEE floats

        const std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), floatBits, {}, 0));

        if (writer == nullptr)
            return false;

        auto& output = *stream.release(); // the writer owns it now
        const auto written = writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()) && writer->flush();
        output.flush();
        return written && output.getStatus().wasOk();
    });
}

juce::Result writeBinaryFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    return writeAtomically (file, [&] (const juce::File& temporary)
    {
        juce::FileOutputStream output (temporary);

        if (output.failedToOpen())
            return false;

        output.write (bytes.getData(), bytes.getSize());
        output.flush();
        return output.getStatus().wasOk();
    });
}

juce::Result readBinaryFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("no such file: " + file.getFullPathName());

    if (! file.loadFileAsData (bytes))
        return juce::Result::fail ("cannot read " + file.getFullPathName());

    return juce::Result::ok();
}

juce::Result checkWritable (const juce::File& file)
{
    const auto folder = file.getParentDirectory();

    if (file.isDirectory())
        return juce::Result::fail (file.getFullPathName() + " is a folder");

    if (! folder.isDirectory())
        return juce::Result::fail ("cannot write " + file.getFullPathName() + ": no folder " + folder.getFullPathName());

    if (! folder.hasWriteAccess())
        return juce::Result::fail ("cannot write " + file.getFullPathName() + ": its folder is read-only");

    return juce::Result::ok();
}

} // namespace kr7host
