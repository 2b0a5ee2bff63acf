// The bundle as Debian's LV2 tools read and play it: lv2_validate finds nothing
// to say, lv2info shows both plug-ins with the ports the parameter table gives
// and the presets the preset table gives,
// and lv2apply renders a file exactly as kr7-host render does through the VST3.

#include "HostedBundleTesting.h"
#include "Lv2Path.h"
#include "lv2/PortTable.h"
#include "shared/Presets.h"

#include <iostream>

using namespace kr7test;

namespace
{
// Saved sessions and pedalboards name the plug-ins by these: they never change.
constexpr auto stereoUri = "urn:morvane-rededa:kr7-rerazu:stereo";
constexpr auto monoUri = "urn:morvane-rededa:kr7-rerazu:mono";

const juce::File bundle (KR7_LV2_BUNDLE);

// Runs an LV2 tool with the search path that Lv2Path supplies, for the tools that find plug-ins by
// URI. The path object stays in scope until the program's result is in.
ProgramRun runWithBuiltBundle (const juce::StringArray& command)
{
    const Lv2Path path;
    return runProgram (path.withPath (command));
}
} // namespace

//==============================================================================
TEST (Lv2Bundle, Lv2ValidateReportsNoErrorOrWarning)
{
    // The three Turtle files are named by their full paths, so this run needs no LV2 search path.
    const auto run = runProgram ({ "lv2_validate", bundle.getChildFile ("manifest.ttl").getFullPathName(),
                                   bundle.getChildFile ("kr7-rerazu.ttl").getFullPathName(), bundle.getChildFile ("presets.ttl").getFullPathName() });

    std::cout << "[ validate ] " << run.output.trim() << std::endl;
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("Found 0 errors")) << run.output;

    // The exit code and the error count say nothing about warnings, so each line of the output is
    // checked for its prefix as well.
    for (const auto& line : juce::StringArray::fromLines (run.output))
        EXPECT_FALSE (line.startsWith ("error") || line.startsWith ("warning")) << line;
}

TEST (Lv2Bundle, Lv2lsFindsBothPlugins)
{
    const auto run = runWithBuiltBundle ({ "lv2ls" });

    EXPECT_EQ (run.exitCode, 0);
    // Comparing whole lists checks the count and the order too: a third plug-in on the path would
    // fail here. Trimming first keeps the final newline from adding an empty entry.
    EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()), juce::StringArray (monoUri, stereoUri)) << run.output;
}

