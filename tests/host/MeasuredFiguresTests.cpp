// The pedal's figures, measured from what the built bundle puts out and nothing
// else: the LFO's rate, the swept delay's extremes, the low-pass's corner and
// the dry/wet mix. The exactness tests compare with a transcription of the
// engine, which repeats its constants; these catch a constant that is wrong in
// both.
#include "HostedBundleTesting.h"

#include <cmath>
#include <limits>

using kr7test::renderHosted;

namespace
{
/** The output is half the dry input plus half the low-passed delay: the wet half, doubled. */
double wetAt (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int channel, int i)
{
    return 2.0 * (double) output.getSample (channel, i) - (double) input.getSample (channel, i);
}

//==============================================================================
/** The swept delay, read off the sound. Both channels carry a ramp that climbs
    by one each sample and starts again every rampLength samples, the right one
    half a ramp after the left. The delayed ramp, interpolated, is the ramp's
    value at the read position, so the input minus the wet signal is the delay
    in samples (plus the low-pass's lag on a ramp, under a 50th of a
    millisecond at 48 kHz). Near a ramp's restart the taps straddle the jump,
    so each sample is read from the channel whose read position is farther
    from its restart.
*/
struct SweptDelay
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int rampLength = 4096; // beyond the longest delay, exact in a float

    SweptDelay (float rate, float depth, double seconds)
    {
        const auto numSamples = (int) (seconds * sampleRate);
        juce::AudioBuffer<float> input (2, numSamples);

        for (int i = 0; i < numSamples; ++i)
            for (int channel = 0; channel < 2; ++channel)
                input.setSample (channel, i, (float) ((i + channel * rampLength / 2) % rampLength));

        const auto output = renderHosted (input, sampleRate, { 512 }, { { 0, "Rate", rate }, { 0, "Depth", depth } });

        // From 100 ms on, when the line holds only input and the Depth set at the
        // start has taken over from the default (ten of the smoother's time constants).
        auto previous = 0.02 * sampleRate;

        for (int i = (int) (0.1 * sampleRate); i < numSamples; ++i)
        {
            const auto distanceFromRestart = [&] (int channel) {
                const auto readPosition = std::fmod ((double) input.getSample (channel, i) - previous + rampLength, (double) rampLength);
                return std::min (readPosition, rampLength - readPosition);
            };
            const auto channel = distanceFromRestart (0) >= distanceFromRestart (1) ? 0 : 1;
            const auto delay = std::fmod ((double) input.getSample (channel, i) - wetAt (input, output, channel, i) + rampLength, (double) rampLength);

            samples.push_back (delay);
            previous = delay;
        }
    }

    double longestMs() const { return *std::max_element (samples.begin(), samples.end()) * 1000.0 / sampleRate; }
    double shortestMs() const { return *std::min_element (samples.begin(), samples.end()) * 1000.0 / sampleRate; }

    /** Upward crossings of the middle of the sweep, one per LFO cycle: the cycles between the first and the last, per second. */
    double lfoHz() const
    {
        const auto middle = (*std::max_element (samples.begin(), samples.end()) + *std::min_element (samples.begin(), samples.end())) / 2.0;
        std::vector<double> crossings;

        for (size_t i = 1; i < samples.size(); ++i)
            if (samples[i - 1] < middle && samples[i] >= middle)
                crossings.push_back ((double) (i - 1) + (middle - samples[i - 1]) / (samples[i] - samples[i - 1]));

        if (crossings.size() < 2)
            return 0.0;

        return (double) (crossings.size() - 1) * sampleRate / (crossings.back() - crossings.front());
    }

    std::vector<double> samples; // the delay in samples, from 100 ms on
};

