// The live pedal as JACK drives it, with an audio thread that plays period after
// period, with a foot controller's changes inside them, while the message thread
// prepares it again for new periods, releases it and turns its knobs, as
// kr7-host live does when the server changes its period.
// Built into its own executable so that the thread-sanitizer build runs it
// beside the plug-in's own stress run.

#include "CountedAudioThread.h"
#include "HostedBundleTesting.h"
#include "hosting/MessageLoop.h"
#include "live/LivePedal.h"

#include <array>
#include <atomic>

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
    }

    void stop() { thread.stop(); }

    /** The server switches to another period: the next callback has that many frames. */
    void setPeriod (int frames) { periodFrames = frames; }

    int periodsPlayed() const { return thread.blocksRun(); }
    bool allOutputFinite() const { return thread.allOutputFinite(); }
    int allocationsMade() const { return thread.allocationsMade(); }
    int freesMade() const { return thread.freesMade(); }

private:
    bool playPeriod (int index) noexcept
    {
        const auto frames = periodFrames.load();
        changes.startPeriod (index, frames);
        pedal.process (in.data(), out.data(), frames, &changes);
        return isFinite (output, frames);
    }

    kr7live::LivePedal& pedal;
    std::atomic<int> periodFrames;
    const juce::AudioBuffer<float> input = noiseBuffer (2, longestPeriod, 5);
    juce::AudioBuffer<float> output { 2, longestPeriod };
    const std::array<const float*, 2> in { input.getReadPointer (0), input.getReadPointer (1) };
    const std::array<float*, 2> out { output.getWritePointer (0), output.getWritePointer (1) };
    FootControllerChanges changes;
    CountedAudioThread thread { [this] (int index) { return playPeriod (index); } }; // last: it starts at once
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
