#pragma once

#include "engine/Chorus.h"

#include <vector>

namespace kr7test
{
using Channels = std::vector<std::vector<float>>;

/** The engine as a plug-in shell drives it, with nothing of a plug-in format:
    the parameters' values held as the VST3's parameters hold them (a knob's on
    its steps), and each block run as Kr7Processor and the LV2 run it.
*/
struct EnginePedal
{
    kr7engine::Voices voices;
    double sampleRate = kr7engine::defaultSampleRate;
    kr7engine::LfoSine lfoSine;
    kr7engine::BlockSettingsCache blockSettings;

    // What a block reads, the defaults to start with.
    kr7engine::BlockValues values { kr7engine::snappedToStep (kr7shared::parameters::rate, kr7shared::parameters::rate.defaultValue),
                                    kr7engine::snappedToStep (kr7shared::parameters::depth, kr7shared::parameters::depth.defaultValue),
                                    0.0f };
    kr7engine::FiniteSettings finiteSettings { values.rate, values.depth };

    EnginePedal() { kr7engine::reserve (voices, sampleRate); }

    void prepare (double newSampleRate)
    {
        sampleRate = kr7engine::preparedSampleRate (newSampleRate, sampleRate);
        kr7engine::prepare (voices, sampleRate);
    }

    /** As a host sets a knob's value: onto its steps. */
    /** As a shell prepares it: the engine needs no longest block. */
    void prepare (double newSampleRate, int) { prepare (newSampleRate); }

    void setRate (float rate) { values.rate = kr7engine::snappedToStep (kr7shared::parameters::rate, rate); }
    void setDepth (float depth) { values.depth = kr7engine::snappedToStep (kr7shared::parameters::depth, depth); }
    void setBypass (bool on) { values.bypass = on ? 1.0f : 0.0f; }

    float heldRate() const { return values.rate; }
    float heldDepth() const { return values.depth; }

    void process (float* const* channels, int numChannels, int numSamples)
    {
        if (const auto settings = finiteSettings.forBlock (values))
            kr7engine::process (voices, sampleRate, lfoSine, blockSettings, *settings, channels, numChannels, numSamples);
    }

    /** Processes the channels in place, in blocks of blockSize. */
    void run (Channels& channels, int blockSize = 256)
    {
        const auto numSamples = (int) channels[0].size();

        for (int start = 0; start < numSamples; start += blockSize)
        {
            std::vector<float*> pointers;
            for (auto& c : channels)
                pointers.push_back (c.data() + start);

            process (pointers.data(), (int) pointers.size(), std::min (blockSize, numSamples - start));
        }
    }

    std::vector<float> runMono (std::vector<float> samples, int blockSize = 256)
    {
        Channels channels { std::move (samples) };
        run (channels, blockSize);
        return channels[0];
    }

    const kr7engine::Voice& getVoice (int index) const { return voices[(size_t) index]; }
};
} // namespace kr7test
