// The LFO's sine: vector results taken only where they round like the scalar
// sine, so that every float is the one std::sin gives, on every variant.

#include "ReferenceMath.h"
#include "SameBits.h"
#include "TestRandom.h"
#include "engine/LfoSine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <vector>

using namespace kr7test;
using kr7engine::LfoSine;

namespace
{
float scalarLfo (double phase)
{
    return reference::sineToFloat (6.283185307179586 * phase);
}

/** A double this many ulps away from the point where rounding to float changes. */
double besideRoundingPoint (float f, int ulps)
{
    const auto midpoint = ((double) f + (double) std::nextafter (f, 2.0f)) / 2.0;
    auto v = midpoint;

    for (int i = 0; i < std::abs (ulps); ++i)
        v = std::nextafter (v, ulps > 0 ? 2.0 : -2.0);

    return v;
}

double withBits (std::uint64_t bits)
{
    double v;
    std::memcpy (&v, &bits, sizeof (v));
    return v;
}

#if defined(__x86_64__) // for the vector guard, which only x86-64 has
/** Random doubles, two thirds of them within a few margins of a point where
    rounding to float changes, a float or a power of two.
*/
double randomNearTheGuardsEdges (TestRandom& random, std::uint64_t margin)
{
    constexpr std::uint64_t droppedBits = (std::uint64_t { 1 } << 29) - 1;
    constexpr std::uint64_t mantissa = (std::uint64_t { 1 } << 52) - 1;

    const auto spread = (int) std::min (2 * margin + 4, std::uint64_t { 4000 });
    const auto offset = (std::uint64_t) (random.nextInt (spread) - spread / 2); // may wrap: a step down
    const auto bits = (std::uint64_t) random.nextInt64();

    switch (random.nextInt (3))
    {
        case 0:
            return withBits (bits);
        case 1:
            return withBits ((bits & ~droppedBits) + (random.nextBool() ? droppedBits / 2 + 1 : 0) + offset);
        default:
            return withBits ((bits & ~mantissa) + offset);
    }
}
#endif

/** The margin that makes the scalar sine decide about half of all values. */
constexpr std::uint64_t forcingMargin = std::uint64_t { 1 } << 27;

const LfoSine::Variant allVariants[] { LfoSine::Variant::avx2, LfoSine::Variant::sse2, LfoSine::Variant::scalar };
} // namespace

