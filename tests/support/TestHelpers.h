/*
 * Lets tests set and read the processor's parameters by ID and compare the complete state of two
 * chorus voices. The comparison is a template that needs only matching field names, so an engine
 * voice can be held against a ReferenceVoice, and its result carries the first difference found
 * into the test's message.
 */
#pragma once

#include "PluginProcessor.h"
#include "SharedTestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

namespace kr7test
{
/** Sets a parameter the way a host does: through its normalised value. */
inline void setParameter (Kr7Processor& processor, const char* id, float normalisedValue)
{
    processor.apvts.getParameter (id)->setValueNotifyingHost (normalisedValue);
}

inline float rawValue (const Kr7Processor& processor, const char* id)
{
    // Gives the value in the parameter's own range, not the normalised one that setParameter
    // takes.
    return processor.apvts.getRawParameterValue (id)->load();
}

/** Every field of two voices, the engine's or the reference's, the same to the bit. */
template <typename VoiceA, typename VoiceB>
::testing::AssertionResult sameVoiceState (const VoiceA& a, const VoiceB& b)
{
    // Checked first, because the loop below indexes both lines by a's length.
    if (a.delay.size() != b.delay.size())
        return ::testing::AssertionFailure() << "line lengths " << a.delay.size() << " and " << b.delay.size();

    for (size_t i = 0; i < a.delay.size(); ++i)
        if (! sameBits (a.delay[i], b.delay[i]))
            return ::testing::AssertionFailure() << "line element " << i << ": " << a.delay[i] << " and " << b.delay[i];

    if (a.writeIndex != b.writeIndex)
        return ::testing::AssertionFailure() << "write index " << a.writeIndex << " and " << b.writeIndex;

    // The phase is a double: sameBits would narrow it to float and miss differences in the low
    // bits.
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
