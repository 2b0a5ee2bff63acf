#include "EnginePedal.h"
#include "ReferenceChorus.h"
#include "SameBits.h"
#include "TestRandom.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <limits>

using namespace kr7test;

namespace
{
/** Millions by default; KR7_EXACTNESS_FRAMES lowers it for slow (instrumented) builds. */
std::int64_t framesToCompare()
{
    if (const auto* text = std::getenv ("KR7_EXACTNESS_FRAMES"))
        return std::atoll (text);

    return 8'000'000;
}

enum class Signal
{
    silence,
    tiny, // around and below the smallest normal float, where denormals get flushed
    normal,
    loud,
    huge, // near the largest floats, where the line's limit takes over
    withNonFinite // normal, with a NaN or an infinity here and there
};

float nonFiniteValue (TestRandom& random)
{
    const float values[] { std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity() };
    return values[random.nextInt (3)];
}

std::vector<float> makeSignal (Signal kind, int numSamples, TestRandom& random)
{
    std::vector<float> samples ((size_t) numSamples, 0.0f);
    const float level = kind == Signal::tiny   ? 2.0e-38f
                        : kind == Signal::loud ? 1.0e6f
                        : kind == Signal::huge ? std::numeric_limits<float>::max()
                                               : 0.5f;

    if (kind != Signal::silence)
        for (auto& s : samples)
            s = (random.nextFloat() * 2.0f - 1.0f) * level;

    if (kind == Signal::withNonFinite && numSamples > 0)
    {
        for (int k = 0; k < 3; ++k)
            samples[(size_t) random.nextInt (numSamples)] = nonFiniteValue (random);
    }

    return samples;
}

int randomBlockSize (TestRandom& random)
{
    switch (random.nextInt (10))
    {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return 7;
        default:
            return random.nextInt (2049);
    }
}

std::vector<float*> pointersTo (Channels& channels)
{
    std::vector<float*> pointers;
    for (auto& c : channels)
        pointers.push_back (c.data());
    return pointers;
}

/** The engine and the reference, each through raw pointers. */
struct SideBySide
{
    EnginePedal pedal;
    ReferenceChorus reference;

    void prepare (double sampleRate)
    {
        pedal.prepare (sampleRate);
        reference.prepare (sampleRate);
    }

    /** Runs one block through both and says where they part, if they do. */
    ::testing::AssertionResult process (const Channels& input)
    {
        auto expected = input, actual = input;
        const auto numChannels = (int) input.size();
        const auto numSamples = numChannels > 0 ? (int) input[0].size() : 0;

        auto expectedPointers = pointersTo (expected);
        reference.process (expectedPointers.data(), numChannels, numSamples, pedal.values.rate, pedal.values.depth, pedal.values.bypass);

        auto actualPointers = pointersTo (actual);
        pedal.process (actualPointers.data(), numChannels, numSamples);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                if (! sameBits (actual[(size_t) ch][(size_t) i], expected[(size_t) ch][(size_t) i]))
                    return ::testing::AssertionFailure() << "channel " << ch << " sample " << i << ": "
                                                         << actual[(size_t) ch][(size_t) i] << " instead of "
                                                         << expected[(size_t) ch][(size_t) i];

        for (int v = 0; v < 2; ++v)
            if (auto same = sameVoiceState (pedal.getVoice (v), reference.voices[v]); ! same)
                return same << " in voice " << v;

        return ::testing::AssertionSuccess();
    }
};
} // namespace

