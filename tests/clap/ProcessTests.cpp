// process through the built module: value events sound at their frame, bit
// for bit as an offline render of the engine split there, modulation moves
// the sound and not the value a host reads back, changes at a block's start
// sound as the VST3's automation does, process allocates, frees and locks
// nothing from its first call, and instances start no thread.

#include "AudioThreadRun.h"
#include "ClapTestHelpers.h"
#include "ProcessEntries.h"
#include "engine/Chorus.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

using namespace kr7test;

namespace
{
/** From this frame on, the engine runs at these values (as a host sent them;
    the render puts the knobs on their steps) or, with the footswitch on, not at all.
*/
struct Stretch
{
    // Counted from the start of the whole input, not of a block: frame 7 of the second block of
    // 512 is 519 here.
    int frame;
    float rate, depth;
    bool footswitchOn = false;
};

/** The input through the engine itself, offline, in one block per stretch. */
juce::AudioBuffer<float> renderEngine (const juce::AudioBuffer<float>& input, double sampleRate, const std::vector<Stretch>& stretches)
{
    // A copy that the engine overwrites in place; a stretch it skips therefore keeps the dry
    // input.
    auto audio = input;
    // The voices and the settings cache live outside the loop so that their state runs on from one
    // stretch to the next. Made anew per stretch, they would restart the sound at each change and
    // no longer match a plug-in playing on.
    kr7engine::Voices voices;
    kr7engine::prepare (voices, sampleRate);
    const kr7engine::LfoSine sine;
    kr7engine::BlockSettingsCache blockSettings;

    for (size_t i = 0; i < stretches.size(); ++i)
    {
        const auto& s = stretches[i];
        // A stretch ends where the next begins, the last one at the end of the audio. The list
        // must be in ascending order, and what lies before its first frame stays unprocessed.
        const auto end = i + 1 < stretches.size() ? stretches[i + 1].frame : audio.getNumSamples();

        // Nothing is run while the footswitch is on, so the voices stand still and carry on from
        // the same state at the next stretch. Feeding them the bypassed input would give another
        // sound after release.
        if (s.footswitchOn)
            continue;

        // Snapped here, so the tables can give plain sums such as 0.7f for 0.4 modulated by 0.3.
        const kr7engine::Settings settings { kr7engine::snappedToStep (kr7shared::parameters::rate, s.rate),
                                             kr7engine::snappedToStep (kr7shared::parameters::depth, s.depth) };
        std::vector<float*> channels;

        // Each pointer is moved on to the stretch's first frame, and the length passed below is
        // end - s.frame to match.
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            channels.push_back (audio.getWritePointer (ch, s.frame));

        kr7engine::process (voices, sampleRate, sine, blockSettings, settings, channels.data(), audio.getNumChannels(), end - s.frame);
    }

    return audio;
}

// What a fresh instance plays at; the expected stretches use these wherever no event has set a
// knob yet.
constexpr float defaultRate = 0.35f, defaultDepth = 0.5f;

// The frame counts within a block; which block it is stands beside the event in BlockEvent.
ParamEvent valueAt (uint32_t frame, uint32_t id, double value)
{
    return { frame, ParamEvent::value, id, value };
}

ParamEvent modulationAt (uint32_t frame, uint32_t id, double amount)
{
    return { frame, ParamEvent::modulation, id, amount };
}

/** Events sent in blocks of the pattern's lengths at one sample rate, and
    (for the tests against the engine) the stretches they are to sound as.
*/
struct EventCase
{
    const char* what;
    int numChannels;
    double sampleRate;
    // Repeated until the input is used up, so a single 512 cuts all of it into blocks of 512.
    std::vector<int> blocks;
    std::vector<BlockEvent> events;
    // Left empty by the cases that are compared with the VST3 instead of the engine.
    std::vector<Stretch> expected = {};
    bool inPlace = false;
};
} // namespace

