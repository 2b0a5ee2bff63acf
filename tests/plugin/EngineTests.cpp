// The engine inside the VST3's processor: what the shell around it adds (the
// buffer's flags, release and reset, the memory made before any prepare) and
// the parameters' path to it, against the reference. The engine's own tests
// are in tests/engine.

#include "EngineChecks.h"
#include "ProcessorParameters.h"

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
        // The last block takes what is left: 4800 samples in blocks of 256 make 18 full blocks and
        // one of 192.
        const auto length = std::min (blockSize, numSamples - start);
        std::vector<float*> pointers;
        for (auto& c : channels)
            pointers.push_back (c.data() + start);

        // The buffer refers to the caller's samples and owns none, which is how the output ends up
        // in channels.
        juce::AudioBuffer<float> buffer (pointers.data(), (int) pointers.size(), length);
        processor.processBlock (buffer, midi);
    }
}

void expectVoicesEqual (const Kr7Processor::Voice& a, const Kr7Processor::Voice& b)
{
    EXPECT_TRUE (sameVoiceState (a, b));
}

/** The processor as the engine's shared checks drive it: each block in a
    buffer over the caller's channels, as a host hands its own over.
*/
struct ProcessorPedal
{
    Kr7Processor processor;
    juce::MidiBuffer midi;

    void prepare (double sampleRate, int maximumBlock) { processor.prepareToPlay (sampleRate, maximumBlock); }
    void setRate (float value) { setParameter (processor, "rate", value); }
    void setDepth (float value) { setParameter (processor, "depth", value); }
    float heldRate() const { return rawValue (processor, "rate"); }
    float heldDepth() const { return rawValue (processor, "depth"); }

    void process (float* const* channels, int numChannels, int numSamples)
    {
        juce::AudioBuffer<float> buffer (channels, numChannels, numSamples);
        processor.processBlock (buffer, midi);
    }

    const Kr7Processor::Voice& getVoice (int index) const { return processor.getVoice (index); }
};

struct ProcessorEngineFixture : public ::testing::Test
{
    ProcessorPedal pedal;
    Kr7Processor& processor = pedal.processor;
};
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
    expectMatchesTheReferenceAcrossRandomBlocksAndSettings (pedal);
}

TEST (EngineInProcessor, ProcessingAllocatesFreesAndLocksNothingPreparedOrNot)
{
    expectProcessingAllocatesFreesAndLocksNothingPreparedOrNot<ProcessorPedal>();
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
