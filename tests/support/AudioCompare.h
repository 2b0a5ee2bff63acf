#pragma once

#include "SameBits.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// Audio compared bit for bit, and the parts of it a comparison looks at.
namespace kr7test
{
/** Same shape and the same bits in every sample. */
inline bool sameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (! sameBits (a.getReadPointer (ch), b.getReadPointer (ch), a.getNumSamples()))
            return false;

    return true;
}

/** Part of a recording or a render, copied out. */
inline juce::AudioBuffer<float> excerpt (const juce::AudioBuffer<float>& audio, int start, int length)
{
    juce::AudioBuffer<float> result (audio.getNumChannels(), length);

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        result.copyFrom (ch, 0, audio, ch, start, length);

    return result;
}

/** The first frame with sound on any channel, or -1. */
inline int firstSoundingFrame (const juce::AudioBuffer<float>& audio, int numFrames)
{
    for (int i = 0; i < numFrames; ++i)
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            if (std::abs (audio.getSample (ch, i)) > 0.0f)
                return i;

    return -1;
}

} // namespace kr7test
