// Hosts call us at any sample rate, block size and channel count, in any order of
// prepare, release and process. None of it may crash or produce a non-finite sample.

#include "ProcessorParameters.h"
#include "ReferenceChorus.h"

#include <gtest/gtest.h>

using namespace kr7test;

namespace
{
struct HostCase
{
    double sampleRate;
    std::vector<int> blockPattern; // repeated until the run's length is reached
};

std::string describe (const HostCase& c)
{
    std::string pattern;
    for (auto b : c.blockPattern)
        pattern += std::to_string (b) + " ";
    return std::to_string ((int) c.sampleRate) + " Hz, blocks " + pattern;
}

/** Drives a processor and the reference side by side through one host's life. */
struct HostSimulation
{
    Kr7Processor processor;
    ReferenceChorus reference;
    juce::MidiBuffer midi;
    juce::Random random { 1234 };

    void prepare (double rate, int blockSize)
    {
        processor.prepareToPlay (rate, blockSize);
        reference.prepare (rate);
    }

    /** Processes one block of the given shape; returns false on the first mismatch. */
    ::testing::AssertionResult processBlock (int numChannels, int numSamples)
    {
        std::vector<std::vector<float>> channels ((size_t) numChannels);
        for (auto& c : channels)
            c = noise (numSamples, random.nextInt64(), 0.9f);

        auto expected = channels;
        const auto pointersTo = [] (std::vector<std::vector<float>>& cs) {
            std::vector<float*> ps;
            for (auto& c : cs)
                ps.push_back (c.data());
            return ps;
        };

        auto pointers = pointersTo (channels);
        auto expectedPointers = pointersTo (expected);

        juce::AudioBuffer<float> buffer (pointers.data(), numChannels, numSamples);
        processor.processBlock (buffer, midi);
        reference.process (expectedPointers.data(), numChannels, numSamples,
                           rawValue (processor, "rate"), rawValue (processor, "depth"), rawValue (processor, "bypass"));

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
            {
                const auto out = channels[(size_t) ch][(size_t) i];
                if (! std::isfinite (out))
                    return ::testing::AssertionFailure() << "non-finite output on channel " << ch << " at " << i;
                if (! sameBits (out, expected[(size_t) ch][(size_t) i]))
                    return ::testing::AssertionFailure() << "differs from the reference on channel " << ch << " at " << i;
            }

        return ::testing::AssertionSuccess();
    }

    void setRandomParameters()
    {
        setParameter (processor, "rate", random.nextFloat());
        setParameter (processor, "depth", random.nextFloat());
    }
};
} // namespace

TEST (ExtremeHosts, AnyRateAndBlockSizeGivesFiniteOutputThatMatchesTheReference)
{
    std::vector<HostCase> cases;
    for (auto rate : { 1.0, 400.0, 8000.0, 22050.0, 44100.0, 192000.0, 384000.0, 768000.0 })
    {
        for (auto block : { 1, 7, 64, 4096, 65536 })
            cases.push_back ({ rate, { block } });

        cases.push_back ({ rate, { 512, 1, 7, 0, 333, 4096, 2, 64 } });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (describe (c));
        HostSimulation host;
        host.prepare (c.sampleRate, c.blockPattern.front());

        // Up to a tenth of a second and at least three of the largest blocks, with the
        // settings changing between blocks.
        const auto largestBlock = *std::max_element (c.blockPattern.begin(), c.blockPattern.end());
        const auto totalSamples = std::max (std::min ((int) (c.sampleRate / 10.0), 20000), 3 * largestBlock);
        int done = 0;

        for (size_t b = 0; done < totalSamples; ++b)
        {
            const auto numSamples = std::min (c.blockPattern[b % c.blockPattern.size()], totalSamples - done);
            host.setRandomParameters();
            ASSERT_TRUE (host.processBlock (2, numSamples)) << "block " << b;
            done += numSamples;
        }
    }
}

TEST (ExtremeHosts, LifecycleOrdersAndChannelCounts)
{
    HostSimulation host;

    // Processing before any prepare runs at 44100 Hz.
    for (int channels = 0; channels <= 8; ++channels)
        ASSERT_TRUE (host.processBlock (channels, 300)) << channels << " channels before prepare";

    // The same again after every kind of re-preparation.
    const std::function<void()> lifecycles[] {
        [&] { host.prepare (48000.0, 512); },
        [&] { host.prepare (96000.0, 512); host.prepare (44100.0, 64); },
        [&] { host.processor.releaseResources(); host.prepare (22050.0, 128); },
        [&] { host.processor.releaseResources(); },
        [&] { host.processor.reset(); },
    };

    for (size_t step = 0; step < std::size (lifecycles); ++step)
    {
        lifecycles[step]();

        for (int channels = 0; channels <= 8; ++channels)
        {
            host.setRandomParameters();
            ASSERT_TRUE (host.processBlock (channels, 700)) << "lifecycle " << step << ", " << channels << " channels";
            ASSERT_TRUE (host.processBlock (channels, 0)) << "lifecycle " << step << ", " << channels << " channels, empty";
        }
    }
}