//==============================================================================
/** The wet signal's level against a sine's, with the sweep at rest (Depth 0). */
double wetGain (double frequency, double sampleRate)
{
    const auto numSamples = (int) (0.2 * sampleRate);
    juce::AudioBuffer<float> input (1, numSamples);

    for (int i = 0; i < numSamples; ++i)
        input.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));

    const auto output = renderHosted (input, sampleRate, { 512 }, { { 0, "Depth", 0.0f } });
    double wetEnergy = 0.0, dryEnergy = 0.0;

    for (int i = (int) (0.1 * sampleRate); i < numSamples; ++i) // the delayed sine through, the sweep at rest
    {
        wetEnergy += juce::square (wetAt (input, output, 0, i));
        dryEnergy += juce::square ((double) input.getSample (0, i));
    }

    return std::sqrt (wetEnergy / dryEnergy);
}
} // namespace

//==============================================================================
TEST (MeasuredFigures, LfoRunsAtPointZeroEightHzTimesAHundredToTheRate)
{
    struct Case
    {
        float rate;
        double expectedHz;
        double seconds; // more than one whole cycle after the first
    };

    for (const auto& c : { Case { 0.0f, 0.08, 26.0 }, Case { 0.35f, 0.40094978, 5.5 }, Case { 1.0f, 8.0, 1.3 } })
        EXPECT_NEAR (SweptDelay (c.rate, 1.0f, c.seconds).lfoHz(), c.expectedHz, c.expectedHz * 0.002) << "Rate " << c.rate;
}

TEST (MeasuredFigures, FullDepthSweepsTheDelayFourAndAHalfMillisecondsEitherSideOfTwenty)
{
    const SweptDelay sweep (1.0f, 1.0f, 1.3);

    EXPECT_NEAR (sweep.longestMs(), 24.5, 0.05);
    EXPECT_NEAR (sweep.shortestMs(), 15.5, 0.05);
}

TEST (MeasuredFigures, NoDepthHoldsTheDelayAtTwentyMilliseconds)
{
    const SweptDelay still (0.35f, 0.0f, 0.5);

    EXPECT_NEAR (still.longestMs(), 20.0, 0.05);
    EXPECT_NEAR (still.shortestMs(), 20.0, 0.05);
}

// At 192 kHz the one-pole's response is within a third of a percent of the
// analogue low-pass it stands for, so its -3 dB point is its corner.
TEST (MeasuredFigures, LowPassIsThreeDecibelsDownAtSixKilohertz)
{
    constexpr double sampleRate = 192000.0;
    const auto halfPower = std::sqrt (0.5);
    double below = 1000.0, above = 40000.0;

    while (above - below > 1.0)
    {
        const auto middle = (below + above) / 2.0;
        (wetGain (middle, sampleRate) > halfPower ? below : above) = middle;
    }

    EXPECT_NEAR (below, 6000.0, 6000.0 * 0.02);
}

TEST (MeasuredFigures, DryAndWetAreMixedInEqualParts)
{
    // An impulse once the sweep has come to rest (a moving delay would stretch
    // or squeeze the delayed impulse), followed by silence.
    constexpr double sampleRate = 48000.0;
    constexpr int impulseAt = (int) (0.1 * sampleRate);
    juce::AudioBuffer<float> impulse (2, (int) (0.2 * sampleRate));
    impulse.clear();

    for (int channel = 0; channel < 2; ++channel)
        impulse.setSample (channel, impulseAt, 1.0f);

    const auto output = renderHosted (impulse, sampleRate, { 512 }, { { 0, "Depth", 0.0f } });

    for (int channel = 0; channel < 2; ++channel)
    {
        double wetSum = 0.0; // the delayed impulse, spread by the interpolation and the low-pass, whose gains at DC are 1

        for (int i = impulseAt + 1; i < output.getNumSamples(); ++i)
            wetSum += (double) output.getSample (channel, i);

        EXPECT_EQ (output.getSample (channel, impulseAt), 0.5f) << "the dry share, before the delay brings anything";
        EXPECT_NEAR (wetSum, 0.5, 1.0e-4) << "the wet share";
    }
}