TEST (Lv2Bundle, Lv2infoShowsEachPluginWithItsPortsRangesAndDefaults)
{
    struct Plugin
    {
        const char* uri;
        const char* name;
        // The first half must be the inputs and the second half the outputs, in port order: the
        // port check below tells the direction from the position alone.
        juce::StringArray audioPorts; // symbols, inputs then outputs
    };

    const Plugin plugins[] {
        { stereoUri, "KR-7 Rerazu", { "in_l", "in_r", "out_l", "out_r" } },
        { monoUri, "KR-7 Rerazu (mono)", { "in", "out" } },
    };

    for (const auto& plugin : plugins)
    {
        SCOPED_TRACE (plugin.uri);
        const auto run = runWithBuiltBundle ({ "lv2info", plugin.uri });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto& info = run.output;
        // The newline belongs to the match: without it the stereo name, which begins the mono
        // name, would also be found in the mono plug-in's text.
        EXPECT_TRUE (info.contains ("Name:              " + juce::String (plugin.name) + "\n")) << info;
        EXPECT_TRUE (info.contains ("Class:             Chorus")) << info;
        EXPECT_TRUE (info.contains ("Author:            Morvane Rededa\n")) << info;
        EXPECT_FALSE (info.contains ("Required Features")) << info; // it asks nothing of a host
        EXPECT_TRUE (info.contains ("Optional Features: http://lv2plug.in/ns/lv2core#hardRTCapable\n")) << info;

        // Every factory preset by its label, in whatever order lilv finds them.
        auto presets = juce::StringArray::fromLines (info.fromFirstOccurrenceOf ("\tPresets: \n", false, false).upToFirstOccurrenceOf ("\n\n", false, false));
        // The lines cut out above still carry lv2info's indentation, which would make them differ
        // from the bare labels. Both lists are then sorted the same way, so that the comparison
        // depends on the labels and their number but not on their order.
        presets.trim();
        presets.sort (false);
        juce::StringArray names;

        for (const auto& preset : kr7shared::presets::all)
            names.add (preset.name);

        names.sort (false);
        EXPECT_EQ (presets, names) << info;

        // Each port in its place: the controls first, then the audio.
        const auto ports = juce::StringArray::fromTokens (info.fromFirstOccurrenceOf ("\tPort 0:", true, false), "\n", {});
        // Starts at port 0, so nothing that lv2info prints before the ports can satisfy a search
        // for one.
        const auto portText = ports.joinIntoString ("\n");

        for (uint32_t index = 0; index < kr7lv2::numControlPorts; ++index)
        {
            const auto& port = kr7lv2::controlPorts[index];
            // Cuts out one port's text, so that a value printed for a neighbour cannot pass for
            // this one's. The colon keeps port 1 from matching port 11, and the last port, with no
            // other after it, runs to the end of the text.
            const auto entry = portText.fromFirstOccurrenceOf ("Port " + juce::String (index) + ":", false, false)
                                   .upToFirstOccurrenceOf ("\tPort ", false, false);

            EXPECT_TRUE (entry.contains ("lv2core#ControlPort") && entry.contains ("lv2core#InputPort")) << entry;
            EXPECT_TRUE (entry.contains ("Symbol:      " + juce::String (port.symbol) + "\n")) << entry;
            EXPECT_TRUE (entry.contains ("Name:        " + juce::String (port.name) + "\n")) << entry;
            // Ranges are compared as text, with six decimals as lv2info prints them: 0.5 has to
            // appear as 0.500000.
            EXPECT_TRUE (entry.contains ("Minimum:     " + juce::String (port.minimum, 6) + "\n")) << entry;
            EXPECT_TRUE (entry.contains ("Maximum:     " + juce::String (port.maximum, 6) + "\n")) << entry;
            EXPECT_TRUE (entry.contains ("Default:     " + juce::String (port.defaultValue, 6) + "\n")) << entry;
            // Compared for equality rather than just expected, so a knob marked as a toggle fails
            // as surely as a switch that is not marked. The enabled control has to be a toggle and
            // carry the designation as well; no other control may have the designation.
            EXPECT_EQ (entry.contains ("lv2core#toggled"), port.role != kr7lv2::ControlRole::knob) << entry;
            EXPECT_EQ (entry.contains ("Designation: http://lv2plug.in/ns/lv2core#enabled"), port.role == kr7lv2::ControlRole::enabled) << entry;
        }

        for (int i = 0; i < plugin.audioPorts.size(); ++i)
        {
            // Audio ports are numbered on from the last control. For stereo, i = 0 and 1 are
            // inputs and 2 and 3 outputs; for mono, 0 is the input and 1 the output.
            const auto index = (int) kr7lv2::numControlPorts + i;
            const auto entry = portText.fromFirstOccurrenceOf ("Port " + juce::String (index) + ":", false, false)
                                   .upToFirstOccurrenceOf ("\tPort ", false, false);
            const auto isInput = i < plugin.audioPorts.size() / 2;

            EXPECT_TRUE (entry.contains ("lv2core#AudioPort")) << entry;
            EXPECT_TRUE (entry.contains (isInput ? "lv2core#InputPort" : "lv2core#OutputPort")) << entry;
            EXPECT_TRUE (entry.contains ("Symbol:      " + plugin.audioPorts[i] + "\n")) << entry;
        }

        // Indices start at zero, so this number is one past the last expected port. Finding it
        // would mean that the plug-in has a port which neither the table nor the list above names.
        EXPECT_FALSE (portText.contains ("Port " + juce::String ((int) kr7lv2::numControlPorts + plugin.audioPorts.size()) + ":")) << portText;
    }
}

