#include "DemoSignal.h"

#include <array>
#include <cmath>
#include <vector>

namespace kr7host
{
namespace
{
constexpr double noteSpacingSeconds = 0.15;
constexpr double ringOutSeconds = 1.5;
constexpr float peakLevel = 0.5f; // -6 dBFS leaves the chorus headroom

/** C, A minor, F and G, low to high, as MIDI notes of an open-voiced guitar. */
constexpr std::array<std::array<int, 5>, 4> chords { { { 48, 55, 60, 64, 67 },
                                                       { 45, 52, 57, 60, 64 },
                                                       { 41, 48, 53, 57, 60 },
                                                       { 43, 50, 55, 59, 62 } } };

/** Up the chord and partway down again. */
constexpr std::array<int, 8> arpeggioOrder { 0, 1, 2, 3, 4, 3, 2, 1 };
} // namespace

juce::AudioBuffer<float> synthesiseArpeggio (double sampleRate)
{
    const auto numNotes = (int) (chords.size() * arpeggioOrder.size());
    const auto totalSamples = (int) std::ceil ((numNotes * noteSpacingSeconds + ringOutSeconds) * sampleRate);

    juce::AudioBuffer<float> out (2, totalSamples);
    out.clear();

    juce::Random random (7); // a fixed seed: the same demo on every machine
    int note = 0;

    for (const auto& chord : chords)
    {
        for (const auto position : arpeggioOrder)
        {
            const auto start = (int) std::round (note++ * noteSpacingSeconds * sampleRate);
            const auto frequency = 440.0 * std::pow (2.0, (chord[(size_t) position] - 69) / 12.0);
            const auto period = std::max (2, (int) std::round (sampleRate / frequency));

            // Low strings a little to the left, high ones to the right.
            const auto angle = juce::MathConstants<float>::halfPi * (0.25f + 0.5f * (float) position / 4.0f);
            const auto gains = std::array<float, 2> { std::cos (angle), std::sin (angle) };

            // A plucked string: a burst of noise circulating in a delay of one
            // period, softened and damped a little on every pass.
            std::vector<float> string ((size_t) period);

            for (auto& s : string)
                s = random.nextFloat() * 2.0f - 1.0f;

            for (int i = start, index = 0; i < totalSamples; ++i)
            {
                const auto next = (index + 1) % period;
                const auto sample = string[(size_t) index];
                string[(size_t) index] = 0.996f * 0.5f * (sample + string[(size_t) next]);
                index = next;

                for (int ch = 0; ch < 2; ++ch)
                    out.addSample (ch, i, gains[(size_t) ch] * sample);
            }
        }
    }

    out.applyGain (peakLevel / std::max (out.getMagnitude (0, totalSamples), 1.0e-6f));
    return out;
}

} // namespace kr7host
