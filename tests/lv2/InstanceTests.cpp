// The built LV2 module loaded as an LV2 host loads it (dlopen, lv2_descriptor),
// its instances driven through the descriptor's functions: controls changed
// between run calls glide exactly as the VST3's automation at a block's start,
// and run allocates, frees and locks nothing from its first call.

#include "AudioThreadRun.h"
#include "HostedBundleTesting.h"
#include "Lv2Module.h"
#include "ProcessEntries.h"

#include <limits>
#include <memory>

using namespace kr7test;

namespace
{
constexpr auto stereoUri = "urn:morvane-rededa:kr7-rerazu:stereo";
constexpr auto monoUri = "urn:morvane-rededa:kr7-rerazu:mono";

// Any count other than 1 selects the stereo plug-in, so callers pass 1 or 2.
const char* uriFor (int numChannels)
{
    return numChannels == 1 ? monoUri : stereoUri;
}

/** A host's change of a control port before one run call. */
struct PortChange
{
    // Counted from 0. A change numbered beyond the last call of a render is never applied.
    int call;
    Lv2Instance::Control control;
    // Written to the port as it stands, so it may lie out of range or be NaN.
    float value;
};

/** The same change as a VST3 host makes it before the block of that number:
    the pedal's own parameter, or for "enabled" the host's bypass (on when the
    port is off).
*/
Change toVst3Change (const PortChange& change)
{
    switch (change.control)
    {
        case Lv2Instance::rate:
            return { change.call, "Rate", change.value };
        case Lv2Instance::depth:
            return { change.call, "Depth", change.value };
        case Lv2Instance::bypass:
            return { change.call, "Bypass", change.value };
        // Leaves the switch for the return below, since enabled has no pedal parameter of its own
        // in the VST3.
        case Lv2Instance::enabled:
        case Lv2Instance::numControls:
            break;
    }

    // The sense is inverted: enabled 0 becomes host bypass 1, and enabled 1 becomes 0. Anything
    // not above zero counts as off.
    return { change.call, hostBypass, change.value > 0.0f ? 0.0f : 1.0f };
}

/** The input through one fresh instance of the LV2, a run call per block of
    the pattern, each change set before the call of its number.
*/
juce::AudioBuffer<float> renderLv2 (const Lv2Module& module, const juce::AudioBuffer<float>& input, double sampleRate,
                                    const std::vector<int>& calls, const std::vector<PortChange>& changes, bool inPlace = false)
{
    const auto numChannels = input.getNumChannels();
    const kr7hosting::BlockPattern pattern (calls);
    juce::AudioBuffer<float> output (numChannels, input.getNumSamples());

    const auto* descriptor = module.find (uriFor (numChannels));
    EXPECT_NE (descriptor, nullptr) << module.getError();

    if (descriptor == nullptr)
        return output;

    Lv2Instance instance (*descriptor, numChannels, sampleRate, pattern.getMaximumSize(), inPlace);
    EXPECT_TRUE (instance.isValid());
    instance.activate();

    pattern.forEachBlock (input.getNumSamples(), [&] (int call, int start, int length) {
        for (const auto& change : changes)
            if (change.call == call)
                instance.set (change.control, change.value);

        for (int ch = 0; ch < numChannels; ++ch)
            instance.fillInput (ch, input.getReadPointer (ch, start), length);

        instance.run (length);

        for (int ch = 0; ch < numChannels; ++ch)
            output.copyFrom (ch, start, instance.getOutput (ch), length);
    });

    instance.deactivate();
    return output;
}

// Both plug-in formats render each case with the same call lengths, so a change falls on the same
// frame in both.
struct GlideCase
{
    const char* what;
    int numChannels;
    double sampleRate;
    std::vector<int> calls;
    std::vector<PortChange> changes;
    bool inPlace = false;
};
} // namespace

