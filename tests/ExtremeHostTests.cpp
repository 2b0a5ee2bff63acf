// Hosts call us at any sample rate, block size and channel count, in any order of
// prepare, release and process. None of it may crash or produce a non-finite sample.

#include "ReferenceChorus.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using namespace kr7test;

namespace
{
struct HostCase
{
    double sampleRate;
    std::vector<int> blockPattern; // repeated until the run's length is reached
};

// The rate is cut to a whole number, which loses nothing for the rates listed below.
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
    // The fixed seed feeds both the noise and the parameter changes, so a failing run repeats
    // exactly.
    juce::Random random { 1234 };

    // The reference is given only the rate, so the announced block size must not affect the
    // expected output.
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

        // Copied before anything runs, because both sides overwrite their input in place.
        auto expected = channels;
        // Takes the channels by reference, since pointers into a copy would dangle on return. With
        // no channels the list is empty.
        const auto pointersTo = [] (std::vector<std::vector<float>>& cs)
        {
            std::vector<float*> ps;
            for (auto& c : cs)
                ps.push_back (c.data());
            return ps;
        };

        auto pointers = pointersTo (channels);
        auto expectedPointers = pointersTo (expected);

        // The buffer refers to the vectors' own memory, so the processor's output lands in
        // channels.
        juce::AudioBuffer<float> buffer (pointers.data(), numChannels, numSamples);
        processor.processBlock (buffer, midi);
        // Nothing changes the parameters between the two calls, so both sides work from the same
        // settings.
        reference.process (expectedPointers.data(), numChannels, numSamples,
                           rawValue (processor, "rate"), rawValue (processor, "depth"), rawValue (processor, "bypass"));

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
            {
                const auto out = channels[(size_t) ch][(size_t) i];
                // Checked first, because two NaNs with the same bits would pass the comparison
                // below.
                if (! std::isfinite (out))
                    return ::testing::AssertionFailure() << "non-finite output on channel " << ch << " at " << i;
                if (! sameBits (out, expected[(size_t) ch][(size_t) i]))
                    return ::testing::AssertionFailure() << "differs from the reference on channel " << ch << " at " << i;
            }

        return ::testing::AssertionSuccess();
    }

    // Leaves bypass as it is. Each call draws from the generator that also seeds the noise, so
    // adding or moving a call changes all later input.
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

        // Only the first size, 512, is announced to prepare, so the 4096 block arrives larger than
        // promised. The 0 makes no progress, but its neighbours do, so the loop below still ends.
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
        // At 44100 Hz, blocks of 64 give max(4410, 192) = 4410 samples. At 1 Hz the tenth of a
        // second truncates to 0, and three blocks of 1 give 3.
        const auto totalSamples = std::max (std::min ((int) (c.sampleRate / 10.0), 20000), 3 * largestBlock);
        int done = 0;

        for (size_t b = 0; done < totalSamples; ++b)
        {
            // The last block is cut to end exactly on the total. The mixed pattern adds up to
            // 5015, so a run of 12288 has two full rounds, then 512, 1, 7, 0, 333 and 1405 in
            // place of 4096.
            const auto numSamples = std::min (c.blockPattern[b % c.blockPattern.size()], totalSamples - done);
            host.setRandomParameters();
            ASSERT_TRUE (host.processBlock (2, numSamples)) << "block " << b;
            done += numSamples;
        }
    }
}

TEST (ExtremeHosts, LifecycleOrdersAndChannelCounts)
{
    // One host lives through the whole test, so each step starts from the state the previous one
    // left behind.
    HostSimulation host;

    // Processing before any prepare runs at 44100 Hz.
    for (int channels = 0; channels <= 8; ++channels)
        ASSERT_TRUE (host.processBlock (channels, 300)) << channels << " channels before prepare";

    // The same again after every kind of re-preparation.
    const std::function<void()> lifecycles[] {
        // The reference hears of the prepares but not of releaseResources or reset, so the last
        // two steps pass only if the processor plays on unchanged through them.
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
            // 700 samples exceed every block size announced above, the largest being 512.
            ASSERT_TRUE (host.processBlock (channels, 700)) << "lifecycle " << step << ", " << channels << " channels";
            // An empty block has no samples to compare, so any state it disturbed shows up only in
            // the next block that has some.
            ASSERT_TRUE (host.processBlock (channels, 0)) << "lifecycle " << step << ", " << channels << " channels, empty";
        }
    }
}

TEST (ExtremeHosts, NonsenseSampleRatesKeepTheLastOneThatMadeSense)
{
    // NaN compares false with everything and infinity counts as above zero, so these are different
    // cases for a range check.
    for (const auto nonsense : { 0.0, -48000.0, std::nan (""), std::numeric_limits<double>::infinity() })
    {
        SCOPED_TRACE (nonsense);

        Kr7Processor processor;
        processor.prepareToPlay (48000.0, 512);
        processor.prepareToPlay (nonsense, 512);
        // Checks the line length directly, besides the audio below.
        EXPECT_EQ (processor.getVoice (0).delay.size(), 1444u);

        const auto input = noise (4096, 8, 0.9f);
        juce::AudioBuffer<float> buffer (2, 4096);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data(), 4096);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        // This one never sees the nonsense rate, and its output must match to the bit.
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
