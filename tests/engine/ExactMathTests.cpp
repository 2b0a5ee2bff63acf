// The engine's own forms of the C library's sine, expf and powf: equal to
// glibc's results over everything the engine asks of them (the sweeps of
// tests/libm's fingerprints, and wider), so that the engine sounds on every
// platform as it does with glibc; and what they give wherever they run.

#include "engine/Chorus.h"
#include "engine/ExactMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace exactmath = kr7engine::exactmath;

namespace
{
float floatOfBits (std::uint32_t bits)
{
    float f;
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}

std::uint32_t bitsOf (float f)
{
    std::uint32_t bits;
    std::memcpy (&bits, &f, sizeof (bits));
    return bits;
}

constexpr double twoPi = 6.283185307179586;
constexpr int phaseSteps = 1 << 23; // the fingerprints' phases, k / 2^23
constexpr int highestSampleRate = 768000; // Hz, as the fingerprints sweep
constexpr std::uint32_t bitsOfOne = 0x3f800000;

#if defined(__GLIBC__)
// glibc is the C library whose results the engine's sound was first made
// with: elsewhere these have nothing to compare with.
TEST (ExactMathAgainstGlibc, SineOfEveryFingerprintPhaseAndDenserIsTheFloatOfStdSin)
{
    // Twice as dense as the fingerprints, so also between their phases
    for (int k = 0; k < 2 * phaseSteps; ++k)
    {
        const auto x = twoPi * ((double) k / (double) (2 * phaseSteps));
        ASSERT_EQ (bitsOf (exactmath::sineToFloat (x)), bitsOf ((float) std::sin (x))) << "phase " << k << " / 2^24";
    }
}

TEST (ExactMathAgainstGlibc, ExpOfFloatsAcrossTheWholeRangeIsExpf)
{
    // Every 61st float, NaNs aside (every float was compared once: glibc's
    // expf gives one float more at two, 0x4202422f and 0xc27c65d9, which the
    // engine never asks for: they stand for sample rates below 600 Hz that
    // are not whole); the engine's own arguments are the last test's.
    constexpr std::uint64_t stride = 61;

    for (std::uint64_t bits = 0; bits <= 0xffffffffu; bits += stride)
    {
        const auto x = floatOfBits ((std::uint32_t) bits);
        if (! std::isnan (x))
            ASSERT_EQ (bitsOf (exactmath::expToFloat (x)), bitsOf (std::exp (x))) << std::hexfloat << x;
    }
}

TEST (ExactMathAgainstGlibc, PowerOf100IsPowfAcrossEveryRateAndBeyond)
{
    // Every 5th float Rate from 0 to 1 (the fingerprints take every 16th;
    // every one was compared once, here and on arm64, and all were the same:
    // a billion take minutes under emulation), and every 7th exponent up to 19
    // either way, where powf's logarithm of 100 shows in more of the result's bits.
    constexpr std::uint32_t rateStride = 5;

    for (std::uint32_t bits = 0; bits <= bitsOfOne; bits += rateStride)
    {
        const auto y = floatOfBits (bits);
        ASSERT_EQ (bitsOf (exactmath::exp2ToFloat ((double) y * exactmath::log2Of100)), bitsOf (std::pow (100.0f, y))) << std::hexfloat << y;
    }

    for (auto bits = bitsOfOne; bits <= bitsOf (19.0f); bits += 7)
        for (const auto y : { floatOfBits (bits), -floatOfBits (bits) })
            ASSERT_EQ (bitsOf (exactmath::exp2ToFloat ((double) y * exactmath::log2Of100)), bitsOf (std::pow (100.0f, y))) << std::hexfloat << y;
}

TEST (ExactMathAgainstGlibc, PerBlockConstantsAtEveryWholeSampleRateAreTheCLibrarys)
{
    for (int sampleRate = 1; sampleRate <= highestSampleRate; ++sampleRate)
    {
        const auto sr = (float) sampleRate;
        ASSERT_EQ (bitsOf (kr7engine::chorus::smoothingPerSample (sr)), bitsOf (std::exp (-1.0f / (kr7engine::chorus::glideSeconds * sr)))) << sampleRate;
        ASSERT_EQ (bitsOf (kr7engine::chorus::lowPassDamping (sr)), bitsOf (std::exp (-kr7engine::chorus::lowPassCornerRadiansPerSecond / sr))) << sampleRate;
    }
}
TEST (ExactMathAgainstGlibc, SineOfHugeArgumentsOfEveryExponentIsTheFloatOfStdSin)
{
    // Every exponent from where the reduction by 2/pi's bits starts to the
    // largest, each with mantissas spread by a fixed generator, both signs,
    // and the double that lies nearest a multiple of pi/2.
    std::uint64_t state = 0x9e3779b97f4a7c15;
    constexpr int mantissasPerExponent = 500;

    for (int exponent = 19; exponent <= 1023; ++exponent)
        for (int i = 0; i < mantissasPerExponent; ++i)
        {
            state = state * 6364136223846793005 + 1442695040888963407;
            const auto mantissa = state >> 12;
            const auto x = std::ldexp (1.0 + (double) mantissa * 0x1p-52, exponent);

            for (const auto either : { x, -x })
                ASSERT_EQ (bitsOf (exactmath::sineToFloat (either)), bitsOf ((float) std::sin (either))) << std::hexfloat << either;
        }

    const auto nearestAQuarterTurnsMultiple = std::ldexp (6381956970095103.0, 797);
    EXPECT_EQ (bitsOf (exactmath::sineToFloat (nearestAQuarterTurnsMultiple)), bitsOf ((float) std::sin (nearestAQuarterTurnsMultiple)));
}
#endif

//==============================================================================
// What holds on every platform, whatever its C library
TEST (ExactMath, SineAtTheQuarterTurnsAndItsSymmetries)
{
    struct Case
    {
        double x;
        float sine;
    };

    const Case cases[] = {
        { 0.0, 0.0f },
        { twoPi / 4, 1.0f },
        { twoPi / 2, 1.2246467991473532e-16f }, // sin of the double nearest pi
        { 3 * twoPi / 4, -1.0f },
        { 1.0, 0.84147098480789650f },
        { 1e-300, 0.0f }, // below every float
        { 0x1p-140, 0x1p-140f }, // a float subnormal: sin x is x
        // Reduced by 2/pi's bits, as sample rates near 0 make the phase: from
        // where that starts to the largest double
        { 0x1p19, 0x1.57481ep-3f },
        { 0x1p60, -0x1.a94adap-1f },
        { 1e22, -0x1.b453acp-1f },
        { 0x1.7e43c8800759cp+996, -0x1.a2c16cp-1f },
        { 0x1.fffffffffffffp+1023, 0x1.452fcap-8f },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (bitsOf (exactmath::sineToFloat (c.x)), bitsOf (c.sine)) << std::hexfloat << c.x;
        EXPECT_EQ (bitsOf (exactmath::sineToFloat (-c.x)), bitsOf (-c.sine)) << std::hexfloat << c.x;
    }
}

TEST (ExactMath, ExpAtItsEndsAndWhereItIsExact)
{
    EXPECT_EQ (exactmath::expToFloat (0.0f), 1.0f);
    EXPECT_EQ (exactmath::expToFloat (-0.0f), 1.0f);
    EXPECT_EQ (exactmath::expToFloat (1.0f), 2.71828182845904524f);
    EXPECT_EQ (exactmath::expToFloat (89.0f), HUGE_VALF);
    EXPECT_EQ (exactmath::expToFloat (-HUGE_VALF), 0.0f);
    EXPECT_EQ (exactmath::expToFloat (-104.0f), 0.0f);
    // e^-103 is a float subnormal, not flushed: the rounding is the double's
    EXPECT_GT (exactmath::expToFloat (-103.0f), 0.0f);
    EXPECT_LT (exactmath::expToFloat (-103.0f), 0x1p-126f);
}

TEST (ExactMath, PowerOf100AtWholeExponentsIsExact)
{
    // 100^k for k = 0..4 are floats: a sound method gives them exactly
    float power = 1.0f;
    for (int k = 0; k <= 4; ++k, power *= 100.0f)
        EXPECT_EQ (exactmath::exp2ToFloat (k * exactmath::log2Of100), power) << k;
}
} // namespace
