// The pedal's real-time path, called directly as JACK's process callback calls
// it: what it plays, that it allocates and frees nothing, and silence when it cannot play.

#include "HostTestHelpers.h"
#include "RealtimeCounter.h"
#include "live/LivePedal.h"

using namespace kr7test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int period = 64;

/** The built bundle, played through a LivePedal of numChannels, prepared at 48 kHz. */
struct LivePedalFixture
{
    explicit LivePedalFixture (int numChannels)
    {
        if (plugin != nullptr && plugin->setChannels (numChannels))
        {
            pedal = std::make_unique<kr7host::LivePedal> (*plugin, numChannels);
            pedal->prepare (sampleRate, period);
        }
    }

    /** Plays the input through the pedal period by period, as the callback does,
        out of separate output buffers; the periods may be shorter than prepared.
    */
    juce::AudioBuffer<float> play (const juce::AudioBuffer<float>& input, int periodFrames = period)
    {
        juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());

        for (int start = 0; start < input.getNumSamples(); start += periodFrames)
        {
            const auto frames = juce::jmin (periodFrames, input.getNumSamples() - start);
            const std::array<const float*, 2> in { input.getReadPointer (0, start), input.getReadPointer (input.getNumChannels() - 1, start) };
            const std::array<float*, 2> out { output.getWritePointer (0, start), output.getWritePointer (output.getNumChannels() - 1, start) };
            pedal->process (in.data(), out.data(), frames);
        }

        return output;
    }

    std::unique_ptr<kr7host::HostedPlugin> plugin = loadBuiltBundle();
    std::unique_ptr<kr7host::LivePedal> pedal;
};

bool isSilent (const juce::AudioBuffer<float>& audio)
{
    return audio.getMagnitude (0, audio.getNumSamples()) == 0.0f;
}
} // namespace

//==============================================================================
TEST (LivePedal, PlaysWhatAnOfflineRenderOfTheSameBundleGives)
{
    struct Case
    {
        const char* what;
        int numChannels;
        int periodFrames;
        std::vector<Change> settings;
    };

    const Case cases[] {
        { "stereo, defaults", 2, period, {} },
        { "mono, deep and fast", 1, period, { { 0, "Rate", 0.9f }, { 0, "Depth", 1.0f } } },
        { "stereo, periods shorter than prepared", 2, 17, { { 0, "Depth", 0.8f } } },
        { "stereo, bypassed", 2, period, { { 0, "Bypass", 1.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LivePedalFixture live (c.numChannels);
        ASSERT_NE (live.pedal, nullptr);

        for (const auto& change : toHostChanges (*live.plugin, c.settings))
            change.parameter->setValueNotifyingHost (change.value);

        const auto input = noiseBuffer (c.numChannels, 9000, 21);
        EXPECT_TRUE (sameAudio (live.play (input, c.periodFrames), renderHosted (input, sampleRate, { c.periodFrames }, c.settings)));
    }
}

TEST (LivePedal, AllocatesAndFreesNothingWhilePlayingEvenAsTheKnobsTurn)
{
    // Everything a period does, the host's side (this pedal and JUCE's VST3
    // hosting) and the plug-in's inside it alike.
    for (const auto numChannels : { 1, 2 })
    {
        SCOPED_TRACE (numChannels);
        LivePedalFixture live (numChannels);
        ASSERT_NE (live.pedal, nullptr);

        auto* rate = live.plugin->findParameter ("Rate");
        auto* bypass = live.plugin->findParameter ("Bypass");
        const auto input = noiseBuffer (numChannels, period, 3);
        juce::AudioBuffer<float> output (numChannels, period);
        const std::array<const float*, 2> in { input.getReadPointer (0), input.getReadPointer (numChannels - 1) };
        const std::array<float*, 2> out { output.getWritePointer (0), output.getWritePointer (numChannels - 1) };

        for (int i = 0; i < 200; ++i)
        {
            // The editor turns a knob or presses the footswitch on the message thread...
            rate->setValueNotifyingHost ((float) (i % 10) / 10.0f);

            if (i % 50 == 0)
                bypass->setValueNotifyingHost (bypass->getValue() < 0.5f ? 1.0f : 0.0f);

            // ...and the next period takes it up.
            std::array<int, 2> allocationsAndFrees {};
            {
                RealtimeCounter counter;
                live.pedal->process (in.data(), out.data(), period);
                allocationsAndFrees = { counter.allocations(), counter.frees() };
            }

            ASSERT_EQ (allocationsAndFrees, (std::array<int, 2> {})) << "allocations and frees in period " << i;
        }
    }
}

TEST (LivePedal, PlaysSilenceForALongerPeriodUntilPreparedForIt)
{
    LivePedalFixture live (2);
    ASSERT_NE (live.pedal, nullptr);

    const auto input = noiseBuffer (2, 4 * period, 8);
    EXPECT_TRUE (isSilent (live.play (input, 4 * period)));
    EXPECT_FALSE (live.pedal->isPreparedFor (sampleRate, 4 * period));

    live.pedal->prepare (sampleRate, 4 * period);
    EXPECT_TRUE (live.pedal->isPreparedFor (sampleRate, 4 * period));
    EXPECT_TRUE (sameAudio (live.play (input, 4 * period), renderHosted (input, sampleRate, { 4 * period })));
}

TEST (LivePedal, PlaysSilenceOnceReleased)
{
    LivePedalFixture live (2);
    ASSERT_NE (live.pedal, nullptr);

    live.pedal->release();
    EXPECT_TRUE (isSilent (live.play (noiseBuffer (2, 1000, 4))));
}