//==============================================================================
namespace
{
struct ExactnessCase
{
    const char* name;
    std::uint64_t sineGuardMargin; // see LfoSine::decides
    std::int64_t frames;
};

void compareOverMillionsOfFrames (const ExactnessCase& c)
{
    // Down to rates where the delay is under one sample and the read meets the write.
    const double sampleRates[] { 44100.0, 48000.0, 96000.0, 22050.0, 192000.0, 8000.0, 400.0, 100.0, 1.0 };
    const Signal signals[] { Signal::normal, Signal::normal, Signal::normal, Signal::silence,
                             Signal::tiny, Signal::loud, Signal::huge, Signal::withNonFinite };

    SideBySide engines; // unprepared at first: the first blocks run at the default rate
    engines.pedal.lfoSine.setGuardMargin (c.sineGuardMargin);

    // Counts how often the engine's sine leaves a value to the scalar one, on the
    // phases that the reference computes.
    kr7engine::LfoSine probe;
    probe.setGuardMargin (c.sineGuardMargin);
    std::vector<double> phases;
    std::vector<float> sines;
    engines.reference.phasesSeen = &phases;
    std::int64_t turnedDown = 0;
    std::int64_t sinesComputed = 0;

    TestRandom random (20261216);
    double sampleRate = 44100.0;
    auto blocksUntilPrepare = 30;
    std::int64_t frames = 0;

    for (int block = 0; frames < c.frames; ++block)
    {
        if (--blocksUntilPrepare == 0)
        {
            sampleRate = sampleRates[random.nextInt ((int) std::size (sampleRates))];
            engines.prepare (sampleRate);
            blocksUntilPrepare = 20 + random.nextInt (300);
        }

        // Parameters move between blocks, as a host's automation does, now and then
        // to a NaN or an infinity that a broken host sends.
        const std::pair<void (EnginePedal::*) (float), float*> knobs[] { { &EnginePedal::setRate, &engines.pedal.values.rate },
                                                                         { &EnginePedal::setDepth, &engines.pedal.values.depth } };
        for (const auto& [set, held] : knobs)
            if (random.nextInt (3) == 0)
                (engines.pedal.*set) (random.nextFloat());
            else if (random.nextInt (40) == 0)
                *held = nonFiniteValue (random);
        const auto bypassed = engines.pedal.values.bypass > 0.5f;
        if (random.nextInt (bypassed ? 3 : 20) == 0)
            engines.pedal.setBypass (! bypassed);

        // Mostly stereo, where the voices share their sweep; mono blocks set them apart.
        const auto roll = random.nextInt (10);
        const auto numChannels = roll < 6 ? 2 : roll < 9 ? 1
                                                         : 3;
        const auto numSamples = randomBlockSize (random);
        const auto signal = signals[random.nextInt ((int) std::size (signals))];

        Channels input;
        for (int ch = 0; ch < numChannels; ++ch)
            input.push_back (makeSignal (signal, numSamples, random));

        phases.clear();
        ASSERT_TRUE (engines.process (input)) << "block " << block << " of " << numSamples << " frames, "
                                              << numChannels << " channels, at " << sampleRate << " Hz";
        frames += numSamples;

        sines.resize (phases.size());
        turnedDown += probe.compute (phases.data(), sines.data(), (int) phases.size());
        sinesComputed += (std::int64_t) phases.size();
    }

    std::cout << c.name << ": over " << frames << " frames the scalar sine decided " << turnedDown << " of "
              << sinesComputed << " LFO values (vector width " << (int) probe.getVariant() << ")\n";
}
} // namespace

TEST (Exactness, EngineMatchesTheReferenceBitForBitOverMillionsOfFrames)
{
    // The engine's own guard; then one so wide that the scalar sine decides about
    // half the values, so that both ways of computing the sine meet every case.
    const ExactnessCase cases[] {
        { "vector sine as shipped", kr7engine::LfoSine::defaultGuardMargin, framesToCompare() },
        { "scalar fallback forced often", std::uint64_t { 1 } << 27, framesToCompare() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        compareOverMillionsOfFrames (c);
    }
}

//==============================================================================
TEST (NonFiniteInput, GoesIntoTheLineAsSilenceWhileTheDryHalfPassesIt)
{
    // Twin engines: one hears NaN and infinities, the other silence in their place.
    EnginePedal hearsThem, hearsSilence;
    hearsThem.prepare (48000.0);
    hearsSilence.prepare (48000.0);

    constexpr int numSamples = 4800; // 100 ms: the 30 ms line turns over three times
    Channels input { noise (numSamples, 1), noise (numSamples, 2) };
    auto silenced = input;

    const std::pair<int, float> specials[] { { 700, std::numeric_limits<float>::quiet_NaN() },
                                             { 701, std::numeric_limits<float>::infinity() },
                                             { 1500, -std::numeric_limits<float>::infinity() } };

    for (const auto& [index, value] : specials)
        for (int ch = 0; ch < 2; ++ch)
        {
            input[(size_t) ch][(size_t) index] = value;
            silenced[(size_t) ch][(size_t) index] = 0.0f;
        }

    for (int start = 0; start < numSamples; start += 512)
    {
        const auto length = std::min (512, numSamples - start);
        float* heard[] { input[0].data() + start, input[1].data() + start };
        float* quiet[] { silenced[0].data() + start, silenced[1].data() + start };
        hearsThem.process (heard, 2, length);
        hearsSilence.process (quiet, 2, length);

        for (int v = 0; v < 2; ++v)
            ASSERT_TRUE (sameVoiceState (hearsThem.getVoice (v), hearsSilence.getVoice (v))) << "after sample " << start + length;
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const auto out = input[(size_t) ch][(size_t) i];
            const auto special = std::find_if (std::begin (specials), std::end (specials), [i] (auto& s) { return s.first == i; });

            if (special != std::end (specials))
            {
                // The dry half passes what came in: NaN stays NaN, an infinity keeps its sign.
                if (std::isnan (special->second))
                    EXPECT_TRUE (std::isnan (out)) << "sample " << i;
                else
                    EXPECT_EQ (out, special->second) << "sample " << i;

                continue;
            }

            // Everywhere else the wet half never saw them: finite, and what the silence gave.
            ASSERT_TRUE (std::isfinite (out)) << "channel " << ch << " sample " << i;
            ASSERT_TRUE (sameBits (out, silenced[(size_t) ch][(size_t) i])) << "channel " << ch << " sample " << i;
        }
}
