// The chorus engine through its own interface, as the plug-in shells drive it:
// its figures, the delay line, the sound of its first samples, bypass, the
// smoothers, channels and rates, against the reference, and real-time safety.

#include "EngineChecks.h"
#include "EnginePedal.h"
#include "SameBits.h"
#include "TestRandom.h"

#include <gtest/gtest.h>

#include <array>

using namespace kr7test;

namespace
{
// googletest builds a new fixture for each test, so the pedal starts every test unprepared, with
// the default knobs and no audio behind it.
struct EngineFixture : public ::testing::Test
{
    EnginePedal pedal;

    // Voice state carries over from one call to the next, so a test can feed a signal in stages
    // and look at the voice between them.
    std::vector<float> runMono (std::vector<float> samples, int blockSize = 256)
    {
        return pedal.runMono (std::move (samples), blockSize);
    }
};

void expectVoicesEqual (const kr7engine::Voice& a, const kr7engine::Voice& b)
{
    EXPECT_TRUE (sameVoiceState (a, b));
}

} // namespace

//==============================================================================
// The smoothers' start values are where the defaults aim, or a fresh voice would
// glide; the rate's is powf's value, which is no constant expression, so it is
// tied to its source here. The corner is 2 pi * 6000 as the float the engine uses.
TEST (EngineFigures, StartValuesAndLowPassCornerFollowFromTheirSources)
{
    EXPECT_EQ (kr7engine::defaultSmoothedRate, kr7engine::chorus::slowestRateHz * std::pow (kr7engine::chorus::rateSpan, kr7shared::parameters::rate.defaultValue));
    EXPECT_EQ (kr7engine::defaultSmoothedDepth, 2.25f);
    EXPECT_EQ (kr7engine::chorus::lowPassCornerRadiansPerSecond, 37699.113f);
}

TEST (DelayLine, LengthIsThirtyMillisecondsPlusFourAndNeverUnderSixteen)
{
    // The length is 30 ms of samples plus 4, rounded up, with a floor of 16. At 22050 Hz that is
    // 661.5 + 4 = 665.5, so 666; at 400 Hz it is 12 + 4 = 16, just on the floor, and at 401 Hz
    // 16.03 gives 17. At 100 Hz the sum is only 7, so the floor decides.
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
        EXPECT_EQ (kr7engine::delayLineLength (rate), length);

        EnginePedal pedal;
        pedal.prepare (rate);
        // Both lines must have their full length straight after prepare, before any audio has run.
        EXPECT_EQ (pedal.getVoice (0).delay.size(), (size_t) length);
        EXPECT_EQ (pedal.getVoice (1).delay.size(), (size_t) length);
    }
}

TEST_F (EngineFixture, FirstTwentyMillisecondsAreExactlyHalfTheInput)
{
    pedal.prepare (44100.0);
    const auto input = noise (2000, 11);
    const auto output = runMono (input, 100);

    // The read position reaches the first written sample just after 882 samples (20 ms).
    for (int i = 0; i < 882; ++i)
        ASSERT_TRUE (sameBits (output[(size_t) i], 0.5f * input[(size_t) i])) << "sample " << i;

    // Search on for the first sample that the wet half changes. The loop above proves the delay is
    // not too short; the bound of 890 proves it is not too long either.
    int firstWet = 882;
    while (firstWet < 2000 && sameBits (output[(size_t) firstWet], 0.5f * input[(size_t) firstWet]))
        ++firstWet;

    EXPECT_LT (firstWet, 890);
}

