#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace kr7host
{
//==============================================================================
struct AudioFileContents
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

/** Reads a whole WAV, AIFF or FLAC file as floats. */
juce::Result readAudioFile (const juce::File& file, AudioFileContents& contents);

/** Writes a 32-bit float WAV file with the buffer's channels and the given rate. */
juce::Result writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate);

/** Writes the bytes as the file's whole contents. */
juce::Result writeBinaryFile (const juce::File& file, const juce::MemoryBlock& bytes);

/** Reads a file's whole contents. */
juce::Result readBinaryFile (const juce::File& file, juce::MemoryBlock& bytes);

/** Fails with a reason when the file could not be written where it is: its folder
    is missing or read-only, or the path names a folder. Lets a command refuse
    before hours of work rather than after.
*/
juce::Result checkWritable (const juce::File& file);

} // namespace kr7host