//==============================================================================
TEST (ClapProcess, ValueAndModulationEventsSoundAtTheirFrameAsTheEngineSplitThere)
{
    // Expected frames are block start plus event frame. With blocks of 700, modulation in block 1
    // at 350 falls on 1050 and in block 2 at 1 on 1401. Depth 0.9 + 0.5 is held at 1.0 and returns
    // to 0.9 when the amount becomes 0, so the clamped sum must not overwrite the value; Rate 0.35
    // - 0.7 is held at 0. In the last case a modulation of -0.2 gives 0.3 from the default 0.5,
    // then 0.6 from the new 0.8.
    const EventCase cases[] {
        { "stereo 48 kHz, Rate and Depth at frame 1000 of one block",
          2,
          48000.0,
          { 4096 },
          { { 0, valueAt (1000, rateId, 0.9) }, { 0, valueAt (1000, depthId, 0.1) } },
          { { 0, defaultRate, defaultDepth }, { 1000, 0.9f, 0.1f } } },
        { "mono 44.1 kHz, blocks of 512, changes at frames 7 and 300 of one and 511 of another",
          1,
          44100.0,
          { 512 },
          { { 1, valueAt (7, depthId, 1.0) }, { 1, valueAt (300, rateId, 1.0) }, { 3, valueAt (511, depthId, 0.25) } },
          { { 0, defaultRate, defaultDepth }, { 512 + 7, defaultRate, 1.0f }, { 512 + 300, 1.0f, 1.0f }, { 3 * 512 + 511, 1.0f, 0.25f } } },
        { "stereo 96 kHz, in place, the footswitch pressed at 100 and released at 2000",
          2,
          96000.0,
          { 8192 },
          { { 0, valueAt (100, bypassId, 1.0) }, { 0, valueAt (2000, bypassId, 0.0) }, { 0, valueAt (2000, rateId, 0.7) } },
          { { 0, defaultRate, defaultDepth }, { 100, defaultRate, defaultDepth, true }, { 2000, 0.7f, defaultDepth } },
          true },
        { "stereo 48 kHz, Rate 0.4 modulated by +0.3 from frame 600 sounds at 0.7",
          2,
          48000.0,
          { 1024 },
          { { 0, valueAt (0, rateId, 0.4) }, { 0, modulationAt (600, rateId, 0.3) } },
          { { 0, 0.4f, defaultDepth }, { 600, 0.7f, defaultDepth } } },
        { "mono 48 kHz, modulation past either end is held at the end, an amount of 0 ends it",
          1,
          48000.0,
          { 700 },
          { { 0, valueAt (0, depthId, 0.9) }, { 0, modulationAt (5, depthId, 0.5) }, { 1, modulationAt (0, rateId, -0.7) }, { 1, modulationAt (350, depthId, 0.0) }, { 2, modulationAt (1, rateId, 0.0) } },
          { { 0, defaultRate, 0.9f }, { 5, defaultRate, 1.0f }, { 700, 0.0f, 1.0f }, { 1050, 0.0f, 0.9f }, { 1401, defaultRate, 0.9f } } },
        { "stereo 44.1 kHz, a new value under a standing modulation moves by the same amount",
          2,
          44100.0,
          { 2048 },
          { { 0, modulationAt (0, depthId, -0.2) }, { 0, valueAt (900, depthId, 0.8) } },
          { { 0, defaultRate, 0.3f }, { 900, defaultRate, 0.6f } } },
    };

    ClapModule module;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // 16384 frames: whole blocks for most patterns, but 700 leaves a shorter last block of
        // 284.
        const auto input = noiseBuffer (c.numChannels, 4 * 4096, 31);
        const auto throughClap = renderClap (module, input, c.sampleRate, c.blocks, c.events, c.inPlace);

        EXPECT_TRUE (sameAudio (throughClap, renderEngine (input, c.sampleRate, c.expected)));

        // At their block's start, the same events sound otherwise.
        auto atBlockStart = c.events;

        // Each case has at least one event past frame 0, so moving them all to 0 must change the
        // audio. This guards the check above against passing with events whose frames make no
        // difference.
        for (auto& e : atBlockStart)
            e.event.frame = 0;

        EXPECT_FALSE (sameAudio (throughClap, renderClap (module, input, c.sampleRate, c.blocks, atBlockStart, c.inPlace)));
    }
}

