// What the commands share: the plug-in they load, the files they write, output.

#include "Command.h"

#include "audiofiles/OutputFile.h"

#include <algorithm>
#include <iostream>

#ifndef KR7_BUILT_BUNDLE
#error "KR7_BUILT_BUNDLE must name the bundle this build makes, relative to kr7-host's folder"
#endif

namespace kr7host
{
juce::Array<juce::File> defaultPluginBundles()
{
    // The program's real path, whatever name it was run by: JUCE's
    // currentExecutableFile searches PATH from its end, and so finds
    // /bin/kr7-host where /bin links to /usr/bin.
#if defined(_WIN32)
    const auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
#else
    const auto folder = juce::File ("/proc/self/exe").getLinkedTarget().getParentDirectory();
#endif
    const auto built = folder.getChildFile (KR7_BUILT_BUNDLE);

    // In its build tree kr7-host loads the bundle built beside it, and no other.
    if (built.exists())
        return { built };

#if defined(_WIN32)
    // Installed, where Windows hosts look: Common Files\VST3
    const auto commonFiles = juce::SystemStats::getEnvironmentVariable ("CommonProgramFiles", "C:\\Program Files\\Common Files");
    return { juce::File (commonFiles).getChildFile ("VST3").getChildFile (built.getFileName()) };
#else

    // Installed, it looks where Linux hosts look, first in the prefix it was installed into.
    juce::Array<juce::File> bundles;

    for (const auto& vst3Folder : { folder.getSiblingFile ("lib/vst3"),
                                    juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3"),
                                    juce::File ("/usr/lib/vst3"),
                                    juce::File ("/usr/local/lib/vst3") })
        bundles.addIfNotAlreadyThere (vst3Folder.getChildFile (built.getFileName()));

    return bundles;
#endif
}

OptionTable everyCommandsOptions()
{
    return { pluginOption };
}

juce::String seeTheHelp()
{
    return juce::String (" (see kr7-host ") + helpOption + ")";
}

juce::Result loadPlugin (const ParsedArguments& arguments, std::unique_ptr<kr7hosting::HostedPlugin>& plugin)
{
    juce::File bundle;

    if (arguments.has (pluginOption))
    {
        bundle = ParsedArguments::toFile (arguments.valueOf (pluginOption));
    }
    else
    {
        const auto candidates = defaultPluginBundles();
        const auto* found = std::find_if (candidates.begin(), candidates.end(), [] (const auto& file) { return file.exists(); });

        if (found == candidates.end())
        {
            juce::StringArray paths;

            for (const auto& candidate : candidates)
                paths.add (candidate.getFullPathName());

            return juce::Result::fail ("no plug-in at " + paths.joinIntoString (", ") + "; name one with " + pluginOption.withValueName());
        }

        bundle = *found;
    }

    return kr7hosting::HostedPlugin::load (bundle, plugin);
}

juce::Result findParameter (kr7hosting::HostedPlugin& plugin, const juce::String& name, juce::AudioProcessorParameter*& parameter)
{
    parameter = plugin.findParameter (name);

    if (parameter == nullptr)
        return juce::Result::fail ("the plug-in has no parameter named \"" + name + "\"");

    return juce::Result::ok();
}

juce::Result checkOutputs (std::initializer_list<std::optional<juce::File>> outputs)
{
    for (const auto& output : outputs)
        if (output.has_value())
            if (const auto writable = kr7audiofiles::checkWritable (*output); writable.failed())
                return writable;

    return juce::Result::ok();
}

juce::String describeCount (juce::int64 count, const juce::String& noun)
{
    return juce::String (count) + " " + noun + (count == 1 ? "" : "s");
}

void printLine (const juce::String& text)
{
    // std::endl flushes, so a progress line shows at once even when output goes into a pipe.
    std::cout << text << std::endl;
}

void printMessage (const juce::String& text)
{
    std::cerr << text << std::endl;
}

} // namespace kr7host
