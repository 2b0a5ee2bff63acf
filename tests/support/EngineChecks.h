#pragma once

#include "RealtimeCounter.h"
#include "ReferenceChorus.h"
#include "TestRandom.h"
#include "engine/Chorus.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kr7test
{
//==============================================================================
/** The checks that the engine's own tests and those of the VST3's processor
    around it share, on whichever pedal they drive. Links no JUCE. A pedal gives:

        prepare (sampleRate, maximumBlock)
        setRate (normalised), setDepth (normalised)
        heldRate(), heldDepth(): the values a block reads, on the knobs' steps
        process (channels, numChannels, numSamples): one block, in place
        getVoice (index)
*/

/** A voice as prepare leaves it: a silent line of this length, the LFO at its
    start and the smoothers where the defaults aim.
*/
inline void expectFreshVoice (const kr7engine::Voice& v, size_t length)
{
    EXPECT_EQ (v.delay, std::vector<float> (length, 0.0f));
    EXPECT_EQ (v.writeIndex, 0);
    EXPECT_EQ (v.phase, 0.0);
    EXPECT_EQ (v.dampState, 0.0f);
    EXPECT_EQ (v.smoothedRate, 0.40094978f);
    EXPECT_EQ (v.smoothedDepth, 2.25f);
}

/** Random blocks (lengths 0 to 699, mono or stereo) and settings at four sample
    rates, each compared to the bit with the reference transcription.
*/
template <typename Pedal>
void expectMatchesTheReferenceAcrossRandomBlocksAndSettings (Pedal& pedal)
{
    ReferenceChorus reference;
    TestRandom random (42);

    for (const auto rate : { 44100.0, 48000.0, 96000.0, 22050.0 })
    {
        pedal.prepare (rate, 512);
        reference.prepare (rate);

        for (int block = 0; block < 60; ++block)
        {
            const auto numSamples = random.nextInt (700);
            const auto numChannels = 1 + random.nextInt (2);
            const float rateValue = (float) random.nextInt (1001) / 1000.0f;
            const float depthValue = (float) random.nextInt (1001) / 1000.0f;
            pedal.setRate (rateValue);
            pedal.setDepth (depthValue);

            std::vector<std::vector<float>> channels;
            for (int ch = 0; ch < numChannels; ++ch)
                channels.push_back (noise (numSamples, block * 2 + ch));
            auto expected = channels;

            std::vector<float*> pointers;
            for (auto& c : expected)
                pointers.push_back (c.data());
            reference.process (pointers.data(), numChannels, numSamples, pedal.heldRate(), pedal.heldDepth(), 0.0f);

            pointers.clear();
            for (auto& c : channels)
                pointers.push_back (c.data());
            pedal.process (pointers.data(), numChannels, numSamples);

            ASSERT_EQ (channels, expected) << "block " << block << " at " << rate;
        }
    }
}

/** Blocks of a prepared pedal and of one never prepared, whose first block
    sizes its lines for 44.1 kHz: none may allocate, free or lock on the audio
    thread.
*/
template <typename Pedal>
void expectProcessingAllocatesFreesAndLocksNothingPreparedOrNot()
{
    constexpr int blockSize = 4096;

    struct Case
    {
        const char* what;
        double preparedRate; // 0: never prepared
        int numChannels;
    };

    const Case cases[] {
        { "prepared at 96 kHz, stereo", 96000.0, 2 },
        { "prepared at 44.1 kHz, mono", 44100.0, 1 },
        { "never prepared, stereo", 0.0, 2 },
        { "never prepared, mono", 0.0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Pedal pedal;

        if (c.preparedRate > 0.0)
            pedal.prepare (c.preparedRate, blockSize);

        std::vector<std::vector<float>> channels ((size_t) c.numChannels, std::vector<float> (blockSize));
        std::vector<float*> pointers;
        for (auto& channel : channels)
            pointers.push_back (channel.data());
        const auto input = noise (blockSize, 3);

        for (auto setting : { 0.0f, 1.0f, 0.5f })
        {
            for (auto& channel : channels)
                channel = input;

            pedal.setRate (setting);

            std::array<int, 3> counts {};
            {
                RealtimeCounter counter;
                pedal.process (pointers.data(), c.numChannels, blockSize);
                counts = { counter.allocations(), counter.frees(), counter.mutexLocks() };
            }

            EXPECT_EQ (counts, (std::array<int, 3> {})) << "allocations, frees and locks with rate " << setting;
        }

        EXPECT_EQ (pedal.getVoice (0).delay.size(), (size_t) kr7engine::delayLineLength (c.preparedRate > 0.0 ? c.preparedRate : 44100.0));
    }
}
} // namespace kr7test