TEST (ClapProcess, ModulationLeavesTheValueAHostReadsBack)
{
    ClapModule module;
    ClapInstance instance (module, stereoId, 2, 256);
    ASSERT_TRUE (instance.isValid()) << module.getError();
    ASSERT_TRUE (instance.start (48000.0));

    EventList list (4);
    // Value and modulation hit the same knob in one block; the read-back must be the snapped 0.4,
    // not the sounding 0.7.
    list.add (valueAt (0, rateId, 0.4));
    list.add (modulationAt (10, rateId, 0.3));
    // Far past the lower end, so Depth would read 0 if modulation were written into the value.
    list.add (modulationAt (20, depthId, -2.0));
    list.add (modulationAt (30, bypassId, 1.0)); // the footswitch takes no modulation
    ASSERT_EQ (instance.process (256, list), CLAP_PROCESS_CONTINUE);

    EXPECT_EQ (instance.valueOf (rateId), (double) kr7engine::snappedToStep (kr7shared::parameters::rate, 0.4f));
    // Depth and Bypass were sent modulation only, so both must still read their defaults.
    EXPECT_EQ (instance.valueOf (depthId), 0.5);
    EXPECT_EQ (instance.valueOf (bypassId), 0.0);
}

//==============================================================================
namespace
{
/** A VST3 host's change of the same parameter before the same block. */
Change toVst3Change (const BlockEvent& e)
{
    // The VST3 side is addressed by name. Any ID other than Rate's or Depth's turns into Bypass,
    // so only the three known IDs may be passed.
    const auto* name = e.event.paramId == rateId ? "Rate" : (e.event.paramId == depthId ? "Depth" : "Bypass");
    // The frame and the kind of event are dropped, so this holds only for value events at frame 0,
    // as all cases below use.
    return { e.block, name, (float) e.event.amount };
}
} // namespace

TEST (ClapProcess, ChangesAtABlocksStartSoundAsTheVst3sAutomation)
{
    // Block numbers count through the repeated pattern. In 512, 7, 1, 1000, which adds up to 1520
    // frames, block 2 is the single frame at 519 and block 5 is the 7 frames from 1520 + 512 =
    // 2032. The last case checks that both formats put a value on the same step, such as 0.12345
    // on 0.123 and 0.98765 on 0.988.
    const EventCase cases[] {
        { "stereo 48 kHz, Rate and Depth before the second block",
          2,
          48000.0,
          { 6000, 18000 },
          { { 1, valueAt (0, rateId, 0.9) }, { 1, valueAt (0, depthId, 0.1) } } },
        { "mono 44.1 kHz, ragged blocks, the knobs again and again",
          1,
          44100.0,
          { 512, 7, 1, 1000 },
          { { 2, valueAt (0, rateId, 1.0) }, { 5, valueAt (0, depthId, 0.0) }, { 9, valueAt (0, depthId, 1.0) }, { 30, valueAt (0, rateId, 0.0) } } },
        { "stereo 96 kHz, the footswitch pressed and released mid-glide",
          2,
          96000.0,
          { 256 },
          { { 3, valueAt (0, depthId, 0.95) }, { 4, valueAt (0, bypassId, 1.0) }, { 20, valueAt (0, bypassId, 0.0) }, { 21, valueAt (0, rateId, 0.7) } } },
        { "mono 48 kHz, knobs off the parameter's 0.001 steps",
          1,
          48000.0,
          { 1024 },
          { { 1, valueAt (0, rateId, 0.12345) }, { 2, valueAt (0, depthId, 0.98765) } } },
    };

    ClapModule module;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto input = noiseBuffer (c.numChannels, 48000, 27);
        std::vector<Change> vst3Changes;

        for (const auto& e : c.events)
            vst3Changes.push_back (toVst3Change (e));

        // Both sides get the same input, rate and block lengths, so a difference can only come
        // from how the two formats apply the changes.
        EXPECT_TRUE (sameAudio (renderClap (module, input, c.sampleRate, c.blocks, c.events), renderHosted (input, c.sampleRate, c.blocks, vst3Changes)));
    }
}