TEST_F (EngineFixture, AtDepthZeroTheWetHalfIsTheInputTwentyMillisecondsEarlierLowPassed)
{
    constexpr int rate = 44100;
    pedal.prepare (rate);
    pedal.setDepth (0.0f);

    // After a second the smoothed depth is far too small to move 20 ms by a bit.
    const auto input = noise (3 * rate, 5);
    // This second fills the line with known input and lets the depth glide to nothing: at 10 ms
    // per time constant it is a hundred of them, a factor of about e^-100.
    runMono ({ input.begin(), input.begin() + rate });
    ASSERT_LT (pedal.getVoice (0).smoothedDepth, 1e-20f);

    // The voice is a reference and moves on with the next run, so its write index and filter state
    // are copied before that run to start the computation below from.
    const auto& voice = pedal.getVoice (0);
    const auto n = (int) voice.delay.size();
    const auto startWrite = voice.writeIndex;
    auto damp = voice.dampState;

    const auto output = runMono ({ input.begin() + rate, input.end() });

    // Computed here from the input history, not from the voice's ring.
    const auto delaySamples = (20.0f * 0.001f) * (float) rate;
    // About 0.425 at 44.1 kHz, so the filter goes some 57 % of the way to its input with each
    // sample.
    const auto damping = std::exp (-37699.113f / (float) rate);

    for (int i = 0; i < 2 * rate; ++i)
    {
        // The ring slot that sample i is written to. The read position lies 20 ms behind it and
        // wraps by n when negative: from slot 0, 0 - 882 + 1327 = 445.
        const auto write = (startWrite + i) % n;
        auto readPosition = (float) write - delaySamples;
        if (readPosition < 0.0f)
            readPosition += (float) n;

        const auto whole = (int) readPosition;
        const auto frac = readPosition - (float) whole;
        // With n = 1327, write = 0 and whole = 445 this gives 882 samples ago, and 881 for the
        // next tap. The second tap wraps to slot 0 when whole is the last slot.
        const auto back0 = (write - whole + n) % n; // how many samples ago each tap was written
        const auto back1 = (write - (whole + 1) % n + n) % n;
        // Counts from the start of the whole input, one second of which has already run. A tap
        // reaches back less than n samples, so the indices below cannot go negative.
        const auto now = rate + i;
        const auto y0 = input[(size_t) (now - back0)];
        const auto y1 = input[(size_t) (now - back1)];

        // Interpolates between the taps, then low-passes. The result is compared bit for bit, so
        // regrouping these float operations could fail the test.
        damp = ((y1 - y0) * frac + y0 - damp) * (1.0f - damping) + damp;
        const auto expected = 0.5f * input[(size_t) now] + 0.5f * damp;

        ASSERT_TRUE (sameBits (output[(size_t) i], expected)) << "sample " << i;
    }
}

TEST (Bypass, AboveHalfLeavesAudioUntouchedAndFreezesBothVoices)
{
    // Twins that hear the same audio, except that one also gets a bypassed stretch which the other
    // never sees.
    EnginePedal bypassedInBetween, neverBypassed;
    bypassedInBetween.prepare (48000.0);
    neverBypassed.prepare (48000.0);

    Channels before { noise (4800, 1), noise (4800, 2) };
    Channels during { noise (4800, 3), noise (4800, 4) };
    Channels after { noise (4800, 5), noise (4800, 6) };

    auto beforeA = before, beforeB = before;
    bypassedInBetween.run (beforeA);
    neverBypassed.run (beforeB);

    bypassedInBetween.setBypass (true);
    auto duringA = during;
    bypassedInBetween.run (duringA, 100);
    EXPECT_EQ (duringA, during);
    // The twin has not run since the first stretch, so equal state means that bypass moved neither
    // the line, the sweep nor the smoothers.
    expectVoicesEqual (bypassedInBetween.getVoice (0), neverBypassed.getVoice (0));
    expectVoicesEqual (bypassedInBetween.getVoice (1), neverBypassed.getVoice (1));

    bypassedInBetween.setBypass (false);
    auto afterA = after, afterB = after;
    bypassedInBetween.run (afterA);
    neverBypassed.run (afterB);
    EXPECT_EQ (afterA, afterB);
}

TEST (Bypass, ExactlyHalfIsProcessed)
{
    EnginePedal pedal;
    pedal.prepare (44100.0);
    // Through the parameter a boolean snaps to 0 or 1; the raw cell itself can hold 0.5.
    pedal.values.bypass = 0.5f;

    const auto input = noise (2048, 9);
    EXPECT_NE (pedal.runMono (input), input);
    // The voice advanced by the whole buffer: the write index wrapped once, to 2048 - 1327 = 721.
    EXPECT_EQ (pedal.getVoice (0).writeIndex, 2048 % 1327);
}