//==============================================================================
TEST (Lv2Bundle, Lv2applyRendersAFileAsKr7HostRendersItThroughTheVst3)
{
    if (const auto unloadable = moduleThatDebianHostsCannotLoad())
        GTEST_SKIP() << "lv2apply cannot load " << unloadable;

    // One sound described twice, in the terms of each program. The two lists of a case have to
    // mean the same settings, since the test expects equal output from them.
    struct Case
    {
        const char* what;
        int numChannels;
        double sampleRate;
        juce::StringArray lv2Controls; // lv2apply's -c SYMBOL VALUE pairs
        juce::StringArray renderOptions; // kr7-host render's
    };

    // In the last two cases the lists differ on purpose: Rate 4 and Depth -1 must sound like 1 and
    // 0, and the non-finite values like no settings at all, which is the defaults. The enabled
    // port runs opposite to the host's bypass, so 0 there pairs with --host-bypass.
    const Case cases[] {
        { "stereo, 48 kHz, defaults", 2, 48000.0, {}, {} },
        { "stereo, 44.1 kHz, Rate 0.6, Depth 0.8", 2, 44100.0, { "rate", "0.6", "depth", "0.8" }, { "--rate", "0.6", "--depth", "0.8" } },
        { "mono, 48 kHz, Rate 0.12345, Depth 0.98765 (between the knobs' steps)", 1, 48000.0, { "rate", "0.12345", "depth", "0.98765" }, { "--rate", "0.12345", "--depth", "0.98765" } },
        { "mono, 96 kHz, Rate 1, Depth 1", 1, 96000.0, { "rate", "1", "depth", "1" }, { "--rate", "1", "--depth", "1" } },
        { "stereo, 32 kHz, Rate 0, Depth 0.3", 2, 32000.0, { "rate", "0", "depth", "0.3" }, { "--rate", "0", "--depth", "0.3" } },
        { "stereo, 88.2 kHz, Rate 0.9, Depth 0.05", 2, 88200.0, { "rate", "0.9", "depth", "0.05" }, { "--rate", "0.9", "--depth", "0.05" } },
        { "stereo, 48 kHz, the footswitch on", 2, 48000.0, { "bypass", "1", "rate", "0.7" }, { "--bypass", "--rate", "0.7" } },
        { "mono, 44.1 kHz, the footswitch on", 1, 44100.0, { "bypass", "1" }, { "--bypass" } },
        { "stereo, 48 kHz, enabled off (the host's bypass)", 2, 48000.0, { "enabled", "0", "depth", "0.9" }, { "--host-bypass", "--depth", "0.9" } },
        { "mono, 96 kHz, enabled off (the host's bypass)", 1, 96000.0, { "enabled", "0" }, { "--host-bypass" } },
        { "stereo, 48 kHz, Rate 4 and Depth -1, clamped", 2, 48000.0, { "rate", "4", "depth", "-1" }, { "--rate", "1", "--depth", "0" } },
        { "mono, 48 kHz, Rate nan and Depth inf, ignored", 1, 48000.0, { "rate", "nan", "depth", "inf" }, {} },
    };

    const TemporaryFolder files;
    constexpr double seconds = 1.5;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto input = files / "input.wav";
        const auto throughLv2 = files / "lv2.wav";
        const auto throughVst3 = files / "vst3.wav";
        // The length follows the sample rate, to keep each case at 1.5 seconds: 48000 frames at 32
        // kHz, 66150 at 44.1 kHz.
        const auto signal = noiseBuffer (c.numChannels, (int) (seconds * c.sampleRate), 41);
        writeTestWav (input, signal, c.sampleRate);

        juce::StringArray lv2apply { "lv2apply", "-i", input.getFullPathName(), "-o", throughLv2.getFullPathName() };

        // Takes two entries at a time, so rate, 0.6, depth, 0.8 becomes -c rate 0.6 -c depth 0.8.
        // An empty list adds nothing and leaves the plug-in at its defaults.
        for (int i = 0; i + 1 < c.lv2Controls.size(); i += 2)
            lv2apply.addArray ({ "-c", c.lv2Controls[i], c.lv2Controls[i + 1] });

        // The URI comes after the options, and the channel count of the input picks the plug-in
        // whose audio ports fit it.
        lv2apply.add (c.numChannels == 1 ? monoUri : stereoUri);
        const auto applied = runWithBuiltBundle (lv2apply);
        // Every case writes to the same file names, so going on after a failed run could compare
        // audio left by the case before.
        ASSERT_EQ (applied.exitCode, 0) << applied.output;

        juce::StringArray render { KR7_HOST_EXECUTABLE, "render", input.getFullPathName(), throughVst3.getFullPathName(), "--plugin", KR7_VST3_BUNDLE };
        render.addArray (c.renderOptions);
        const auto rendered = runProgram (render);
        ASSERT_EQ (rendered.exitCode, 0) << rendered.output;

        const auto lv2Audio = readWithJuce (throughLv2);
        const auto vst3Audio = readWithJuce (throughVst3);
        // Kept in a variable because the log line below reports it too. A mismatch does not end
        // the test, so the remaining cases still run and print their results.
        const auto equal = sameAudio (lv2Audio, vst3Audio);
        EXPECT_TRUE (equal);
        // Two renders that both passed the input through untouched would also be equal. This makes
        // sure that the chorus was heard, except in the cases with either bypass, where unchanged
        // audio is allowed.
        EXPECT_FALSE (sameAudio (lv2Audio, signal) && ! c.renderOptions.contains ("--bypass") && ! c.renderOptions.contains ("--host-bypass"));

        std::cout << "[ compare  ] " << c.what << ": lv2apply -c " << c.lv2Controls.joinIntoString (" ") << " | kr7-host render "
                  << c.renderOptions.joinIntoString (" ") << ": " << vst3Audio.getNumSamples() << " frames, "
                  << (equal ? "equal bit for bit" : "DIFFERENT") << std::endl;
    }
}
