// The engine inside the VST3's processor: what the shell around it adds (the
// buffer's flags, release and reset, the memory made before any prepare) and
// the parameters' path to it, against the reference. The engine's own tests
// are in tests/engine.

#include "ProcessorParameters.h"
#include "RealtimeCounter.h"
#include "ReferenceChorus.h"

#include <gtest/gtest.h>

using namespace kr7test;

namespace
{
using Channels = std::vector<std::vector<float>>;

/** Processes the channels in place, in blocks of blockSize. */
void run (Kr7Processor& processor, Channels& channels, int blockSize = 256)
{
    juce::MidiBuffer midi;
    const auto numSamples = (int) channels[0].size();

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto length = std::min (blockSize, numSamples - start);
        std::vector<float*> pointers;
        for (auto& c : channels)
            pointers.push_back (c.data() + start);

        juce::AudioBuffer<float> buffer (pointers.data(), (int) pointers.size(), length);
        processor.processBlock (buffer, midi);
    }
}

struct ProcessorEngineFixture : public ::testing::Test
{
    Kr7Processor processor;
};

void expectVoicesEqual (const Kr7Processor::Voice& a, const Kr7Processor::Voice& b)
{
    EXPECT_TRUE (sameVoiceState (a, b));
}

void expectFreshVoice (const Kr7Processor::Voice& v, size_t length)
{
    EXPECT_EQ (v.delay, std::vector<float> (length, 0.0f));
    EXPECT_EQ (v.writeIndex, 0);
    EXPECT_EQ (v.phase, 0.0);
    EXPECT_EQ (v.dampState, 0.0f);
    EXPECT_EQ (v.smoothedRate, 0.40094978f);
    EXPECT_EQ (v.smoothedDepth, 2.25f);
}
} // namespace

TEST_F (ProcessorEngineFixture, ProcessingBeforePrepareUsesTheDefaultRate)
{
    Kr7Processor unprepared;
    Channels channels { noise (2000, 1), noise (2000, 2) };
    auto expected = channels;

    run (unprepared, channels, 64);
    EXPECT_EQ (unprepared.getVoice (0).delay.size(), 1327u);
    EXPECT_EQ (unprepared.getVoice (1).delay.size(), 1327u);

    processor.prepareToPlay (44100.0, 64);
    run (processor, expected, 64);
    EXPECT_EQ (channels, expected);
}

TEST_F (ProcessorEngineFixture, ReleaseAndResetKeepTheVoicesAsTheyAre)
{
    processor.prepareToPlay (44100.0, 512);
    setParameter (processor, "rate", 0.9f);
    Channels channels { noise (5000, 1), noise (5000, 2) };
    run (processor, channels);

    const auto voice0 = processor.getVoice (0);
    processor.releaseResources();
    processor.reset();
    expectVoicesEqual (processor.getVoice (0), voice0);
}

TEST_F (ProcessorEngineFixture, EmptyBuffersDoNoWork)
{
    processor.prepareToPlay (44100.0, 512);
    juce::MidiBuffer midi;

    juce::AudioBuffer<float> noChannels (0, 64);
    processor.processBlock (noChannels, midi);

    // A buffer flagged clear, as a host's silent input can be: an empty block still
    // marks it as written, like any processed block.
    juce::AudioBuffer<float> noSamples (2, 0);
    noSamples.clear();
    ASSERT_TRUE (noSamples.hasBeenCleared());
    processor.processBlock (noSamples, midi);
    EXPECT_FALSE (noSamples.hasBeenCleared());

    expectFreshVoice (processor.getVoice (0), 1327);
    expectFreshVoice (processor.getVoice (1), 1327);
}

TEST_F (ProcessorEngineFixture, MatchesTheReferenceAcrossRandomBlocksAndSettings)
{
    ReferenceChorus reference;
    juce::Random random (42);

    for (const auto rate : { 44100.0, 48000.0, 96000.0, 22050.0 })
    {
        processor.prepareToPlay (rate, 512);
        reference.prepare (rate);

        for (int block = 0; block < 60; ++block)
        {
            const auto numSamples = random.nextInt (700);
            const auto numChannels = 1 + random.nextInt (2);
            const float rateValue = (float) random.nextInt (1001) / 1000.0f;
            const float depthValue = (float) random.nextInt (1001) / 1000.0f;
            setParameter (processor, "rate", rateValue);
            setParameter (processor, "depth", depthValue);

            Channels channels;
            for (int ch = 0; ch < numChannels; ++ch)
                channels.push_back (noise (numSamples, block * 2 + ch));
            auto expected = channels;

            std::vector<float*> pointers;
            for (auto& c : expected)
                pointers.push_back (c.data());
            reference.process (pointers.data(), numChannels, numSamples,
                               rawValue (processor, "rate"), rawValue (processor, "depth"), 0.0f);

            pointers.clear();
            for (auto& c : channels)
                pointers.push_back (c.data());
            juce::AudioBuffer<float> buffer (pointers.data(), numChannels, numSamples);
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);

            ASSERT_EQ (channels, expected) << "block " << block << " at " << rate;
        }
    }
}

TEST (EngineInProcessor, ProcessingAllocatesFreesAndLocksNothingPreparedOrNot)
{
    // Before any prepare the engine sizes its lines for 44.1 kHz in the first
    // block; that too must not allocate on the audio thread.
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
        Kr7Processor processor;

        if (c.preparedRate > 0.0)
            processor.prepareToPlay (c.preparedRate, 4096);

        juce::AudioBuffer<float> buffer (c.numChannels, 4096);
        juce::MidiBuffer midi;
        const auto input = noise (4096, 3);

        for (auto setting : { 0.0f, 1.0f, 0.5f })
        {
            for (int ch = 0; ch < c.numChannels; ++ch)
                buffer.copyFrom (ch, 0, input.data(), 4096);

            setParameter (processor, "rate", setting);

            std::array<int, 3> counts {};
            {
                RealtimeCounter counter;
                processor.processBlock (buffer, midi);
                counts = { counter.allocations(), counter.frees(), counter.mutexLocks() };
            }

            EXPECT_EQ (counts, (std::array<int, 3> {})) << "allocations, frees and locks with rate " << setting;
        }

        EXPECT_EQ (processor.getVoice (0).delay.size(), (size_t) Kr7Processor::delayLineLength (c.preparedRate > 0.0 ? c.preparedRate : 44100.0));
    }
}

TEST (EngineInProcessor, TheEnginesStepsAreTheParametersToTheBit)
{
    // The LV2 plug-ins hold a knob's value as the engine snaps it; a VST3 host's
    // reaches the processor through JUCE's parameter. Both must agree on every value.
    Kr7Processor processor;
    TestRandom random (38);

    for (const auto* knob : { &kr7shared::parameters::rate, &kr7shared::parameters::depth })
    {
        SCOPED_TRACE (knob->id);
        EXPECT_TRUE (sameBits (rawValue (processor, knob->id), kr7engine::snappedToStep (*knob, knob->defaultValue))) << "the default";

        std::vector<float> values { 0.0f, 1.0f, 0.0005f, 0.9995f, 0.35f, 0.5f, std::nextafter (1.0f, 0.0f), 1.0e-30f };

        for (int i = 0; i < 100000; ++i)
            values.push_back (random.nextFloat());

        for (const auto value : values)
        {
            setParameter (processor, knob->id, value);
            ASSERT_TRUE (sameBits (rawValue (processor, knob->id), kr7engine::snappedToStep (*knob, value))) << "at " << value;
        }
    }
}