//==============================================================================
TEST (LfoSine, TheGuardTakesOnlyResultsThatSurelyRoundAlike)
{
    const auto margin = LfoSine::defaultGuardMargin;
    const struct
    {
        const char* what;
        double v;
        bool taken;
    } cases[] {
        { "a typical value", -0.3, true },
        { "far above a rounding point", besideRoundingPoint (0.7f, 100000), true },
        { "far below a rounding point", besideRoundingPoint (-0.1f, -100000), true },
        { "just beyond the margin above it", besideRoundingPoint (0.7f, (int) margin + 1), true },
        { "just beyond the margin below it", besideRoundingPoint (-0.7f, -(int) margin - 1), true },
        { "on a rounding point", besideRoundingPoint (0.7f, 0), false },
        { "within the margin above it", besideRoundingPoint (0.7f, (int) margin), false },
        { "within the margin below it", besideRoundingPoint (-0.7f, -(int) margin), false },
        { "zero", 0.0, false },
        { "minus zero", -0.0, false },
        { "a float subnormal", 1.0e-40, false },
        { "a double subnormal", 1.0e-310, false },
        { "a normal float, but tiny", 0x1p-110, false },
        { "the smallest value taken", 0x1.00001p-100, true },
        { "a power of two", 0.5, false },
        { "margin ulps above a power of two", withBits (0x3fe0000000000000 + margin), false },
        { "one ulp beyond that", withBits (0x3fe0000000000000 + margin + 1), true },
        { "margin ulps below a power of two", withBits (0x3fd0000000000000 - margin), false },
        { "one ulp beyond that", withBits (0x3fd0000000000000 - margin - 1), true },
        { "minus one", -1.0, false },
        { "NaN", std::numeric_limits<double>::quiet_NaN(), false },
        { "infinity", std::numeric_limits<double>::infinity(), false },
        { "minus infinity", -std::numeric_limits<double>::infinity(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (LfoSine::decides (c.v, margin), c.taken);

#if defined(__x86_64__)
        // The AVX2 variant's guard, with the value in each lane among typical ones.
        for (int lane = 0; LfoSine::processorRuns (LfoSine::Variant::avx2) && lane < 4; ++lane)
        {
            double four[] { 0.3, -0.6, 0.9, -0.2 };
            four[lane] = c.v;
            EXPECT_EQ (LfoSine::turnedDownOfFour (four, margin), c.taken ? 0 : 1 << lane) << "in lane " << lane;
        }
#endif
    }
}

#if defined(__x86_64__)
TEST (LfoSine, TheVectorGuardAgreesWithTheScalarOne)
{
    if (! LfoSine::processorRuns (LfoSine::Variant::avx2))
        GTEST_SKIP() << "no AVX2 here";

    // Doubles of every sign, exponent and pattern of low bits, many of them near
    // the edges that the guard draws, at margins from none to the forcing one.
    TestRandom random (15);

    for (const auto margin : { std::uint64_t { 0 }, std::uint64_t { 5 }, LfoSine::defaultGuardMargin, forcingMargin })
    {
        for (int i = 0; i < 200'000; ++i)
        {
            double four[4];

            for (auto& v : four)
                v = randomNearTheGuardsEdges (random, margin);

            auto expected = 0;

            for (int lane = 0; lane < 4; ++lane)
                expected |= LfoSine::decides (four[lane], margin) ? 0 : 1 << lane;

            ASSERT_EQ (LfoSine::turnedDownOfFour (four, margin), expected)
                << "margin " << margin << ": " << four[0] << " " << four[1] << " " << four[2] << " " << four[3];
        }
    }
}
#endif

TEST (LfoSine, UsesTheWidestVectorSineThereIs)
{
    // glibc on x86-64 has libmvec, so only a processor without AVX2 leaves the
    // SSE2 one there; other processors have the scalar sine only.
    using Variant = LfoSine::Variant;
    const auto widestHere = LfoSine::processorRuns (Variant::avx2)   ? Variant::avx2
                            : LfoSine::processorRuns (Variant::sse2) ? Variant::sse2
                                                                     : Variant::scalar;
    const LfoSine sine;
    EXPECT_EQ (sine.getVariant(), widestHere);

    for (const auto widest : allVariants)
        EXPECT_LE ((int) LfoSine (widest).getVariant(), (int) widest);

    EXPECT_EQ (LfoSine (LfoSine::Variant::scalar).getVariant(), LfoSine::Variant::scalar);
}

TEST (LfoSine, EveryFloatIsTheScalarSinesOnEveryVariant)
{
    // Sweeps as the engine makes them, from 0.08 Hz at 1 Hz sampling to 8 Hz at
    // 22.05 kHz, plus the phases where the sine is 0, 1 or -1 and tiny ones.
    std::vector<double> phases { 0.0, 0.25, 0.5, 0.75, 1.0e-300, 1.0e-20, 0.9999999999999999 };
    TestRandom random (7);

    for (double phase = 0.0; phases.size() < 2'000'000;)
    {
        phase += (0.08 + random.nextDouble() * 8.0) / 44100.0;
        phase = phase >= 1.0 ? phase - 1.0 : phase;
        phases.push_back (phase);
    }

    for (const auto widest : allVariants)
    {
        LfoSine sine (widest);

        for (const auto margin : { LfoSine::defaultGuardMargin, forcingMargin })
        {
            SCOPED_TRACE ("variant " + std::to_string ((int) sine.getVariant()) + ", margin " + std::to_string (margin));
            sine.setGuardMargin (margin);
            std::vector<float> out (phases.size(), -2.0f);
            std::int64_t turnedDown = 0;

            // Stretches of every length from 1 to 11, so that each way of ending one
            // (a whole number of vectors or a few values more) comes up.
            for (size_t start = 0, length = 1; start < phases.size(); start += length, length = length % 11 + 1)
            {
                length = std::min (length, phases.size() - start);
                turnedDown += sine.compute (phases.data() + start, out.data() + start, (int) length);
            }

            for (size_t i = 0; i < phases.size(); ++i)
                ASSERT_TRUE (sameBits (out[i], scalarLfo (phases[i]))) << "phase " << phases[i];

            std::cout << "variant " << (int) sine.getVariant() << ", margin " << margin << " ulps: the scalar sine decided "
                      << turnedDown << " of " << phases.size() << " values\n";

            if (sine.getVariant() == LfoSine::Variant::scalar)
                EXPECT_EQ (turnedDown, 0);
            else if (margin == forcingMargin)
                EXPECT_GT (turnedDown, (std::int64_t) phases.size() / 4);
            else
                EXPECT_LT (turnedDown, (std::int64_t) phases.size() / 1000);
        }
    }
}
