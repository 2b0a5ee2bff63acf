// kr7-host live driven by a foot controller: its MIDI changes, each from its
// own frame within the period, against an offline render with the same changes.

#include "LiveFixture.h"
#include "shared/Presets.h"

using namespace kr7test;

//==============================================================================
namespace
{
/** A MIDI program change: channel 1 to 16, program 0 to 127. */
std::vector<std::uint8_t> programChange (int channel, int program)
{
    return { (std::uint8_t) (0xc0 + channel - 1), (std::uint8_t) program };
}

/** The settings a program change's preset makes at a frame, as the offline render is given them. */
std::vector<TimedSetting> presetAt (int frame, const char* name)
{
    const auto* preset = kr7shared::presets::find (name);
    return { { frame, "Rate", preset->rate }, { frame, "Depth", preset->depth }, { frame, "Bypass", kr7shared::presets::footswitch } };
}

template <typename... Lists>
std::vector<TimedSetting> joined (const Lists&... lists)
{
    std::vector<TimedSetting> all;
    (all.insert (all.end(), lists.begin(), lists.end()), ...);
    return all;
}

/** Whether the recording is the signal itself over a stretch of the signal's frames. */
bool passesTheSignalThrough (const juce::AudioBuffer<float>& recording, int signalStart, const juce::AudioBuffer<float>& signal, int from, int length)
{
    return sameAudio (excerpt (recording, signalStart + from, length), excerpt (signal, from, length));
}
} // namespace

TEST_F (LiveFixture, FootControllerChangesApplyFromTheirOwnFramesWithinThePeriod)
{
    // Every frame is inside a period (of 64), not at its start.
    struct Case
    {
        const char* what;
        juce::StringArray arguments;
        std::vector<MidiEvent> midi;
        std::vector<TimedSetting> expected; // what the offline render sets at those frames
    };

    const Case cases[] {
        { "rate over its whole range", {}, { { 1023, controlChange (1, 20, 127) }, { 9005, controlChange (1, 20, 0) } }, { { 1023, "Rate", 1.0f }, { 9005, "Rate", 0.0f } } },
        { "depth on a number and channel of its own, among messages it ignores",
          { "--cc", "depth=30", "--midi-channel", "3" },
          {
              { 2041, controlChange (3, 30, 0) },
              { 2100, controlChange (1, 30, 127) }, // another channel
              { 2200, { 0x92, 60, 100 } }, // a note
              { 2300, { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7 } }, // system exclusive
              { 2400, { 0xb2, 30 } }, // cut short
              { 2500, { 30, 127 } }, // a running status
              { 2600, controlChange (3, 21, 127) }, // depth's default number, moved away
              { 7063, controlChange (3, 30, 100) },
          },
          { { 2041, "Depth", 0.0f }, { 7063, "Depth", 100.0f / 127.0f } } },
        { "bypass on a latching switch", { "--depth", "0.9" }, { { 3017, controlChange (1, 22, 127) }, { 12030, controlChange (1, 22, 0) } }, { { 3017, "Bypass", 1.0f }, { 12030, "Bypass", 0.0f } } },
        { "bypass on a momentary switch, each press toggling",
          { "--depth", "0.9", "--bypass-toggles" },
          {
              { 3017, controlChange (1, 22, 127) }, // pressed: bypassed
              { 3100, controlChange (1, 22, 0) },
              { 6009, controlChange (1, 22, 100) }, // pressed again: on
              { 6050, controlChange (1, 22, 127) }, // still down
              { 6100, controlChange (1, 22, 0) },
              { 9001, controlChange (1, 22, 64) }, // and again: bypassed
          },
          { { 3017, "Bypass", 1.0f }, { 6009, "Bypass", 0.0f }, { 9001, "Bypass", 1.0f } } },
        { "program changes selecting presets, the footswitch off in each",
          { "--depth", "0.9", "--midi-channel", "2" },
          {
              { 1023, programChange (2, 4) }, // Fast Warble
              { 2000, programChange (1, 3) }, // another channel
              { 2100, programChange (2, kr7shared::presets::count) }, // beyond the last preset
              { 2200, { 0xc1, 3, 0 } }, // one byte too many
              { 3017, controlChange (2, 22, 127) }, // bypassed
              { 6009, programChange (2, 2) }, // Classic
          },
          joined (presetAt (1023, "Fast Warble"), std::vector<TimedSetting> { { 3017, "Bypass", 1.0f } }, presetAt (6009, "Classic")) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        RecordingPlan run;
        run.midi = c.midi;
        juce::StringArray arguments ("--no-editor");
        arguments.addArray (c.arguments);
        const auto live = recordLive (2, arguments, run);

        OfflinePedal offline (c.arguments.contains ("--depth") ? std::vector<Change> { { 0, "Depth", 0.9f } } : std::vector<Change>());
        expectRecordingIsTheOfflineRender (live, offline, serverPeriod, c.expected);

        if (live.framesBefore < 0 || live.recording.getNumSamples() < live.signalStart + live.signal.getNumSamples())
            continue;

        // Set at the start of its period instead, the first change sounds different.
        auto atThePeriodsStart = c.expected;
        atThePeriodsStart.front().frame -= (live.framesBefore + atThePeriodsStart.front().frame) % serverPeriod;
        OfflinePedal early (c.arguments.contains ("--depth") ? std::vector<Change> { { 0, "Depth", 0.9f } } : std::vector<Change>());
        EXPECT_FALSE (sameAudio (excerpt (live.recording, live.signalStart, live.signal.getNumSamples()),
                                 early.render (live.signal, live.framesBefore, live.signal.getNumSamples(), atThePeriodsStart)));

        // Bypassed, the pedal plays its input unchanged from the switch's frame
        // to the next change; the frame before it still has the chorus.
        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            const auto& setting = c.expected[i];

            if (juce::String (setting.name) != "Bypass" || setting.value < 0.5f)
                continue;

            const auto until = i + 1 < c.expected.size() ? c.expected[i + 1].frame : live.signal.getNumSamples();
            EXPECT_TRUE (passesTheSignalThrough (live.recording, live.signalStart, live.signal, setting.frame, until - setting.frame)) << setting.frame;
            EXPECT_FALSE (passesTheSignalThrough (live.recording, live.signalStart, live.signal, setting.frame - 1, 1)) << setting.frame;
        }
    }
}
