#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace kr7audiofiles
{
//==============================================================================
/** The writers of the formats kr7-host writes, one format a file. Each takes
    samples as JUCE's writers do (floats, or integers left-justified in 32 bits)
    and, once made, owns the stream it writes into; when none can be made, the
    stream is still the caller's.

    The WAV writer streams: its header goes out with the first samples, giving
    lengthInFrames (-1: left open), and is corrected at the end where the stream
    can seek. FLAC's and AIFF's are JUCE's own, which ask nothing of the length.
*/
std::unique_ptr<juce::AudioFormatWriter> createWavWriter (juce::OutputStream* stream, double sampleRate, int numChannels, int bitsPerSample,
                                                          juce::int64 lengthInFrames);
std::unique_ptr<juce::AudioFormatWriter> createFlacWriter (juce::OutputStream* stream, double sampleRate, int numChannels, int bitsPerSample,
                                                           juce::int64 lengthInFrames);
std::unique_ptr<juce::AudioFormatWriter> createAiffWriter (juce::OutputStream* stream, double sampleRate, int numChannels, int bitsPerSample,
                                                           juce::int64 lengthInFrames);

} // namespace kr7audiofiles
