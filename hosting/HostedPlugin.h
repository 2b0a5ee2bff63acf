#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace kr7hosting
{
//==============================================================================
/** A main-bus layout: what goes in and what comes out. */
struct ChannelLayout
{
    juce::AudioChannelSet input, output;

    /** "mono/stereo", "5.1/5.1" */
    juce::String getName() const;
};

/** The layouts worth asking a mono or stereo effect about: the two it should
    take (mono/mono, stereo/stereo) and three it should refuse (mono/stereo,
    stereo/mono, 5.1/5.1).
*/
std::vector<ChannelLayout> commonLayouts();

/** "mono/mono and stereo/stereo" */
juce::String listLayouts (const std::vector<ChannelLayout>&);

//==============================================================================
/** One instance of a VST3 plug-in, loaded from its bundle as a DAW loads it:
    JUCE's VST3 format scans the bundle and creates the instance through the
    module's factory, so everything goes through the plug-in's VST3 interfaces.

    Create, use and destroy it on the message thread.
*/
class HostedPlugin
{
public:
    /** Loads the first audio plug-in in a .vst3 bundle into plugin. On failure
        leaves plugin null and gives a one-line reason.
    */
    static juce::Result load (const juce::File& bundle, std::unique_ptr<HostedPlugin>& plugin);

    /** The file JUCE's VST3 hosting loads for a bundle: the bundle itself, but on
        Windows the module inside it (a bundle's DLL, or a plain .vst3 file, is
        loaded as it is).
    */
    static juce::File moduleOf (const juce::File& bundle);

    ~HostedPlugin();

    juce::AudioPluginInstance& getInstance() noexcept { return *instance; }
    const juce::PluginDescription& getDescription() const noexcept { return description; }
    const juce::File& getBundle() const noexcept { return bundle; }

    //==============================================================================
    /** The plug-in's own parameter with this name, never the host bypass that the
        VST3 layer adds (which may share the name), or null.
    */
    juce::AudioProcessorParameter* findParameter (const juce::String& name) const;

    /** The parameter the plug-in flags as the host's bypass switch, or null. */
    juce::AudioProcessorParameter* getHostBypass() const;

    //==============================================================================
    /** Whether the plug-in accepts the layout. Only asks: the current layout
        stays. Call while not prepared.
    */
    bool supportsLayout (const ChannelLayout&) const;

    /** Those of commonLayouts() that the plug-in accepts (or, with false, refuses). */
    std::vector<ChannelLayout> probeCommonLayouts (bool accepted) const;

    /** Switches to the same channel count in and out; false if the plug-in refuses. */
    bool setChannels (int numChannels);

    //==============================================================================
    /** The plug-in's saved state exactly as a VST3 host stores it in a project:
        the bytes its component writes.
    */
    juce::MemoryBlock saveState();

    /** Hands saved bytes back to the component and updates the host's view of the
        parameters, as a DAW does when it opens a project.
    */
    void restoreState (const juce::MemoryBlock& state);

private:
    HostedPlugin (std::unique_ptr<juce::AudioPluginInstance>, juce::PluginDescription, juce::File);

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription description;
    juce::File bundle;

    JUCE_DECLARE_NON_COPYABLE (HostedPlugin)
};

} // namespace kr7hosting
