// kr7-host demo: hear the plug-in with nothing to read. Synthesises a short
// arpeggio and writes it dry and through the chorus at two settings.

#include "Command.h"
#include "DemoSignal.h"
#include "StopSignals.h"
#include "audiofiles/AudioFileOutput.h"
#include "audiofiles/StandardStreams.h"
#include "shared/Parameters.h"

#include <iterator>
#include <optional>

namespace kr7host
{
namespace
{
// Synthesis, rendering and the WAV headers share this one rate; the "48 kHz" that runDemo prints
// is separate text and has to change with it.
constexpr double demoSampleRate = 48000.0;

struct DemoSetting
{
    const char* fileName;
    std::optional<float> rate, depth; // none: the plug-in's default
};

// A row added here gets its own render, file and report line, as runDemo loops over the table and
// numDemoFiles counts it: two rows make 1 + 2 = 3 files.
const DemoSetting chorusSettings[] {
    { "kr7-demo-chorus.wav", {}, {} },
    { "kr7-demo-deep-fast.wav", 0.7f, 0.9f },
};

constexpr int numDemoFiles = 1 + (int) std::size (chorusSettings); // the dry one, then one per setting

/** Renders one setting; describes it as the plug-in shows its values ("Rate 0.350, Depth 0.500"). */
juce::Result renderSetting (kr7hosting::HostedPlugin& plugin, const DemoSetting& setting, juce::AudioBuffer<float>& audio, juce::String& description)
{
    kr7hosting::RenderOptions options;
    juce::StringArray values;

    // The first pair spells out its type so that the list's element type can be deduced from it.
    for (const auto& [name, value] : { std::pair<const char*, std::optional<float>> { kr7shared::parameters::rate.name, setting.rate },
                                       { kr7shared::parameters::depth.name, setting.depth } })
    {
        juce::AudioProcessorParameter* parameter = nullptr;

        if (const auto found = findParameter (plugin, name, parameter); found.failed())
            return found;

        // Values are on JUCE's normalised 0 to 1 scale, as is the default that stands in for an
        // empty one.
        const auto chosen = value.value_or (parameter->getDefaultValue());
        // Defaults are set explicitly too: one plug-in instance renders every setting, so a value
        // from an earlier one could otherwise linger.
        options.changes.push_back ({ 0, parameter, chosen });
        values.add (juce::String (name) + " " + parameter->getText (chosen, 16));
    }

    description = "chorus, " + values.joinIntoString (", ");
    return kr7hosting::render (plugin, audio, demoSampleRate, options);
}

juce::Result runDemo (const ParsedArguments& arguments)
{
    // No name is required and one is accepted, so a second folder fails here, before anything is
    // created.
    if (const auto checked = arguments.checkFiles ({ "demo", { "one folder" }, 0, "demo [OUTDIR]" }); checked.failed())
        return checked;

    const auto& positional = arguments.getPositional();

    const auto folder = ParsedArguments::toFile (positional.isEmpty() ? "out" : positional[0]);

    // A folder that already exists counts as success.
    if (const auto created = folder.createDirectory(); created.failed())
        return juce::Result::fail ("cannot create the folder " + folder.getFullPathName() + ": " + kr7audiofiles::describeSystemError (created));

    StopSignals stopSignals ("demo", numDemoFiles);

    // Loading comes before the first write, so a plug-in that fails to load leaves no WAV file
    // behind.
    std::unique_ptr<kr7hosting::HostedPlugin> plugin;

    if (const auto loaded = loadPlugin (arguments, plugin); loaded.failed())
        return loaded;

    const auto dry = synthesiseArpeggio (demoSampleRate);
    // 32 notes 0.15 s apart plus 1.5 s of ringing out make 6.3 s.
    const auto seconds = dry.getNumSamples() / demoSampleRate;

    printLine ("KR-7 Rerazu demo: " + juce::String (seconds, 1) + " s of plucked-string arpeggios, stereo, 48 kHz");
    printLine ("through " + plugin->getBundle().getFullPathName());

    // Padding lines the paths up: "chorus, Rate 0.700, Depth 0.900:" takes 32 of the 34 columns.
    const auto report = [] (const juce::File& file, const juce::String& what) {
        printLine ("  " + (what + ":").paddedRight (' ', 34) + file.getFullPathName());
    };

    const auto dryFile = folder.getChildFile ("kr7-demo-dry.wav");

    if (const auto written = kr7audiofiles::writeWavFile (dryFile, dry, demoSampleRate, stopSignals.getUnfinishedFiles()); written.failed())
        return written;

    report (dryFile, "dry");

    for (const auto& setting : chorusSettings)
    {
        // Rendering works in place, so each setting needs a fresh copy; sharing one buffer would
        // run the second chorus over the first.
        auto wet = dry;

        juce::String description;

        if (const auto rendered = renderSetting (*plugin, setting, wet, description); rendered.failed())
            return rendered;

        const auto file = folder.getChildFile (setting.fileName);

        if (const auto written = kr7audiofiles::writeWavFile (file, wet, demoSampleRate, stopSignals.getUnfinishedFiles()); written.failed())
            return written;

        report (file, description);
    }

    return juce::Result::ok();
}
} // namespace

Command makeDemoCommand()
{
    // The summary repeats the number of chorusSettings and runDemo's default folder in words, so
    // keep them in step.
    return { "demo",
             "[OUTDIR]",
             "writes a synthesised arpeggio dry and through the chorus at two settings as WAV files (default folder: out)",
             {},
             runDemo };
}

} // namespace kr7host
