#pragma once

#include "ReferenceMath.h"
#include "engine/DenormalsFlushed.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kr7test
{
/** The chorus written out the plain way, one sample and one channel at a time,
    in the algorithm's own order of operations. The plug-in's engine must match
    it bit for bit, whatever it does to be fast.
*/
struct ReferenceVoice
{
    std::vector<float> delay;
    int writeIndex = 0;
    double phase = 0.0;
    float dampState = 0.0f;
    float smoothedRate = 0.0f;
    float smoothedDepth = 0.0f;

    void reset (int length)
    {
        delay.assign ((size_t) length, 0.0f);
        writeIndex = 0;
        phase = 0.0;
        dampState = 0.0f;
        smoothedRate = 0.40094978f;
        smoothedDepth = 2.25f;
    }
};

struct ReferenceChorus
{
    ReferenceVoice voices[2];
    double sampleRate = 44100.0;

    // Where set, every LFO phase computed is appended here (tests count what the engine's sine does with them).
    std::vector<double>* phasesSeen = nullptr;

    // A non-finite rate or depth is replaced by the last finite one the block saw (the defaults before any).
    float lastFiniteRate = 0.35f;
    float lastFiniteDepth = 0.5f;

    static int lineLength (double sr) { return std::max ((int) std::ceil (0.03 * sr), 12) + 4; }

    void prepare (double sr)
    {
        sampleRate = sr;
        for (auto& v : voices)
            v.reset (lineLength (sr));
    }

    /** One block: channels is an array of numChannels pointers. */
    void process (float* const* channels, int numChannels, int numSamples, float rateValue, float depthValue, float bypassValue)
    {
        const kr7engine::DenormalsFlushed denormalsFlushed; // the flags every block runs with

        if (bypassValue > 0.5f)
            return;

        if (std::isfinite (rateValue))
            lastFiniteRate = rateValue;
        if (std::isfinite (depthValue))
            lastFiniteDepth = depthValue;

        rateValue = lastFiniteRate;
        depthValue = lastFiniteDepth;

        if (numChannels <= 0)
            return;

        const float sr = (float) sampleRate;
        const float a = reference::exp (-1.0f / (0.01f * sr));
        const float rateTarget = 0.08f * reference::pow100 (rateValue);
        const float depthTarget = 4.5f * depthValue;
        const float d = reference::exp (-37699.113f / sr);
        const int length = lineLength ((double) sr);

        for (int ch = 0; ch < std::min (numChannels, 2); ++ch)
        {
            auto& v = voices[ch];

            for (int i = 0; i < numSamples; ++i)
            {
                const float x = channels[ch][i];

                if (v.delay.empty())
                    v.reset (length);

                const int n = (int) v.delay.size();

                v.smoothedRate = (rateTarget - v.smoothedRate) * (1.0f - a) + v.smoothedRate;
                v.smoothedDepth = (depthTarget - v.smoothedDepth) * (1.0f - a) + v.smoothedDepth;

                double p = v.phase + (double) v.smoothedRate / (double) sr;
                if (p >= 1.0)
                    p = p - 1.0;
                v.phase = p;

                if (phasesSeen != nullptr)
                    phasesSeen->push_back (p);

                const float lfo = reference::sineToFloat (6.283185307179586 * p);

                float D = ((v.smoothedDepth * lfo + 20.0f) * 0.001f) * sr;
                if ((float) (n - 3) < D)
                    D = (float) (n - 3);

                // A non-finite sample goes into the line as silence, one beyond +-2^125 at
                // that limit; the dry half keeps what came in.
                v.delay[(size_t) v.writeIndex] = ! std::isfinite (x) ? 0.0f : std::clamp (x, -0x1p125f, 0x1p125f);

                float r = (float) v.writeIndex - D;
                while (r < 0.0f)
                    r += (float) n;

                const int t = (int) r;
                const float frac = r - (float) t;
                const int i0 = t % n;
                const int i1 = (i0 + 1) % n;

                const float y0 = v.delay[(size_t) i0];
                const float y1 = v.delay[(size_t) i1];
                const float y = (y1 - y0) * frac + y0;

                v.writeIndex = (v.writeIndex + 1) % n;
                v.dampState = (y - v.dampState) * (1.0f - d) + v.dampState;

                channels[ch][i] = 0.5f * x + 0.5f * v.dampState;
            }
        }
    }
};
} // namespace kr7test
