#pragma once

#include "RealtimeCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace kr7test
{
/** An audio thread of the test's own: runs a block's work back to back, as a
    host's or JACK's audio thread does, until stopped, counting what the work
    did on it that a real-time thread must not (RealtimeCounter) and whether
    its output stayed finite. The stress runs of the plug-in and of the live
    pedal each give it their block.
*/
class CountedAudioThread
{
public:
    /** One block's work, given how many blocks came before it: whether its output is finite. */
    using Block = std::function<bool (int index)>;

    /** Starts at once: what the block reads must be ready before. */
    explicit CountedAudioThread (Block blockToRun)
        : block (std::move (blockToRun))
    {
        thread = std::thread ([this] { run(); });
    }

    ~CountedAudioThread() { stop(); }

    void stop()
    {
        keepRunning = false;

        if (thread.joinable())
            thread.join();
    }

    int blocksRun() const { return blocks.load(); }
    bool allOutputFinite() const { return finite.load(); }

    int allocationsMade() const { return allocations.load(); }
    int freesMade() const { return frees.load(); }
    int mutexLocksTaken() const { return mutexLocks.load(); }

private:
    void run()
    {
        while (keepRunning)
        {
            {
                RealtimeCounter counter;

                if (! block (blocks.load()))
                    finite = false;

                allocations += counter.allocations();
                frees += counter.frees();
                mutexLocks += counter.mutexLocks();
            }

            ++blocks;
        }
    }

    const Block block;
    std::atomic<bool> keepRunning { true }, finite { true };
    std::atomic<int> blocks { 0 }, allocations { 0 }, frees { 0 }, mutexLocks { 0 };
    std::thread thread;
};

/** Whether the first frames of every channel are finite numbers. */
inline bool isFinite (const juce::AudioBuffer<float>& audio, int numFrames)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < numFrames; ++i)
            if (! std::isfinite (audio.getSample (ch, i)))
                return false;

    return true;
}
} // namespace kr7test