TEST (ClapProcess, OutOfRangeValuesAreClampedAndNonFiniteOnesIgnored)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* what;
        // Two scripts that must render alike: meant is sent with its bad values replaced by what
        // they should act as, or left out.
        std::vector<BlockEvent> sent, meant;
    };

    // 7.5 acts as 1.0 and -2.0 as 0.0. The non-finite values arrive in blocks 3 and 4, after
    // finite ones, so falling back to the defaults would be heard as well. For Bypass 0.75 is on,
    // while exactly 0.5 is off. An empty meant is a render at the defaults.
    const Case cases[] {
        { "knobs beyond their ends", { { 1, valueAt (0, rateId, 7.5) }, { 1, valueAt (0, depthId, -2.0) } }, { { 1, valueAt (0, rateId, 1.0) }, { 1, valueAt (0, depthId, 0.0) } } },
        { "a NaN and an infinity after finite values, and as modulation",
          { { 1, valueAt (0, rateId, 0.8) }, { 1, valueAt (0, depthId, 0.9) }, { 3, valueAt (0, rateId, nan) }, { 3, valueAt (0, depthId, -infinity) }, { 4, modulationAt (0, rateId, nan) } },
          { { 1, valueAt (0, rateId, 0.8) }, { 1, valueAt (0, depthId, 0.9) } } },
        { "the footswitch on above the middle, as the VST3's", { { 1, valueAt (0, bypassId, 0.75) }, { 3, valueAt (0, bypassId, 0.5) } }, { { 1, valueAt (0, bypassId, 1.0) }, { 3, valueAt (0, bypassId, 0.0) } } },
        { "a NaN for the footswitch", { { 1, valueAt (0, bypassId, nan) } }, {} },
        { "an unknown parameter", { { 1, valueAt (0, 99, 1.0) }, { 2, modulationAt (0, 0, 1.0) } }, {} },
    };

    ClapModule module;
    const auto input = noiseBuffer (2, 12000, 5);
    // Twelve blocks for the 12000 frames, so plenty of audio follows the last event in block 4.
    const std::vector<int> blocks { 1000 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_TRUE (sameAudio (renderClap (module, input, 48000.0, blocks, c.sent), renderClap (module, input, 48000.0, blocks, c.meant)));
    }
}

//==============================================================================
namespace
{
// Must match the number of events queueEvents adds to one block.
constexpr size_t eventsPerBlock = 4;

/** The events a host sends now and then: knobs about, modulation, the footswitch flipping, a NaN. */
void queueEvents (EventList& list, int block, int numFrames)
{
    // Comes before the early return, so that a block without events gets an empty list and not the
    // previous block's events again.
    list.clear();

    // Only blocks 2, 5, 8 and so on carry events. An instance's first two calls have none, which
    // tests the quiet path too.
    if (block % 3 != 2)
        return;

    // A host sends a block's events in the order of their frames.
    const auto step = block / 3;
    // The remainder keeps each frame inside the block, which must have at least one frame; blocks
    // of 1 put everything at 0. Sorting is needed because the remainders can come out in any
    // order: step 3 in a block of 7 gives 2, 1, 0, sorted to 0, 1, 2.
    std::array<uint32_t, 3> frames { (uint32_t) ((step * 3) % numFrames), (uint32_t) ((step * 5) % numFrames), (uint32_t) ((step * 7) % numFrames) };
    std::sort (frames.begin(), frames.end());

    // Sent at frame 0, so it may stand ahead of the sorted ones. The value runs over the tenths
    // from 0.0 to 1.0.
    list.add (valueAt (0, rateId, (double) ((step * 7) % 11) / 10.0));
    // Every fifth step, beginning with step 4, sends a NaN; the others send amounts from -0.5 to
    // 0.5, which can push Depth past either end.
    list.add (modulationAt (frames[0], depthId, step % 5 == 4 ? std::numeric_limits<double>::quiet_NaN() : (double) ((step * 3) % 7) / 6.0 - 0.5));
    // On at steps 1, 5, 9 and so on, off at the rest; each state then lasts for the three blocks
    // until the next events.
    list.add (valueAt (frames[1], bypassId, (double) (step % 4 == 1)));
    list.add (valueAt (frames[2], depthId, (double) (step % 9) / 8.0));
}

std::vector<CallCounts> processOnAudioThread (ClapInstance& instance, const RealtimeCase& c, bool& allOutputFinite)
{
    // One list for the whole run, made before the run starts and shared by the two callbacks: the
    // first fills it for a block, the second hands it to process.
    EventList list (eventsPerBlock);
    return countOnAudioThread (
        instance, c, allOutputFinite, [&] (int block, int numFrames) { queueEvents (list, block, numFrames); },
        [&] (int numFrames) { instance.process (numFrames, list); });
}
} // namespace

