// kr7_vst3_presets: writes a .vstpreset file for each factory preset, from the
// plug-in's own saved state at the preset's settings. The build runs it on the
// bundle it built: the bundle is loaded as a DAW loads it, its parameters set
// as a host sets them, and the file is what JUCE's VST3 hosting writes for a
// host's "save preset" (the VST3 SDK's preset format: the component's state
// and the controller's, under the component's class ID), so a host that
// loads the file hands the plug-in exactly what it saved.
//
//   kr7_vst3_presets BUNDLE FOLDER

#include "hosting/HiddenDisplay.h"
#include "hosting/HostedPlugin.h"
#include "shared/Presets.h"

#include <iostream>

namespace
{
/** The VST3 side of the hosted instance, which only JUCE's extensions visitor reaches. */
struct PresetData : public juce::ExtensionsVisitor
{
    void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }

    juce::MemoryBlock preset;
};

juce::Result setPreset (kr7hosting::HostedPlugin& plugin, const kr7shared::presets::Preset& preset)
{
    namespace parameters = kr7shared::parameters;

    for (const auto& [name, value] : { std::pair { parameters::rate.name, preset.rate },
                                       std::pair { parameters::depth.name, preset.depth },
                                       std::pair { parameters::bypass.name, kr7shared::presets::footswitch } })
    {
        auto* parameter = plugin.findParameter (name);

        if (parameter == nullptr)
            return juce::Result::fail (juce::String ("the plug-in has no parameter named ") + name);

        parameter->setValueNotifyingHost (value);
    }

    return juce::Result::ok();
}

juce::Result writePresets (const juce::File& bundle, const juce::File& folder)
{
    std::unique_ptr<kr7hosting::HostedPlugin> plugin;

    if (const auto loaded = kr7hosting::HostedPlugin::load (bundle, plugin); loaded.failed())
        return loaded;

    if (! folder.createDirectory())
        return juce::Result::fail ("cannot make " + folder.getFullPathName());

    for (const auto& preset : kr7shared::presets::all)
    {
        if (const auto set = setPreset (*plugin, preset); set.failed())
            return set;

        PresetData data;
        plugin->getInstance().getExtensions (data);
        const auto file = folder.getChildFile (juce::String (preset.name) + ".vstpreset");

        if (data.preset.isEmpty())
            return juce::Result::fail ("the plug-in gave no preset for " + juce::String (preset.name));

        if (! file.replaceWithData (data.preset.getData(), data.preset.getSize()))
            return juce::Result::fail ("cannot write " + file.getFullPathName());
    }

    return juce::Result::ok();
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: kr7_vst3_presets BUNDLE FOLDER\n";
        return 2;
    }

    // It shows no window: the plug-in's JUCE stays off whatever display the build has.
    kr7hosting::hideDisplay();

    // JUCE's VST3 hosting talks to a plug-in from the message thread: this thread is it.
    const juce::ScopedJuceInitialiser_GUI messageThread;
    const auto written = writePresets (juce::File (juce::String::fromUTF8 (argv[1])), juce::File (juce::String::fromUTF8 (argv[2])));

    if (written.failed())
    {
        std::cerr << "kr7_vst3_presets: " << written.getErrorMessage() << std::endl;
        return 1;
    }

    return 0;
}
