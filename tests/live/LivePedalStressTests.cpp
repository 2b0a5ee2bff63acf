// The live pedal as JACK drives it, with an audio thread that plays period after
// period, with a foot controller's changes inside them, while the message thread
// prepares it again for new periods, releases it and turns its knobs, as
// kr7-host live does when the server changes its period.
// Built into its own executable so that the thread-sanitizer build runs it
// beside the plug-in's own stress run.

#include "HostedBundleTesting.h"
#include "RealtimeCounter.h"
#include "hosting/MessageLoop.h"
#include "live/LivePedal.h"

#include <array>
#include <atomic>
#include <cmath>
#include <thread>

using namespace kr7test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int longestPeriod = 1024;

/** A foot controller's changes in a period: Depth moved a third of the way in,
    and every few periods Bypass toggled two thirds of the way in.
*/
class FootControllerChanges : public kr7live::ControlChanges
{
public:
    void startPeriod (int periodIndex, int numFrames) noexcept
    {
        index = periodIndex;
        frames = numFrames;
        given = 0;
    }

    bool next (kr7live::ControlChange& change) noexcept override
    {
        constexpr int periodsBetweenToggles = 16;
        const auto howMany = index % periodsBetweenToggles == 0 ? 2 : 1;

        if (given >= howMany)
            return false;

        change.frame = frames * (given + 1) / 3;
        change.control = given == 0 ? kr7live::PedalControl::depth : kr7live::PedalControl::bypass;
        change.value = (float) (index % 128) / 127.0f;
        change.toggles = given == 1;
        ++given;
        return true;
    }

private:
    int index = 0, frames = 0, given = 0;
};

/** JACK's process thread, reduced to what the pedal sees of it: periods of the
    server's current size, back to back, each counted.
*/
class PedalAudioThread
{
public:
    PedalAudioThread (kr7live::LivePedal& pedalToPlay, int firstPeriod)
        : pedal (pedalToPlay)
        , periodFrames (firstPeriod)
    {
        thread = std::thread ([this] { run(); });
    }

    ~PedalAudioThread() { stop(); }

    void stop()
    {
        keepRunning = false;

        if (thread.joinable())
            thread.join();
    }

    /** The server switches to another period: the next callback has that many frames. */
    void setPeriod (int frames) { periodFrames = frames; }

    int periodsPlayed() const { return periods.load(); }
    bool allOutputFinite() const { return finite.load(); }
    int allocationsMade() const { return allocations.load(); }
    int freesMade() const { return frees.load(); }

private:
    void run()
    {
        const auto input = noiseBuffer (2, longestPeriod, 5);
        juce::AudioBuffer<float> output (2, longestPeriod);
        const std::array<const float*, 2> in { input.getReadPointer (0), input.getReadPointer (1) };
        const std::array<float*, 2> out { output.getWritePointer (0), output.getWritePointer (1) };

        FootControllerChanges changes;

        while (keepRunning)
        {
            const auto frames = periodFrames.load();
            changes.startPeriod (periods.load(), frames);
            {
                RealtimeCounter counter;
                pedal.process (in.data(), out.data(), frames, &changes);
                allocations += counter.allocations();
                frees += counter.frees();
            }

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                    if (! std::isfinite (output.getSample (ch, i)))
                        finite = false;

            ++periods;
        }
    }

    kr7live::LivePedal& pedal;
    std::atomic<int> periodFrames;
    std::atomic<bool> keepRunning { true }, finite { true };
    std::atomic<int> periods { 0 }, allocations { 0 }, frees { 0 };
    std::thread thread;
};
} // namespace

TEST (LivePedalStress, PreparedReleasedAndGivenNewPeriodsWhileTheAudioThreadPlays)
{
    auto plugin = loadBuiltBundle();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->setChannels (2));
    auto* rate = plugin->findParameter ("Rate");
    ASSERT_NE (rate, nullptr);

    kr7live::LivePedal pedal (*plugin, 2);
    pedal.setControlledParameters ({ rate, plugin->findParameter ("Depth"), plugin->findParameter ("Bypass") });
    pedal.prepare (sampleRate, 64);
    PedalAudioThread audio (pedal, 64);

    const std::array<int, 4> periods { 256, 64, longestPeriod, 128 };

    for (int round = 0; round < 60; ++round)
    {
        const auto newPeriod = periods[(size_t) round % periods.size()];

        // The server's period changes first; the pedal plays silence until the
        // message thread has prepared it, as kr7-host live's loop does.
        audio.setPeriod (newPeriod);

        if (round % 5 == 4)
            pedal.release();

        pedal.prepare (sampleRate, newPeriod);
        rate->setValueNotifyingHost ((float) (round % 10) / 10.0f);

        // Every round overlaps audio: the next starts once a few periods have played during this one.
        const auto before = audio.periodsPlayed();
        ASSERT_TRUE (kr7hosting::runMessageLoopUntil ([&] { return audio.periodsPlayed() >= before + 3; }, patienceMilliseconds))
            << "round " << round;
    }

    audio.stop();

    EXPECT_TRUE (audio.allOutputFinite());
    EXPECT_EQ (audio.allocationsMade(), 0);
    EXPECT_EQ (audio.freesMade(), 0);
}
