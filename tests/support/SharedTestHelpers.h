#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <vector>

// What test programs on either JUCE build (the plug-in's or the hosting
// library's) share: they need nothing but juce_core.
namespace kr7test
{
/** How long a test waits for what normally takes a moment. It matters only when
    that never comes, so it allows for a busy machine and for sanitizer builds,
    where everything runs many times slower.
*/
constexpr int patienceMilliseconds = 60000;

/** A few seconds of deterministic, broadband test signal. */
inline std::vector<float> noise (int numSamples, juce::int64 seed, float level = 0.5f)
{
    juce::Random random (seed);
    std::vector<float> samples ((size_t) numSamples);

    for (auto& s : samples)
        s = (random.nextFloat() * 2.0f - 1.0f) * level;

    return samples;
}

/** Bitwise equality, so that -0.0 and 0.0 differ and NaNs compare. */
inline bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

inline bool sameBits (const float* a, const float* b, int numSamples)
{
    return std::memcmp (a, b, sizeof (float) * (size_t) numSamples) == 0;
}

template <typename Value>
bool sameBitsOf (Value a, Value b)
{
    return std::memcmp (&a, &b, sizeof (Value)) == 0;
}
} // namespace kr7test