//==============================================================================
TEST_F (EngineFixture, RateSmootherCoversSixtyThreePercentOfAJumpInTenMilliseconds)
{
    pedal.prepare (44100.0);
    pedal.setRate (0.0f);
    runMono (std::vector<float> (44100, 0.0f));
    ASSERT_NEAR (pedal.getVoice (0).smoothedRate, 0.08f, 1e-5f); // settles to within rounding

    pedal.setRate (1.0f);
    // How much of the jump from 0.08 Hz to 8 Hz is done, read afresh from the voice at each call.
    const auto fraction = [&] { return (pedal.getVoice (0).smoothedRate - 0.08f) / (8.0f - 0.08f); };

    // 10 ms are 441 samples. After 440 the glide must still be short of 1 - 1/e, about 0.632; one
    // more sample brings it there, at about 5.09 Hz.
    runMono (std::vector<float> (440, 0.0f));
    EXPECT_LT (fraction(), 1.0f - std::exp (-1.0f));
    runMono (std::vector<float> (1, 0.0f));
    EXPECT_NEAR (fraction(), 1.0f - std::exp (-1.0f), 0.002f);
}

TEST_F (EngineFixture, MonoBufferAdvancesVoiceZeroOnly)
{
    pedal.prepare (44100.0);
    runMono (noise (1000, 4));

    EXPECT_EQ (pedal.getVoice (0).writeIndex, 1000);
    expectFreshVoice (pedal.getVoice (1), 1327);
}

TEST_F (EngineFixture, ChannelsBeyondTheSecondAreUntouched)
{
    pedal.prepare (44100.0);
    Channels channels { noise (3000, 1), noise (3000, 2), noise (3000, 3) };
    const auto original = channels;
    // Blocks of 333 do not divide 3000, so the run ends with a short block of 3.
    pedal.run (channels, 333);

    EXPECT_NE (channels[0], original[0]);
    EXPECT_NE (channels[1], original[1]);
    EXPECT_EQ (channels[2], original[2]);
}

TEST_F (EngineFixture, ProcessingBeforePrepareUsesTheDefaultRate)
{
    EnginePedal unprepared;
    Channels channels { noise (2000, 1), noise (2000, 2) };
    auto expected = channels;

    unprepared.run (channels, 64);
    // The constructor only reserves, so these sizes show that the first block itself set up the
    // lines for the default rate.
    EXPECT_EQ (unprepared.getVoice (0).delay.size(), 1327u);
    EXPECT_EQ (unprepared.getVoice (1).delay.size(), 1327u);

    pedal.prepare (44100.0);
    pedal.run (expected, 64);
    EXPECT_EQ (channels, expected);
}

TEST_F (EngineFixture, PrepareAtANewRateResetsBothVoices)
{
    pedal.prepare (44100.0);
    // Knobs away from their defaults and some audio move the voices off their start state, so that
    // a reset has something to undo. Prepare leaves the knob values as they are.
    pedal.setRate (0.9f);
    pedal.setDepth (1.0f);
    Channels channels { noise (5000, 1), noise (5000, 2) };
    pedal.run (channels);

    pedal.prepare (48000.0);
    expectFreshVoice (pedal.getVoice (0), 1444);
    expectFreshVoice (pedal.getVoice (1), 1444);
}

TEST_F (EngineFixture, EmptyBlocksDoNoWork)
{
    pedal.prepare (44100.0);
    float sample = 0.25f;
    // Both channels point at one single float, so a block that wrote anything would show in it.
    float* channels[] { &sample, &sample };

    // First samples without channels, then channels without samples: neither may advance a voice.
    pedal.process (channels, 0, 64);
    pedal.process (channels, 2, 0);

    EXPECT_EQ (sample, 0.25f);
    expectFreshVoice (pedal.getVoice (0), 1327);
    expectFreshVoice (pedal.getVoice (1), 1327);
}

TEST_F (EngineFixture, MatchesTheReferenceAcrossRandomBlocksAndSettings)
{
    // The pedal goes in unprepared, as the fixture made it.
    expectMatchesTheReferenceAcrossRandomBlocksAndSettings (pedal);
}

TEST (Engine, ProcessingAllocatesFreesAndLocksNothingPreparedOrNot)
{
    expectProcessingAllocatesFreesAndLocksNothingPreparedOrNot<EnginePedal>();
}
