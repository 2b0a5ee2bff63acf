// The pedal's real-time path, called directly as JACK's process callback calls
// it, and as kr7-host live's callback on a JACK server of the test's own: what
// it plays, that it allocates and frees nothing, and silence when it cannot play.

#include "HostedBundleTesting.h"
#include "JackTestClients.h"
#include "JackTestServer.h"
#include "RealtimeCounter.h"
#include "hosting/MessageLoop.h"
#include "live/LivePedal.h"
#include "live/PedalClient.h"
#include "shared/Presets.h"

#include <iostream>
#include <limits>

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
            pedal = std::make_unique<kr7live::LivePedal> (*plugin, numChannels);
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

    std::unique_ptr<kr7hosting::HostedPlugin> plugin = loadBuiltBundle();
    std::unique_ptr<kr7live::LivePedal> pedal;
};

/** kr7-host live's JACK callback, the pedal's ports, counted on JACK's
    process thread, period by period.
*/
class CountedCallback : public kr7live::JackClient::Callbacks
{
public:
    explicit CountedCallback (kr7live::PedalClient& portsToCount)
        : ports (portsToCount)
    {
    }

    void process (jack_nframes_t numFrames) noexcept override
    {
        int allocations = 0, frees = 0, locks = 0;
        {
            RealtimeCounter counter;
            ports.process (numFrames);
            allocations = counter.allocations();
            frees = counter.frees();
            locks = counter.mutexLocks();
        }

        lockCount.fetch_add (locks);
        mostLocks.store (juce::jmax (mostLocks.load(), locks));
        fewestLocks.store (juce::jmin (fewestLocks.load(), locks));

        if (allocations + frees > 0 && firstPeriodWithAny.load() < 0)
            firstPeriodWithAny.store (periods.load());

        allocationCount.fetch_add (allocations);
        freeCount.fetch_add (frees);
        periods.fetch_add (1);
    }

    /** Starts counting the most and fewest locks a period takes afresh. */
    void resetLockRange() noexcept
    {
        mostLocks.store (0);
        fewestLocks.store (std::numeric_limits<int>::max());
    }

    std::atomic<int> periods { 0 }, allocationCount { 0 }, freeCount { 0 }, lockCount { 0 }, firstPeriodWithAny { -1 };
    std::atomic<int> mostLocks { 0 }, fewestLocks { std::numeric_limits<int>::max() };

private:
    kr7live::PedalClient& ports;
};

/** kr7-host live's pieces on a JACK server of the test's own, its callback
    counted: the client, the plug-in played by a LivePedal through its ports.
*/
struct CountedLivePedal
{
    explicit CountedLivePedal (const juce::String& serverName)
    {
        if (kr7live::JackClient::open ("counted pedal", client, serverName).failed() || plugin == nullptr || ! plugin->setChannels (2))
            return;

        pedal = std::make_unique<kr7live::LivePedal> (*plugin, 2);
        pedal->setControlledParameters ({ plugin->findParameter ("Rate"), plugin->findParameter ("Depth"), plugin->findParameter ("Bypass") });
        ports = std::make_unique<kr7live::PedalClient> (*client, *pedal);
        counted = std::make_unique<CountedCallback> (*ports);

        if (ports->registerPorts().failed())
            return;

        pedal->prepare (client->getSampleRate(), client->getBufferSize());
        started = client->activate (*counted).wasOk();
    }

    /** The client goes first, and with it the callbacks into the rest. */
    ~CountedLivePedal() { client.reset(); }

    std::unique_ptr<kr7live::JackClient> client;
    std::unique_ptr<kr7hosting::HostedPlugin> plugin = loadBuiltBundle();
    std::unique_ptr<kr7live::LivePedal> pedal;
    std::unique_ptr<kr7live::PedalClient> ports;
    std::unique_ptr<CountedCallback> counted;
    bool started = false;
};

