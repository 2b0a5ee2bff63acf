// Prints fingerprints of the C library's results that the chorus's sound rests
// on: the LFO's sines, over phases far denser than any render's, and the
// per-block constants at every whole sample rate up to 768 kHz and at Rate
// values across the whole range. Two builds whose lines are the same (another
// processor's, another C library's) compute these alike, so the engine, whose
// other arithmetic is plain IEEE operations, sounds the same from both.
// scripts/compare-builds.sh compares two builds' lines.
#include "engine/Chorus.h"

#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <vector>

namespace
{
/** FNV-1a over the bits of floats, which tells two runs apart on any one bit. */
class Fingerprint
{
public:
    void add (float value) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        hash = (hash ^ bits) * prime;
    }

    void print (const char* what, long long first) const
    {
        std::cout << what << " " << first << " " << std::hex << std::setw (16) << std::setfill ('0') << hash << std::dec << "\n";
    }

private:
    static constexpr std::uint64_t prime = 1099511628211ull;
    std::uint64_t hash = 14695981039346656037ull;
};

constexpr int valuesPerLine = 1 << 20;
constexpr int phaseSteps = 1 << 23; // phases k / 2^23 over one LFO cycle
constexpr int rateStride = 16; // every 16th float Rate from 0 to 1
constexpr int highestSampleRate = 768000; // Hz

void printLfo (const kr7engine::LfoSine& sine)
{
    std::vector<double> phases (valuesPerLine);
    std::vector<float> lfos (valuesPerLine);

    for (int first = 0; first < phaseSteps; first += valuesPerLine)
    {
        for (int i = 0; i < valuesPerLine; ++i)
            phases[(size_t) i] = (double) (first + i) / (double) phaseSteps;

        sine.compute (phases.data(), lfos.data(), valuesPerLine);
        Fingerprint fingerprint;

        for (const auto lfo : lfos)
            fingerprint.add (lfo);

        fingerprint.print ("lfo", first);
    }
}

void printRates()
{
    constexpr std::uint32_t one = 0x3f800000; // the bits of 1.0f
    constexpr std::uint32_t bitsPerLine = (std::uint32_t) valuesPerLine * rateStride;

    for (std::uint32_t first = 0; first <= one; first += bitsPerLine)
    {
        Fingerprint fingerprint;

        for (auto bits = first; bits < first + bitsPerLine && bits <= one; bits += rateStride)
        {
            float rate;
            std::memcpy (&rate, &bits, sizeof (rate));
            fingerprint.add (kr7engine::chorus::lfoRateHz (rate));
        }

        fingerprint.print ("rate", first);
    }
}

void printSampleRateConstants()
{
    Fingerprint smoothing, damping;

    for (int sampleRate = 1; sampleRate <= highestSampleRate; ++sampleRate)
    {
        smoothing.add (kr7engine::chorus::smoothingPerSample ((float) sampleRate));
        damping.add (kr7engine::chorus::lowPassDamping ((float) sampleRate));
    }

    smoothing.print ("smoothing", 1);
    damping.print ("damping", 1);
}
} // namespace

int main()
{
    printLfo (kr7engine::LfoSine {});
    printRates();
    printSampleRateConstants();
    return 0;
}