//==============================================================================
TEST (Lv2Instance, ControlsChangedBetweenRunCallsGlideAsTheVst3sAutomationAtABlocksStart)
{
    // A change lands on its call's first frame: with { 6000, 18000 }, call 1 starts at frame 6000,
    // and with { 512, 7, 1, 1000 }, call 2 starts at frame 519. In the footswitch case bypass goes
    // on at frame 1024, one call of 256 after Depth began to move.
    const GlideCase cases[] {
        { "stereo 48 kHz, Rate and Depth between two calls",
          2,
          48000.0,
          { 6000, 18000 },
          { { 1, Lv2Instance::rate, 0.9f }, { 1, Lv2Instance::depth, 0.1f } } },
        { "mono 44.1 kHz, ragged calls, the knobs again and again",
          1,
          44100.0,
          { 512, 7, 1, 1000 },
          { { 2, Lv2Instance::rate, 1.0f }, { 5, Lv2Instance::depth, 0.0f }, { 9, Lv2Instance::depth, 1.0f }, { 30, Lv2Instance::rate, 0.0f } } },
        { "stereo 96 kHz, the footswitch pressed and released mid-glide",
          2,
          96000.0,
          { 256 },
          { { 3, Lv2Instance::depth, 0.95f }, { 4, Lv2Instance::bypass, 1.0f }, { 20, Lv2Instance::bypass, 0.0f }, { 21, Lv2Instance::rate, 0.7f } } },
        { "stereo 44.1 kHz, the host bypasses and enables it",
          2,
          44100.0,
          { 300, 4096 },
          { { 2, Lv2Instance::rate, 0.8f }, { 3, Lv2Instance::enabled, 0.0f }, { 8, Lv2Instance::enabled, 1.0f } } },
        { "mono 48 kHz, in place, knobs off the parameter's steps",
          1,
          48000.0,
          { 1024 },
          { { 1, Lv2Instance::rate, 0.12345f }, { 2, Lv2Instance::depth, 0.98765f } },
          true },
    };

    // Loaded once for all cases; each render makes a fresh instance, so no case inherits another's
    // state.
    Lv2Module module;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The length is 48000 frames at any rate: one second at 48 kHz, half a second at 96 kHz.
        const auto input = noiseBuffer (c.numChannels, 48000, 27);

        std::vector<Change> vst3Changes;

        for (const auto& change : c.changes)
            vst3Changes.push_back (toVst3Change (change));

        const auto throughLv2 = renderLv2 (module, input, c.sampleRate, c.calls, c.changes, c.inPlace);
        const auto throughVst3 = renderHosted (input, c.sampleRate, c.calls, vst3Changes);

        EXPECT_TRUE (sameAudio (throughLv2, throughVst3));

        // The changes glide: set from the start, the same settings sound otherwise.
        auto fromTheStart = c.changes;

        // With every change at call 0, only the last value per control counts. The ragged mono
        // case, for instance, ends up with Rate 0 and Depth 1 throughout.
        for (auto& change : fromTheStart)
            change.call = 0;

        // This also shows that the ports are heard: if the changes were ignored, both renders
        // would be alike and the check would fail.
        EXPECT_FALSE (sameAudio (throughLv2, renderLv2 (module, input, c.sampleRate, c.calls, fromTheStart)));
    }
}

TEST (Lv2Instance, OutOfRangeControlsAreClampedAndNonFiniteOnesIgnored)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* what;
        // The values written, and the valid ones they must amount to. Both go through the LV2, so
        // the test needs no VST3.
        std::vector<PortChange> sent, meant;
    };

    // The expected lists carry the rules. Rate 7.5 becomes 1 and Depth -2 becomes 0; a NaN at call
    // 3 leaves Rate at the 0.8 set in call 1; a switch is on for any value above zero, so 0.25 is
    // on and -1 is off. NaN for both switches equals no change, hence the last empty list.
    const Case cases[] {
        { "knobs beyond their ends", { { 1, Lv2Instance::rate, 7.5f }, { 1, Lv2Instance::depth, -2.0f } }, { { 1, Lv2Instance::rate, 1.0f }, { 1, Lv2Instance::depth, 0.0f } } },
        { "a NaN and an infinity after finite values",
          { { 1, Lv2Instance::rate, 0.8f }, { 1, Lv2Instance::depth, 0.9f }, { 3, Lv2Instance::rate, nan }, { 3, Lv2Instance::depth, -infinity } },
          { { 1, Lv2Instance::rate, 0.8f }, { 1, Lv2Instance::depth, 0.9f } } },
        { "switches read as LV2 reads a toggle", { { 1, Lv2Instance::bypass, 0.25f }, { 3, Lv2Instance::bypass, -1.0f }, { 5, Lv2Instance::enabled, -3.0f } }, { { 1, Lv2Instance::bypass, 1.0f }, { 3, Lv2Instance::bypass, 0.0f }, { 5, Lv2Instance::enabled, 0.0f } } },
        { "a NaN for each switch", { { 1, Lv2Instance::bypass, nan }, { 2, Lv2Instance::enabled, nan } }, {} },
    };

    Lv2Module module;
    const auto input = noiseBuffer (2, 12000, 5);
    // 12000 frames make twelve calls, 0 to 11, so even the latest change, at call 5, has seven
    // calls in which to be heard.
    const std::vector<int> calls { 1000 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_TRUE (sameAudio (renderLv2 (module, input, 48000.0, calls, c.sent), renderLv2 (module, input, 48000.0, calls, c.meant)));
    }
}