bool isSilent (const juce::AudioBuffer<float>& audio)
{
    return ! (audio.getMagnitude (0, audio.getNumSamples()) > 0.0f);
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

TEST (LivePedal, JackCallbackAllocatesAndFreesNothingEvenAsTheKnobsTurn)
{
    // kr7-host live's whole callback on JACK's own process thread: the ports'
    // buffers, the pedal, JUCE's VST3 hosting and the plug-in inside it.
    JackTestServer server;
    ASSERT_TRUE (server.isReady()) << server.getLog();

    CountedLivePedal live (server.getName());
    ASSERT_TRUE (live.started);

    auto* rate = live.plugin->findParameter ("Rate");
    auto* bypass = live.plugin->findParameter ("Bypass");

    for (int turn = 0; turn < 40; ++turn)
    {
        rate->setValueNotifyingHost ((float) (turn % 10) / 10.0f);

        if (turn % 10 == 5)
            bypass->setValueNotifyingHost (bypass->getValue() < 0.5f ? 1.0f : 0.0f);

        // A few periods take each turn up.
        const auto periodsBefore = live.counted->periods.load();
        ASSERT_TRUE (kr7hosting::runMessageLoopUntil ([&] { return live.counted->periods.load() >= periodsBefore + 5; }, patienceMilliseconds))
            << "turn " << turn;
    }

    live.client.reset();

    EXPECT_EQ (live.counted->allocationCount.load(), 0) << "from period " << live.counted->firstPeriodWithAny.load();
    EXPECT_EQ (live.counted->freeCount.load(), 0) << "from period " << live.counted->firstPeriodWithAny.load();
    std::cout << "[ note     ] " << live.counted->periods.load() << " periods counted" << std::endl;
}

TEST (LivePedal, JackCallbackAllocatesAndFreesNothingWithAFootControllersMidi)
{
    // A foot controller's worth of MIDI in every period, into kr7-host live's
    // whole callback on JACK's own process thread.
    JackTestServer server;
    ASSERT_TRUE (server.isReady()) << server.getLog();

    CountedLivePedal live (server.getName());
    ASSERT_TRUE (live.started);

    const std::vector<std::vector<std::uint8_t>> ignored {
        { 0x90, 60, 100 }, // a note
        { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7 }, // system exclusive
        { 0xb0, 20 }, // cut short
        { 20, 64 }, // a running status
        { 0xc0, (std::uint8_t) kr7shared::presets::count }, // a program beyond the last preset
        { 0xc0, 2, 0 }, // a program change a byte too long
        { 0xb0, 7, 100 }, // volume, not the pedal's
        { 0xb0, 20, 64, 0 }, // one byte too many
    };

    const std::vector<std::vector<std::uint8_t>> changes {
        { 0xc0, 3 }, // a preset: Rate, Depth and Bypass at once
        { 0xb0, 20, 127 }, // Rate
        { 0xb0, 21, 3 }, // Depth
        { 0xb0, 22, 127 }, // Bypass on
        { 0xb0, 22, 0 }, // Bypass off
        { 0xb5, 20, 9 }, // another channel: every channel counts by default
        { 0xb0, 20, 127 }, // Rate again, the last
    };

    /** Plays a second of the server's time with these messages in turn every few
        frames, and gives the fewest and most locks a period took meanwhile.
    */
    const auto play = [&] (const std::vector<std::vector<std::uint8_t>>& messages) {
        constexpr int length = (int) sampleRate;
        constexpr int framesBetween = 13;
        std::vector<MidiEvent> midi;

        for (int frame = 0; frame < length; frame += framesBetween)
            midi.push_back ({ frame, messages[midi.size() % messages.size()] });

        juce::AudioBuffer<float> silence (2, length);
        silence.clear();
        SignalPlayer player (server.getName(), silence, midi);
        const auto pedalInputs = live.ports->getNames (true);
        auto& client = player.getClient();
        EXPECT_TRUE (player.activate() && client.connect (player.getPortNames()[0], pedalInputs[0]).wasOk()
                     && client.connect (player.getPortNames()[1], pedalInputs[1]).wasOk()
                     && client.connect (player.getMidiPortName(), live.ports->getMidiInputName(), kr7live::JackClient::PortType::midi).wasOk());

        // From here on the periods have MIDI in them, or none before the player starts.
        live.counted->resetLockRange();
        player.letGo();
        EXPECT_TRUE (kr7hosting::runMessageLoopUntil ([&] { return player.hasFinished(); }, patienceMilliseconds));
        return std::array<int, 2> { live.counted->fewestLocks.load(), live.counted->mostLocks.load() };
    };

    // Without changes, every period takes the same locks: those of JUCE's VST3
    // layer around the plug-in's processing. MIDI that changes nothing adds none.
    constexpr int periodsWithoutMidi = 100;
    live.counted->resetLockRange();
    const auto periodsBefore = live.counted->periods.load();
    ASSERT_TRUE (kr7hosting::runMessageLoopUntil ([&] { return live.counted->periods.load() >= periodsBefore + periodsWithoutMidi; }, patienceMilliseconds));
    const std::array<int, 2> withoutMidi { live.counted->fewestLocks.load(), live.counted->mostLocks.load() };
    EXPECT_EQ (withoutMidi[0], withoutMidi[1]);
    EXPECT_EQ (play (ignored), withoutMidi);

    const auto withChanges = play (changes);

    // The last changes reached the plug-in.
    EXPECT_EQ (live.plugin->findParameter ("Rate")->getValue(), 1.0f);
    EXPECT_EQ (live.plugin->findParameter ("Depth")->getValue(), 3.0f / 127.0f);

    live.client.reset();

    EXPECT_EQ (live.counted->allocationCount.load(), 0) << "from period " << live.counted->firstPeriodWithAny.load();
    EXPECT_EQ (live.counted->freeCount.load(), 0) << "from period " << live.counted->firstPeriodWithAny.load();

    if (RealtimeCounter::countsMutexLocks())
        std::cout << "[ locks    ] a period took " << withoutMidi[0] << " locks without a change, up to " << withChanges[1]
                  << " with the foot controller's changes in it (JUCE's VST3 layers: the callback lock per part of the period, and each change's)" << std::endl;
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