TEST (ExtremeHosts, NonsenseSampleRatesKeepTheLastOneThatMadeSense)
{
    using Limits = std::numeric_limits<double>;

    // Beside the plainly wrong ones, rates whose float is 0 or subnormal (which the
    // per-sample work would divide by) and rates whose line would not fit.
    for (const auto nonsense : { 0.0, -0.0, -48000.0, std::nan (""), Limits::infinity(), -Limits::infinity(),
                                 1.0e-40, 1.0e-50, Limits::denorm_min(), 5.0000001e8, 7.2e10, 1.0e300, Limits::max() })
    {
        SCOPED_TRACE (nonsense);

        Kr7Processor processor;
        processor.prepareToPlay (48000.0, 512);
        processor.prepareToPlay (nonsense, 512);
        EXPECT_EQ (processor.getVoice (0).delay.size(), 1444u);

        const auto input = noise (4096, 8, 0.9f);
        juce::AudioBuffer<float> buffer (2, 4096);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data(), 4096);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        Kr7Processor at48k;
        at48k.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> expected (2, 4096);
        for (int ch = 0; ch < 2; ++ch)
            expected.copyFrom (ch, 0, input.data(), 4096);
        at48k.processBlock (expected, midi);

        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (sameBits (buffer.getReadPointer (ch), expected.getReadPointer (ch), 4096));
    }
}

TEST (ExtremeHosts, TinyAndHugeButUsableRatesMatchTheReference)
{
    // The smallest normal float rate, where every delay flushes to 0 samples; 1 Hz;
    // and the highest rate taken, whose line of 1.5e7 samples still has exact float indices.
    for (const auto rate : { 1.2e-38, 1.0, 5.0e8 })
    {
        SCOPED_TRACE (rate);
        HostSimulation host;
        host.prepare (rate, 4096);
        EXPECT_EQ (host.processor.getVoice (0).delay.size(), (size_t) Kr7Processor::delayLineLength (rate));

        for (int block = 0; block < 3; ++block)
        {
            host.setRandomParameters();
            ASSERT_TRUE (host.processBlock (2, 4096)) << "block " << block;
        }
    }
}

//==============================================================================
namespace
{
/** How a broken host or automation lane can put a value into a parameter. */
enum class Route
{
    rawCell, // the atomic the engine reads
    parameterObject // setValueNotifyingHost, as the VST3 layer and the editor do
};

struct NonFiniteCase
{
    const char* parameterID;
    Route route;
    float value;
};

std::string describe (const NonFiniteCase& c)
{
    return std::string (c.parameterID) + (c.route == Route::rawCell ? " raw cell " : " parameter ") + std::to_string (c.value);
}

void setThrough (Route route, Kr7Processor& processor, const char* id, float value)
{
    if (route == Route::rawCell)
        processor.apvts.getRawParameterValue (id)->store (value);
    else
        setParameter (processor, id, value);
}

/** A stereo block of noise through the processor; the output. */
std::vector<std::vector<float>> runBlock (Kr7Processor& processor, juce::int64 seed, int numSamples = 512)
{
    std::vector<std::vector<float>> channels { noise (numSamples, seed), noise (numSamples, seed + 1) };
    float* pointers[] { channels[0].data(), channels[1].data() };
    juce::AudioBuffer<float> buffer (pointers, 2, numSamples);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    return channels;
}

bool allFinite (const std::vector<std::vector<float>>& channels)
{
    for (auto& c : channels)
        for (auto s : c)
            if (! std::isfinite (s))
                return false;
    return true;
}
} // namespace

TEST (HostileHosts, NonFiniteRateOrDepthLeavesTheSoundAsIfNeverSent)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();

    // Through the parameter object an infinity is clamped into 0..1 by JUCE; only a
    // NaN gets through there, and everything gets through the raw cell.
    const NonFiniteCase cases[] {
        { "rate", Route::parameterObject, nan },
        { "depth", Route::parameterObject, nan },
        { "rate", Route::rawCell, nan },
        { "rate", Route::rawCell, inf },
        { "rate", Route::rawCell, -inf },
        { "depth", Route::rawCell, nan },
        { "depth", Route::rawCell, inf },
        { "depth", Route::rawCell, -inf },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (describe (c));

        // Twins: one hears the non-finite value for a while, the other never does.
        Kr7Processor hearsIt, neverDoes;
        for (auto* processor : { &hearsIt, &neverDoes })
        {
            processor->prepareToPlay (48000.0, 512);
            setParameter (*processor, "rate", 0.8f);
            setParameter (*processor, "depth", 0.9f);
        }

        juce::int64 seed = 0;
        const auto bothRun = [&] {
            seed += 2;
            const auto heard = runBlock (hearsIt, seed);
            const auto expected = runBlock (neverDoes, seed);
            EXPECT_TRUE (allFinite (heard)) << "block " << seed / 2;

            for (size_t ch = 0; ch < 2; ++ch)
                ASSERT_TRUE (sameBits (heard[ch].data(), expected[ch].data(), 512)) << "block " << seed / 2 << " channel " << ch;
        };

        for (int block = 0; block < 3; ++block)
            bothRun();

        setThrough (c.route, hearsIt, c.parameterID, c.value);

        for (int block = 0; block < 5; ++block)
            bothRun();

        // A finite value again, in both.
        for (auto* processor : { &hearsIt, &neverDoes })
            setParameter (*processor, c.parameterID, 0.2f);

        for (int block = 0; block < 5; ++block)
            bothRun();

        for (int v = 0; v < 2; ++v)
            EXPECT_TRUE (sameVoiceState (hearsIt.getVoice (v), neverDoes.getVoice (v)));
    }
}

