#pragma once

#include "RealtimeCounter.h"
#include "TestRandom.h"
#include "hosting/BlockRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kr7test
{
//==============================================================================
/** A plug-in format's instance run as a host's real-time audio thread runs it,
    counting what that thread must never do inside each call of the plug-in
    (process or run) and nowhere else. The CLAP and LV2 tests share it: the
    instance gives fillInput (channel, samples, numFrames) and getOutput (channel).
*/
struct CallCounts
{
    int allocations = 0, frees = 0, mutexLocks = 0;
};

/** Channels, rates and calls for one run: an instance for each sample rate in
    turn, from the same loaded module, each activated activationsPerInstance
    times for callsPerActivation calls of the pattern's lengths.
*/
struct RealtimeCase
{
    const char* what;
    int numChannels;
    std::vector<double> sampleRates;
    std::vector<int> calls;
    bool inPlace = false;
};

constexpr int callsPerActivation = 60;
constexpr int activationsPerInstance = 2;

/** Makes callsPerActivation calls on a thread of its own. Before each, outside
    the count, the host's side: moveControls (call, numFrames) and the input;
    then the call itself, counted: play (numFrames); after it, whether every
    output sample is finite.
*/
template <typename Instance>
std::vector<CallCounts> countOnAudioThread (Instance& instance, const RealtimeCase& c, bool& allOutputFinite,
                                            const std::function<void (int call, int numFrames)>& moveControls,
                                            const std::function<void (int numFrames)>& play)
{
    std::vector<CallCounts> counts (callsPerActivation);
    const kr7hosting::BlockPattern pattern (c.calls);
    const auto signal = noise (pattern.getMaximumSize(), 3);
    allOutputFinite = true;

    std::thread audio ([&] {
        for (int call = 0; call < callsPerActivation; ++call)
        {
            const auto numFrames = pattern.getSize (call);
            moveControls (call, numFrames);

            for (int ch = 0; ch < c.numChannels; ++ch)
                instance.fillInput (ch, signal.data(), numFrames);

            {
                RealtimeCounter counter;
                play (numFrames);
                counts[(size_t) call] = { counter.allocations(), counter.frees(), counter.mutexLocks() };
            }

            for (int ch = 0; ch < c.numChannels; ++ch)
                for (int i = 0; i < numFrames; ++i)
                    allOutputFinite = allOutputFinite && std::isfinite (instance.getOutput (ch)[i]);
        }
    });

    audio.join();
    return counts;
}

/** Passes when no call allocated, freed or (where counted) locked; otherwise
    names the first that did, as "<callName> <number>".
*/
inline ::testing::AssertionResult didNothingForbidden (const std::vector<CallCounts>& counts, const std::string& callName)
{
    for (size_t call = 0; call < counts.size(); ++call)
    {
        const auto& count = counts[call];
        const auto locks = RealtimeCounter::countsMutexLocks() ? count.mutexLocks : 0;

        if (count.allocations + count.frees + locks > 0)
            return ::testing::AssertionFailure() << callName << " " << call << " allocated " << count.allocations << " times, freed "
                                                 << count.frees << " times and locked " << locks << " times";
    }

    return ::testing::AssertionSuccess();
}
} // namespace kr7test
