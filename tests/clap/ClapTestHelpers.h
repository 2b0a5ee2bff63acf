#pragma once

#include "ClapModule.h"
#include "HostedBundleTesting.h"

#include <string>
#include <vector>

namespace kr7test
{
constexpr auto stereoId = "com.morvanerededa.kr7rerazu.stereo";
constexpr auto monoId = "com.morvanerededa.kr7rerazu.mono";

/** The parameters' IDs, as saved projects know them. */
constexpr uint32_t rateId = 1, depthId = 2, bypassId = 3;

inline const char* idFor (int numChannels)
{
    return numChannels == 1 ? monoId : stereoId;
}

/** An event a host queues for the block of this number. */
struct BlockEvent
{
    int block;
    ParamEvent event;
};

/** The input through one fresh instance, a process call per block of the
    pattern, each with the events queued for it.
*/
inline juce::AudioBuffer<float> renderClap (const ClapModule& module, const juce::AudioBuffer<float>& input, double sampleRate,
                                            const std::vector<int>& blocks, const std::vector<BlockEvent>& events, bool inPlace = false)
{
    const auto numChannels = input.getNumChannels();
    const kr7hosting::BlockPattern pattern (blocks);
    juce::AudioBuffer<float> output (numChannels, input.getNumSamples());

    ClapInstance instance (module, idFor (numChannels), numChannels, pattern.getMaximumSize(), inPlace);
    EXPECT_TRUE (instance.isValid()) << module.getError();

    if (! instance.isValid() || ! instance.start (sampleRate))
        return output;

    EventList list (events.size());

    pattern.forEachBlock (input.getNumSamples(), [&] (int block, int start, int length) {
        list.clear();

        for (const auto& e : events)
            if (e.block == block)
                list.add (e.event);

        for (int ch = 0; ch < numChannels; ++ch)
            instance.fillInput (ch, input.getReadPointer (ch, start), length);

        EXPECT_EQ (instance.process (length, list), CLAP_PROCESS_CONTINUE);

        for (int ch = 0; ch < numChannels; ++ch)
            output.copyFrom (ch, start, instance.getOutput (ch), length);
    });

    return output;
}

} // namespace kr7test
