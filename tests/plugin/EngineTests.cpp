#include "RealtimeCounter.h"
#include "ReferenceChorus.h"
#include "TestHelpers.h"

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

std::vector<float> runMono (Kr7Processor& processor, std::vector<float> samples, int blockSize = 256)
{
    Channels channels { std::move (samples) };
    run (processor, channels, blockSize);
    return channels[0];
}

struct EngineFixture : public ::testing::Test
{
    Kr7Processor processor;

    std::vector<float> runMono (std::vector<float> samples, int blockSize = 256)
    {
        return ::runMono (processor, std::move (samples), blockSize);
    }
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

//==============================================================================
// The smoothers' start values are where the defaults aim, or a fresh voice would
// glide; the rate's is powf's value, which is no constant expression, so it is
// tied to its source here. The corner is 2 pi * 6000 as the float the engine uses.
TEST (EngineFigures, StartValuesAndLowPassCornerFollowFromTheirSources)
{
    EXPECT_EQ (Kr7Processor::defaultSmoothedRate, Kr7Chorus::slowestRateHz * std::pow (Kr7Chorus::rateSpan, kr7shared::parameters::rate.defaultValue));
    EXPECT_EQ (Kr7Processor::defaultSmoothedDepth, 2.25f);
    EXPECT_EQ (Kr7Chorus::lowPassCornerRadiansPerSecond, 37699.113f);
}

TEST (DelayLine, LengthIsThirtyMillisecondsPlusFourAndNeverUnderSixteen)
{
    const std::pair<double, int> cases[] {
        { 44100.0, 1327 },
        { 48000.0, 1444 },
        { 96000.0, 2884 },
        { 192000.0, 5764 },
        { 400.0, 16 },
        { 100.0, 16 },
        { 1.0, 16 },
        { 401.0, 17 },
        { 22050.0, 666 },
    };

    for (const auto& [rate, length] : cases)
    {
        SCOPED_TRACE (rate);
        EXPECT_EQ (Kr7Processor::delayLineLength (rate), length);

        Kr7Processor processor;
        processor.prepareToPlay (rate, 512);
        EXPECT_EQ (processor.getVoice (0).delay.size(), (size_t) length);
        EXPECT_EQ (processor.getVoice (1).delay.size(), (size_t) length);
    }
}

TEST_F (EngineFixture, FirstTwentyMillisecondsAreExactlyHalfTheInput)
{
    processor.prepareToPlay (44100.0, 512);
    const auto input = noise (2000, 11);
    const auto output = runMono (input, 100);

    // The read position reaches the first written sample just after 882 samples (20 ms).
    for (int i = 0; i < 882; ++i)
        ASSERT_TRUE (sameBits (output[(size_t) i], 0.5f * input[(size_t) i])) << "sample " << i;

    int firstWet = 882;
    while (firstWet < 2000 && sameBits (output[(size_t) firstWet], 0.5f * input[(size_t) firstWet]))
        ++firstWet;

    EXPECT_LT (firstWet, 890);
}

TEST_F (EngineFixture, AtDepthZeroTheWetHalfIsTheInputTwentyMillisecondsEarlierLowPassed)
{
    constexpr int rate = 44100;
    processor.prepareToPlay (rate, 512);
    setParameter (processor, "depth", 0.0f);

    // After a second the smoothed depth is far too small to move 20 ms by a bit.
    const auto input = noise (3 * rate, 5);
    runMono ({ input.begin(), input.begin() + rate });
    ASSERT_LT (processor.getVoice (0).smoothedDepth, 1e-20f);

    const auto& voice = processor.getVoice (0);
    const auto n = (int) voice.delay.size();
    const auto startWrite = voice.writeIndex;
    auto damp = voice.dampState;

    const auto output = runMono ({ input.begin() + rate, input.end() });

    // Computed here from the input history, not from the voice's ring.
    const auto delaySamples = (20.0f * 0.001f) * (float) rate;
    const auto damping = std::exp (-37699.113f / (float) rate);

    for (int i = 0; i < 2 * rate; ++i)
    {
        const auto write = (startWrite + i) % n;
        auto readPosition = (float) write - delaySamples;
        if (readPosition < 0.0f)
            readPosition += (float) n;

        const auto whole = (int) readPosition;
        const auto frac = readPosition - (float) whole;
        const auto back0 = (write - whole + n) % n; // how many samples ago each tap was written
        const auto back1 = (write - (whole + 1) % n + n) % n;
        const auto now = rate + i;
        const auto y0 = input[(size_t) (now - back0)];
        const auto y1 = input[(size_t) (now - back1)];

        damp = ((y1 - y0) * frac + y0 - damp) * (1.0f - damping) + damp;
        const auto expected = 0.5f * input[(size_t) now] + 0.5f * damp;

        ASSERT_TRUE (sameBits (output[(size_t) i], expected)) << "sample " << i;
    }
}

TEST (Bypass, AboveHalfLeavesAudioUntouchedAndFreezesBothVoices)
{
    Kr7Processor bypassedInBetween, neverBypassed;
    bypassedInBetween.prepareToPlay (48000.0, 512);
    neverBypassed.prepareToPlay (48000.0, 512);

    Channels before { noise (4800, 1), noise (4800, 2) };
    Channels during { noise (4800, 3), noise (4800, 4) };
    Channels after { noise (4800, 5), noise (4800, 6) };

    auto beforeA = before, beforeB = before;
    run (bypassedInBetween, beforeA);
    run (neverBypassed, beforeB);

    setParameter (bypassedInBetween, "bypass", 1.0f);
    auto duringA = during;
    run (bypassedInBetween, duringA, 100);
    EXPECT_EQ (duringA, during);
    expectVoicesEqual (bypassedInBetween.getVoice (0), neverBypassed.getVoice (0));
    expectVoicesEqual (bypassedInBetween.getVoice (1), neverBypassed.getVoice (1));

    setParameter (bypassedInBetween, "bypass", 0.0f);
    auto afterA = after, afterB = after;
    run (bypassedInBetween, afterA);
    run (neverBypassed, afterB);
    EXPECT_EQ (afterA, afterB);
}

TEST (Bypass, ExactlyHalfIsProcessed)
{
    Kr7Processor processor;
    processor.prepareToPlay (44100.0, 512);
    // Through the parameter a boolean snaps to 0 or 1; the raw cell itself can hold 0.5.
    processor.apvts.getRawParameterValue ("bypass")->store (0.5f);

    const auto input = noise (2048, 9);
    EXPECT_NE (runMono (processor, input), input);
    EXPECT_EQ (processor.getVoice (0).writeIndex, 2048 % 1327);
}

//==============================================================================
TEST_F (EngineFixture, RateSmootherCoversSixtyThreePercentOfAJumpInTenMilliseconds)
{
    processor.prepareToPlay (44100.0, 512);
    setParameter (processor, "rate", 0.0f);
    runMono (std::vector<float> (44100, 0.0f));
    ASSERT_NEAR (processor.getVoice (0).smoothedRate, 0.08f, 1e-5f); // settles to within rounding

    setParameter (processor, "rate", 1.0f);
    const auto fraction = [&] { return (processor.getVoice (0).smoothedRate - 0.08f) / (8.0f - 0.08f); };

    runMono (std::vector<float> (440, 0.0f));
    EXPECT_LT (fraction(), 1.0f - std::exp (-1.0f));
    runMono (std::vector<float> (1, 0.0f));
    EXPECT_NEAR (fraction(), 1.0f - std::exp (-1.0f), 0.002f);
}

TEST_F (EngineFixture, MonoBufferAdvancesVoiceZeroOnly)
{
    processor.prepareToPlay (44100.0, 512);
    runMono (noise (1000, 4));

    EXPECT_EQ (processor.getVoice (0).writeIndex, 1000);
    expectFreshVoice (processor.getVoice (1), 1327);
}

TEST_F (EngineFixture, ChannelsBeyondTheSecondAreUntouched)
{
    processor.prepareToPlay (44100.0, 512);
    Channels channels { noise (3000, 1), noise (3000, 2), noise (3000, 3) };
    const auto original = channels;
    run (processor, channels, 333);

    EXPECT_NE (channels[0], original[0]);
    EXPECT_NE (channels[1], original[1]);
    EXPECT_EQ (channels[2], original[2]);
}

TEST_F (EngineFixture, ProcessingBeforePrepareUsesTheDefaultRate)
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

TEST_F (EngineFixture, PrepareAtANewRateResetsBothVoices)
{
    processor.prepareToPlay (44100.0, 512);
    setParameter (processor, "rate", 0.9f);
    setParameter (processor, "depth", 1.0f);
    Channels channels { noise (5000, 1), noise (5000, 2) };
    run (processor, channels);

    processor.prepareToPlay (48000.0, 512);
    expectFreshVoice (processor.getVoice (0), 1444);
    expectFreshVoice (processor.getVoice (1), 1444);

    // Release keeps everything as it is.
    run (processor, channels);
    const auto voice0 = processor.getVoice (0);
    processor.releaseResources();
    processor.reset();
    expectVoicesEqual (processor.getVoice (0), voice0);
}

TEST_F (EngineFixture, EmptyBuffersDoNoWork)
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

TEST_F (EngineFixture, MatchesTheReferenceAcrossRandomBlocksAndSettings)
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

TEST (Engine, ProcessingAllocatesFreesAndLocksNothingPreparedOrNot)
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
