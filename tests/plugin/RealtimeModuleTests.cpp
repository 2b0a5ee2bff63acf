// The built VST3 module on a host's real-time audio thread, driven through the
// raw VST3 interfaces as a DAW drives it: inside IAudioProcessor::process it
// must allocate and free nothing in any block, the first one, the first with
// automation and the first after a new activation included. What it locks is
// reported beside it.

#include "RealtimeCounter.h"
#include "Vst3Instance.h"
#include "Vst3Module.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;

namespace
{
using kr7test::Lane;
using kr7test::ParameterChanges;
using kr7test::RawInstance;

/** What one call of process() did. */
struct BlockCounts
{
    // Read from a counter that lives only around the call, so all four describe the same block.
    int allocations = 0;
    int frees = 0;
    int mutexLocks = 0;
    int changes = 0; // parameters the host changed in this block
};

//==============================================================================
struct Case
{
    const char* what;
    int numChannels;
    double sampleRate;
    std::vector<int> blockPattern; // repeated
    std::vector<Lane> automated; // from firstAutomatedBlock on, every third block
    // The state comes from a second instance and is loaded before the first activation.
    bool stateLoadedFirst = false;
    double secondSampleRate = 0.0; // 0: one activation only
    bool activated = true; // false: processes without setActive, so unprepared
};

// Long enough for automation to come round many times: with every third block from 5 on, blocks 5,
// 8 and so on up to 95 are automated, 31 of the 96.
constexpr int blocksPerActivation = 96;
// Blocks 0 to 4 run without changes, so a failure in the very first block can be told from one
// that automation brings on.
constexpr int firstAutomatedBlock = 5;

// The comparison with firstAutomatedBlock must stay beside the remainder: for block 2, (2 - 5) % 3
// is 0 as well, and the block would pass as automated.
bool isAutomated (const Case& c, int block)
{
    return ! c.automated.empty() && block >= firstAutomatedBlock && (block - firstAutomatedBlock) % 3 == 0;
}

/** The value automation sets in a block: switches flip, on in the first
    automated block, and knobs move about.
*/
double automationValue (Lane lane, int block)
{
    // Goes by the count of automated blocks so far: block 5 gives 0 and so 1.0, block 8 gives 1
    // and so 0.0, block 11 gives 2 and so 1.0 again.
    if (lane == Lane::bypass || lane == Lane::hostBypass)
        return ((block - firstAutomatedBlock) / 3) % 2 == 0 ? 1.0 : 0.0;

    // The remainder runs from 0 to 10, so the value stays within the normalised 0 to 1. Block 5
    // gives 35 % 11 = 2 and so 0.2, block 8 gives 0.1, block 11 gives 0.0 and block 14 gives 1.0,
    // so both ends are reached.
    return (double) ((block * 7) % 11) / 10.0;
}

/** Runs blocksPerActivation blocks through the instance on a thread of its own,
    counting inside each process() only. The host's side, filled in before
    each block, stays outside the count.
*/
std::vector<BlockCounts> processOnAudioThread (RawInstance& instance, const Case& c, double sampleRate, bool& allOutputFinite)
{
    // Sized before the thread starts, one entry for each block, so that the thread only writes
    // into elements that exist.
    std::vector<BlockCounts> counts (blocksPerActivation);
    // The pattern must hold at least one size, as the result is dereferenced. Buffers fit the
    // largest block, and shorter blocks use only their beginning.
    const auto maximumBlock = *std::max_element (c.blockPattern.begin(), c.blockPattern.end());
    std::vector<std::vector<float>> inputs ((size_t) c.numChannels, std::vector<float> ((size_t) maximumBlock));
    auto outputs = inputs;
    std::vector<float*> inputPointers, outputPointers;

    for (int ch = 0; ch < c.numChannels; ++ch)
    {
        // These pointers hold because neither the channels nor their samples are resized
        // afterwards. Outputs are a copy of the inputs' vectors, so process() never works in
        // place.
        inputPointers.push_back (inputs[(size_t) ch].data());
        outputPointers.push_back (outputs[(size_t) ch].data());
    }

    ParameterChanges inputChanges, outputChanges;
    // Zeroed, so every call of this function starts again at project time 0.
    Vst::ProcessContext context {};
    context.state = Vst::ProcessContext::kPlaying;
    context.sampleRate = sampleRate;
    allOutputFinite = true;

    // The thread works on this function's locals by reference, so it has to be joined before they
    // go out of scope.
    std::thread audio ([&] {
        for (int block = 0; block < blocksPerActivation; ++block)
        {
            // The pattern wraps: with { 512, 7, 1, 4096, 33 }, block 5 is 512 samples again and
            // block 8, the second automated one, is 4096.
            const auto numSamples = c.blockPattern[(size_t) block % c.blockPattern.size()];

            // The phase comes from the project time, so the sine runs on across block borders
            // whatever their sizes.
            for (auto& input : inputs)
                for (int i = 0; i < numSamples; ++i)
                    input[(size_t) i] = std::sin ((float) (context.projectTimeSamples + i) * 0.05f) * 0.5f;

            // Without this, the changes of block 5 would be sent again in block 6, which is meant
            // to have none.
            inputChanges.clear();
            outputChanges.clear();

            if (isAutomated (c, block))
                for (auto lane : c.automated)
                    inputChanges.add (instance.idOf (lane), automationValue (lane, block));

            kr7test::ProcessBlock processBlock (inputPointers.data(), outputPointers.data(), c.numChannels, numSamples, inputChanges, outputChanges);
            processBlock.data.processContext = &context;

            {
                // The counter starts after the host's side is ready. The braces evaluate from left
                // to right, so the three counts are read before anything else is called.
                kr7test::RealtimeCounter counter;
                instance.getProcessor().process (processBlock.data);
                counts[(size_t) block] = { counter.allocations(), counter.frees(), counter.mutexLocks(), inputChanges.getParameterCount() };
            }

            // Checks just the samples this block asked for; what lies beyond them may be left from
            // a longer block. One bad sample keeps the flag false for the rest of the run.
            for (auto& output : outputs)
                for (int i = 0; i < numSamples; ++i)
                    allOutputFinite = allOutputFinite && std::isfinite (output[(size_t) i]);

            // Moved on only after the block is done: the ragged pattern starts its blocks at 0,
            // 512, 519, 520 and 4616.
            context.projectTimeSamples += numSamples;
        }
    });

    // After the join, the counts and the flag can be read without a lock.
    audio.join();
    return counts;
}

/** Passes when no block allocated or freed; otherwise says how many did and
    which was the first.
*/
::testing::AssertionResult allocatedAndFreedNothing (const std::vector<BlockCounts>& counts)
{
    // -1 stands for no block yet, since 0 is a block of its own.
    int allocations = 0, frees = 0, blocksWithAny = 0, firstWithAny = -1;

    for (int block = 0; block < (int) counts.size(); ++block)
    {
        const auto& count = counts[(size_t) block];
        allocations += count.allocations;
        frees += count.frees;

        // A block that only frees fails too, even if the memory was allocated outside process().
        if (count.allocations + count.frees > 0)
        {
            ++blocksWithAny;
            firstWithAny = firstWithAny < 0 ? block : firstWithAny;
        }
    }

    if (blocksWithAny == 0)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << allocations << " allocations and " << frees << " frees in " << blocksWithAny
                                         << " of " << counts.size() << " blocks, from block " << firstWithAny
                                         << (firstWithAny == 0 ? " (the first)" : "")
                                         << (firstWithAny == firstAutomatedBlock ? " (the first automated)" : "");
}

// Groups the blocks by parameters changed, then by locks taken, to show whether automation costs
// locks. If the 31 automated blocks changed 2 parameters and took 2 locks each, and the others
// took none, it says so in two entries, for 65 and for 31 blocks. The maps sort them by changes
// first.
std::string describeLocks (const std::vector<BlockCounts>& counts)
{
    std::map<int, std::map<int, int>> blocksByChangesAndLocks;

    for (const auto& block : counts)
        ++blocksByChangesAndLocks[block.changes][block.mutexLocks];

    std::string text;

    for (const auto& [changes, byLocks] : blocksByChangesAndLocks)
        for (const auto& [locks, blocks] : byLocks)
            text += std::to_string (blocks) + " blocks changing " + std::to_string (changes) + " parameters took "
                    + std::to_string (locks) + " locks each; ";

    return text;
}
} // namespace