TEST (HostileHosts, BeforeAnyFiniteValueTheDefaultsStandIn)
{
    Kr7Processor hearsNaN, atDefaults;
    hearsNaN.prepareToPlay (44100.0, 512);
    atDefaults.prepareToPlay (44100.0, 512);

    hearsNaN.apvts.getRawParameterValue ("rate")->store (std::numeric_limits<float>::quiet_NaN());
    hearsNaN.apvts.getRawParameterValue ("depth")->store (std::numeric_limits<float>::quiet_NaN());

    for (juce::int64 seed = 0; seed < 10; seed += 2)
    {
        const auto heard = runBlock (hearsNaN, seed);
        const auto expected = runBlock (atDefaults, seed);

        for (size_t ch = 0; ch < 2; ++ch)
            ASSERT_TRUE (sameBits (heard[ch].data(), expected[ch].data(), 512)) << "channel " << ch;
    }
}

TEST (HostileHosts, BypassOfNaNCountsAsNotBypassed)
{
    Kr7Processor processor;
    processor.prepareToPlay (48000.0, 512);
    processor.apvts.getRawParameterValue ("bypass")->store (std::numeric_limits<float>::quiet_NaN());

    Kr7Processor active;
    active.prepareToPlay (48000.0, 512);

    // Past the first 20 ms, where the chorus would only halve the input.
    for (juce::int64 seed = 0; seed < 8; seed += 2)
    {
        const auto output = runBlock (processor, seed);
        const auto expected = runBlock (active, seed);

        for (size_t ch = 0; ch < 2; ++ch)
            ASSERT_TRUE (sameBits (output[ch].data(), expected[ch].data(), 512)) << "channel " << ch;
    }

    EXPECT_GT (processor.getVoice (0).writeIndex, 0);
}

TEST (HostileHosts, ValuesFarOutsideTheRangesKeepTheTapsInsideTheLines)
{
    // Only the raw cell can hold these: they drive the delay to huge, negative,
    // infinite and NaN values. The taps must stay inside the lines (the address
    // sanitizer build checks every read) and the output finite.
    const std::pair<float, float> rateAndDepth[] {
        { 1.0e30f, 0.5f },
        { 0.5f, 1.0e30f },
        { 0.5f, -1.0e30f },
        { 0.5f, std::numeric_limits<float>::max() },
        { 1.0e30f, -1.0e30f },
        { -1.0e30f, 2.0f },
        { 0.5f, 0.5f },
    };

    Kr7Processor processor;
    processor.prepareToPlay (44100.0, 512);
    juce::int64 seed = 0;

    for (const auto& [rate, depth] : rateAndDepth)
    {
        SCOPED_TRACE (std::to_string (rate) + ", " + std::to_string (depth));
        processor.apvts.getRawParameterValue ("rate")->store (rate);
        processor.apvts.getRawParameterValue ("depth")->store (depth);

        for (int block = 0; block < 4; ++block)
            ASSERT_TRUE (allFinite (runBlock (processor, seed += 2, 1500))) << "block " << block;

        for (int v = 0; v < 2; ++v)
        {
            const auto& voice = processor.getVoice (v);
            EXPECT_GE (voice.writeIndex, 0);
            EXPECT_LT (voice.writeIndex, (int) voice.delay.size());
        }
    }
}

TEST (HostileHosts, SamplesNearTheLargestFloatsCannotOverflowTheChorus)
{
    // Neighbouring samples of opposite sign near the largest float: their difference
    // in the interpolation would overflow to an infinity and stay in the low-pass.
    Kr7Processor processor;
    processor.prepareToPlay (48000.0, 512);
    constexpr auto largest = std::numeric_limits<float>::max();

    std::vector<float> huge (4096);
    for (size_t i = 0; i < huge.size(); ++i)
        huge[i] = (i % 2 == 0 ? largest : -largest);

    float* channel[] { huge.data() };
    juce::AudioBuffer<float> buffer (channel, 1, (int) huge.size());
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_TRUE (allFinite ({ huge }));

    // And ordinary audio afterwards is finite too: nothing stuck in the low-pass.
    EXPECT_TRUE (allFinite (runBlock (processor, 7, 4096)));
    EXPECT_TRUE (std::isfinite (processor.getVoice (0).dampState));
}