TEST (ClapProcess, ProcessAllocatesFreesAndLocksNothingFromItsFirstCall)
{
    // Lengths that jump between 1 and 4096, and blocks as long as 200000 frames, would expose
    // buffers that grow inside process instead of being made at activation.
    const RealtimeCase cases[] {
        { "stereo at 48 kHz, then 96 kHz, blocks of 512", 2, { 48000.0, 96000.0 }, { 512 } },
        { "mono at 44.1 kHz, then 22.05 kHz, ragged blocks", 1, { 44100.0, 22050.0 }, { 512, 7, 1, 4096, 33 } },
        { "stereo at 48 kHz, in place, blocks of 1", 2, { 48000.0 }, { 1 }, true },
        { "mono at 96 kHz, blocks of 65536 and 200000 frames", 1, { 96000.0 }, { 65536, 200000 } },
    };

    ClapModule module;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The instance is made for the longest block of the pattern, 200000 frames in the last
        // case.
        const auto longest = kr7hosting::BlockPattern (c.calls).getMaximumSize();

        for (const auto sampleRate : c.sampleRates)
        {
            // A new instance per sample rate, so that each rate is also met by one that has never
            // played.
            ClapInstance instance (module, idFor (c.numChannels), c.numChannels, longest, c.inPlace);
            ASSERT_TRUE (instance.isValid()) << module.getError();

            // The same instance is started and stopped again, so the first call after a restart is
            // counted as well as the very first.
            for (int activation = 1; activation <= activationsPerInstance; ++activation)
            {
                SCOPED_TRACE ("at " + std::to_string ((int) sampleRate) + " Hz, activation " + std::to_string (activation));
                ASSERT_TRUE (instance.start (sampleRate));

                // Reset for each activation, so a NaN in the output is reported under the
                // activation that made it.
                bool allOutputFinite = true;
                const auto counts = processOnAudioThread (instance, c, allOutputFinite);
                instance.stop();

                EXPECT_TRUE (allOutputFinite);
                EXPECT_TRUE (didNothingForbidden (counts, "process call"));
            }
        }
    }
}

TEST (ClapProcess, InstancesStartNoThread)
{
    // A host loads many plug-ins into one process: none may bring a thread
    // along, from being made to being done with.
    ClapModule module;

    // GoogleTest on Windows starts a thread that watches this one the first
    // time this thread touches its per-thread state, as SCOPED_TRACE does:
    // made here, before counting, it is not taken for the plug-in's.
    {
        SCOPED_TRACE ("before counting");
    }

    // Taken after the module is loaded, so the count covers what instances add and not what
    // loading brings.
    const auto threads = countThreads();
    const auto input = noiseBuffer (2, 4800, 9);
    EventList list (1);
    // Frame 100 lies inside the block, so process also has to apply a change midway. All instances
    // are sent this same list.
    list.add (valueAt (100, rateId, 0.8));

    for (const auto numChannels : { 2, 1 })
    {
        SCOPED_TRACE (numChannels);
        // Keeps all eight alive and started together, so a thread shared between instances would
        // show up as well as one for each.
        std::vector<std::unique_ptr<ClapInstance>> instances;

        for (int i = 0; i < 8; ++i)
        {
            instances.push_back (std::make_unique<ClapInstance> (module, idFor (numChannels), numChannels, input.getNumSamples()));
            ASSERT_TRUE (instances.back()->isValid()) << module.getError();
            ASSERT_TRUE (instances.back()->start (48000.0));

            for (int ch = 0; ch < numChannels; ++ch)
                instances.back()->fillInput (ch, input.getReadPointer (ch), input.getNumSamples());

            EXPECT_EQ (instances.back()->process (input.getNumSamples(), list), CLAP_PROCESS_CONTINUE);
            EXPECT_EQ (countThreads(), threads) << "with " << instances.size() << " instances";
        }

        // The instances are destroyed while still started; the count must be back at the baseline
        // even so.
        instances.clear();
        EXPECT_EQ (countThreads(), threads);
    }
}