TEST (Lv2Instance, InstancesStartNoThread)
{
    // A pedalboard host loads dozens of instances into one process: none may
    // bring a thread along, from being made to being done with.
    Lv2Module module;
    const auto threads = countThreads();
    const auto input = noiseBuffer (2, 4800, 9);

    for (const auto numChannels : { 2, 1 })
    {
        SCOPED_TRACE (numChannels);
        const auto* descriptor = module.find (uriFor (numChannels));
        ASSERT_NE (descriptor, nullptr) << module.getError();

        std::vector<std::unique_ptr<Lv2Instance>> instances;

        for (int i = 0; i < 8; ++i)
        {
            instances.push_back (std::make_unique<Lv2Instance> (*descriptor, numChannels, 48000.0, input.getNumSamples()));
            ASSERT_TRUE (instances.back()->isValid());
            instances.back()->activate();

            for (int ch = 0; ch < numChannels; ++ch)
                instances.back()->fillInput (ch, input.getReadPointer (ch), input.getNumSamples());

            instances.back()->run (input.getNumSamples());
            EXPECT_EQ (countThreads(), threads) << "with " << instances.size() << " instances";
        }

        instances.clear();
        EXPECT_EQ (countThreads(), threads);
    }
}

//==============================================================================
namespace
{
/** The controls a host moves now and then: knobs about, switches flipping, a NaN. */
void moveControls (Lv2Instance& instance, int call)
{
    // Acts on every third call, starting with call 2, so the first two run with the controls
    // untouched.
    if (call % 3 != 2)
        return;

    const auto step = call / 3;
    // Jumps about within 0 to 1: steps 0, 1 and 2 give 0, 0.7 and 0.3.
    instance.set (Lv2Instance::rate, (float) ((step * 7) % 11) / 10.0f);
    // Steps 4, 9, 14 and 19 send NaN; the others stay within 0 to 1, step 1 giving 3 / 6 = 0.5.
    instance.set (Lv2Instance::depth, step % 5 == 4 ? std::numeric_limits<float>::quiet_NaN() : (float) ((step * 3) % 7) / 6.0f);
    instance.set (Lv2Instance::bypass, (float) (step % 4 == 1));
    // Off at steps 3, 9 and 15. At step 9, which is call 29, the bypass is on and Depth is NaN as
    // well, so all the special cases meet in one call.
    instance.set (Lv2Instance::enabled, (float) (step % 6 != 3));
}

/** Runs the calls on a thread of its own, counting inside each run only. */
std::vector<CallCounts> runOnAudioThread (Lv2Instance& instance, const RealtimeCase& c, bool& allOutputFinite)
{
    return countOnAudioThread (
        instance, c, allOutputFinite, [&] (int call, int) { moveControls (instance, call); }, [&] (int numFrames) { instance.run (numFrames); });
}
} // namespace

TEST (Lv2Instance, RunAllocatesFreesAndLocksNothingFromItsFirstCall)
{
    const std::vector<int> ragged { 512, 7, 1, 4096, 33 };
    const RealtimeCase cases[] {
        { "stereo at 48 kHz, then 96 kHz, calls of 512", 2, { 48000.0, 96000.0 }, { 512 } },
        { "mono at 44.1 kHz, then 22.05 kHz, ragged calls", 1, { 44100.0, 22050.0 }, ragged },
        { "stereo at 48 kHz, in place, calls of 1", 2, { 48000.0 }, { 1 }, true },
        // No host told it how long its calls would be: these are longer than any usual period.
        { "mono at 96 kHz, calls of 65536 and 200000 frames", 1, { 96000.0 }, { 65536, 200000 } },
    };

    Lv2Module module;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto* descriptor = module.find (uriFor (c.numChannels));
        ASSERT_NE (descriptor, nullptr) << module.getError();
        const auto longest = kr7hosting::BlockPattern (c.calls).getMaximumSize();

        for (const auto sampleRate : c.sampleRates)
        {
            Lv2Instance instance (*descriptor, c.numChannels, sampleRate, longest, c.inPlace);
            ASSERT_TRUE (instance.isValid());

            for (int activation = 1; activation <= activationsPerInstance; ++activation)
            {
                SCOPED_TRACE ("at " + std::to_string ((int) sampleRate) + " Hz, activation " + std::to_string (activation));
                instance.activate();

                bool allOutputFinite = true;
                const auto counts = runOnAudioThread (instance, c, allOutputFinite);
                instance.deactivate();

                EXPECT_TRUE (allOutputFinite);
                EXPECT_TRUE (didNothingForbidden (counts, "run call"));
            }
        }
    }
}