//==============================================================================
TEST (RealtimeModule, ProcessAllocatesAndFreesNothingInAnyBlock)
{
    const std::vector<int> ragged { 512, 7, 1, 4096, 33 };
    const Case cases[] {
        { "stereo 48 kHz, blocks of 512, Rate and Depth", 2, 48000.0, { 512 }, { Lane::rate, Lane::depth } },
        { "mono 44.1 kHz, blocks of 64, Rate", 1, 44100.0, { 64 }, { Lane::rate } },
        { "stereo 44.1 kHz, blocks of 1, Depth", 2, 44100.0, { 1 }, { Lane::depth } },
        { "mono 48 kHz, blocks of 1, Bypass", 1, 48000.0, { 1 }, { Lane::bypass } },
        { "stereo 96 kHz, ragged blocks, all four", 2, 96000.0, ragged, { Lane::rate, Lane::depth, Lane::bypass, Lane::hostBypass } },
        { "stereo 48 kHz, blocks of 64, host bypass", 2, 48000.0, { 64 }, { Lane::hostBypass } },
        { "mono 48 kHz, blocks of 512, a state loaded first, Depth", 1, 48000.0, { 512 }, { Lane::depth }, true },
        { "stereo 48 kHz then 96 kHz, blocks of 64, Rate and Depth", 2, 48000.0, { 64 }, { Lane::rate, Lane::depth }, false, 96000.0 },
        { "mono 44.1 kHz then 48 kHz, ragged blocks, both bypasses", 1, 44100.0, ragged, { Lane::bypass, Lane::hostBypass }, false, 48000.0 },
        { "stereo, never activated, blocks of 512, Rate", 2, 44100.0, { 512 }, { Lane::rate }, false, 0.0, false },
    };

    // Declared before the instances, so it is destroyed after them: their code lives in the
    // module.
    kr7test::Vst3Module module;
    ASSERT_NE (module.getFactory(), nullptr) << module.getError();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new instance for each case, so that its block 0 really is the first it processes.
        RawInstance instance (*module.getFactory());
        ASSERT_TRUE (instance.isComplete());

        if (c.stateLoadedFirst)
        {
            // Saved by another instance after automation moved its knobs.
            kr7test::MemoryStream state;
            {
                // The inner scope ends this instance before its state is loaded into the other;
                // only the stream outlives it.
                RawInstance saver (*module.getFactory());
                ASSERT_TRUE (saver.isComplete());
                ASSERT_TRUE (saver.setUp (c.numChannels, c.sampleRate, 512, true));
                bool finite = true;
                processOnAudioThread (saver, { "saver", c.numChannels, c.sampleRate, { 512 }, { Lane::rate, Lane::depth } }, c.sampleRate, finite);
                saver.stop();
                saver.saveState (state);
            }
            // An empty state would make the load prove nothing.
            ASSERT_FALSE (state.isEmpty());
            instance.loadState (state);
        }

        // A second rate activates the same instance again, which keeps whatever it set up for the
        // first.
        std::vector<double> rates { c.sampleRate };
        if (c.secondSampleRate > 0.0)
            rates.push_back (c.secondSampleRate);

        const auto maximumBlock = *std::max_element (c.blockPattern.begin(), c.blockPattern.end());

        for (size_t activation = 0; activation < rates.size(); ++activation)
        {
            SCOPED_TRACE ("activation " + std::to_string (activation + 1) + " at " + std::to_string ((int) rates[activation]) + " Hz");
            // The size promised here is the largest in the pattern, 4096 for the ragged one, so no
            // block exceeds it.
            ASSERT_TRUE (instance.setUp (c.numChannels, rates[activation], maximumBlock, c.activated));

            bool allOutputFinite = true;
            const auto counts = processOnAudioThread (instance, c, rates[activation], allOutputFinite);
            // Has to come before the next round's setUp, as VST3 allows setupProcessing only while
            // the component is inactive.
            instance.stop();

            EXPECT_TRUE (allOutputFinite);

            EXPECT_TRUE (allocatedAndFreedNothing (counts));

            // Printed and not judged, and only where the counter can see locks; elsewhere its
            // zeros would mean nothing.
            if (kr7test::RealtimeCounter::countsMutexLocks())
                std::cout << "[ locks    ] " << c.what << ", activation " << activation + 1 << ": " << describeLocks (counts) << std::endl;
        }
    }
}
