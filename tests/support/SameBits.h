#pragma once

#include <gtest/gtest.h>

#include <cstring>

// Bit-for-bit comparisons, for every test program, the JUCE-free engine tests' included.
namespace kr7test
{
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

/** Every field of two voices, the engine's or the reference's, the same to the bit. */
template <typename VoiceA, typename VoiceB>
::testing::AssertionResult sameVoiceState (const VoiceA& a, const VoiceB& b)
{
    if (a.delay.size() != b.delay.size())
        return ::testing::AssertionFailure() << "line lengths " << a.delay.size() << " and " << b.delay.size();

    for (size_t i = 0; i < a.delay.size(); ++i)
        if (! sameBits (a.delay[i], b.delay[i]))
            return ::testing::AssertionFailure() << "line element " << i << ": " << a.delay[i] << " and " << b.delay[i];

    if (a.writeIndex != b.writeIndex)
        return ::testing::AssertionFailure() << "write index " << a.writeIndex << " and " << b.writeIndex;

    if (! sameBitsOf (a.phase, b.phase))
        return ::testing::AssertionFailure() << "phase " << a.phase << " and " << b.phase;

    if (! sameBits (a.dampState, b.dampState))
        return ::testing::AssertionFailure() << "damping state " << a.dampState << " and " << b.dampState;

    if (! sameBits (a.smoothedRate, b.smoothedRate) || ! sameBits (a.smoothedDepth, b.smoothedDepth))
        return ::testing::AssertionFailure() << "smoothed rate " << a.smoothedRate << " and " << b.smoothedRate
                                             << ", depth " << a.smoothedDepth << " and " << b.smoothedDepth;

    return ::testing::AssertionSuccess();
}
} // namespace kr7test
