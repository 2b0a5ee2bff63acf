#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace kr7test
{
/** A seeded generator for tests that link no JUCE: juce::Random's sequence,
    step for step, so that a seed gives the same cases in every test program.
*/
class TestRandom
{
public:
    explicit TestRandom (std::int64_t seedToStartFrom) noexcept
        : seed (seedToStartFrom)
    {
    }

    int nextInt() noexcept
    {
        seed = (std::int64_t) ((((std::uint64_t) seed * 0x5deece66dull) + 11) & 0xffffffffffffull);
        return (int) (seed >> 16);
    }

    /** 0 to maxValue - 1. */
    int nextInt (int maxValue) noexcept
    {
        return (int) (((std::uint64_t) (unsigned int) nextInt() * (std::uint64_t) maxValue) >> 32);
    }

    std::int64_t nextInt64() noexcept
    {
        const auto high = (std::uint64_t) (unsigned int) nextInt();
        return (std::int64_t) ((high << 32) | (std::uint64_t) (unsigned int) nextInt());
    }

    bool nextBool() noexcept { return (nextInt() & 0x40000000) != 0; }

    /** 0 to just under 1. */
    float nextFloat() noexcept
    {
        const auto result = (float) (std::uint32_t) nextInt() / ((float) std::numeric_limits<std::uint32_t>::max() + 1.0f);
        return result == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : result;
    }

    double nextDouble() noexcept
    {
        return (std::uint32_t) nextInt() / ((double) std::numeric_limits<std::uint32_t>::max() + 1.0);
    }

private:
    std::int64_t seed;
};

/** A few seconds of deterministic, broadband test signal. */
inline std::vector<float> noise (int numSamples, std::int64_t seed, float level = 0.5f)
{
    TestRandom random (seed);
    std::vector<float> samples ((size_t) numSamples);

    for (auto& s : samples)
        s = (random.nextFloat() * 2.0f - 1.0f) * level;

    return samples;
}
} // namespace kr7test
