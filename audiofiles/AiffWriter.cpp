/*
 * Makes JUCE's own AIFF writer on the given stream, without metadata.
 */
#include "AudioWriters.h"

namespace kr7audiofiles
{
std::unique_ptr<juce::AudioFormatWriter> createAiffWriter (juce::OutputStream* stream, double sampleRate, int numChannels, int bitsPerSample,
                                                           juce::int64)
{
    // Null when JUCE refuses the bit depth: the stream stays the caller's then, else the writer
    // deletes it.
    return std::unique_ptr<juce::AudioFormatWriter> (juce::AiffAudioFormat().createWriterFor (stream, sampleRate, (unsigned int) numChannels, bitsPerSample, {}, 0));
}

} // namespace kr7audiofiles
