/*
 * Loads a VST3 module through JUCE's format classes and works on the instance made from it:
 * finding parameters, asking about channel layouts, moving state in and out. load is the way in,
 * since it alone calls the private constructor, and it hands over a non-null instance that the
 * other methods rely on. Layout questions and switches go through toBusesLayout, which turns an
 * input/output pair into JUCE's bus lists. saveState and restoreState mirror each other: one
 * unwraps the component's bytes from JUCE's XML record, the other wraps them again.
 */
#include "HostedPlugin.h"

namespace kr7hosting
{
namespace
{
// JUCE's VST3 host keeps an instance's state as an XML record holding the
// component's bytes and the controller's bytes; the component's are what the
// plug-in saved, and what every VST3 host stores.
constexpr auto hostStateTag = "VST3PluginState";
constexpr auto componentStateTag = "IComponent";

juce::AudioProcessor::BusesLayout toBusesLayout (const ChannelLayout& layout)
{
    // One bus each way. JUCE compares the number of buses as well as their channel sets, so an
    // instance with a further bus, such as a side-chain, does not match this layout.
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout.input);
    buses.outputBuses.add (layout.output);
    return buses;
}

juce::String nameOf (const juce::AudioChannelSet& set)
{
    if (set == juce::AudioChannelSet::mono())
        return "mono";

    if (set == juce::AudioChannelSet::stereo())
        return "stereo";

    if (set == juce::AudioChannelSet::create5point1())
        return "5.1";

    return set.getDescription();
}
} // namespace

//==============================================================================
juce::String ChannelLayout::getName() const
{
    return nameOf (input) + "/" + nameOf (output);
}

std::vector<ChannelLayout> commonLayouts()
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto surround = juce::AudioChannelSet::create5point1();

    return { { mono, mono }, { stereo, stereo }, { mono, stereo }, { stereo, mono }, { surround, surround } };
}

juce::String listLayouts (const std::vector<ChannelLayout>& layouts)
{
    juce::StringArray names;

    for (const auto& layout : layouts)
        names.add (layout.getName());

    if (names.isEmpty())
        return "none";

    // The last name comes off before the rest are joined: a, b, c gives "a, b and c", while a
    // single name leaves the list empty and is returned alone.
    const auto last = names.strings.removeAndReturn (names.size() - 1);
    return names.isEmpty() ? last : names.joinIntoString (", ") + " and " + last;
}

//==============================================================================
juce::File HostedPlugin::moduleOf (const juce::File& bundle)
{
#if defined(_WIN32)
    // JUCE's VST3 hosting on Windows loads the DLL itself, not the bundle folder
    // around it, where Windows hosts find it: Contents/x86_64-win/NAME.vst3.
    const auto module = bundle.getChildFile ("Contents/x86_64-win").getChildFile (bundle.getFileName());
    // A plain file, or a folder without this module inside, falls through and is returned
    // unchanged.
    if (bundle.isDirectory() && module.existsAsFile())
        return module;
#endif
    return bundle;
}

juce::Result HostedPlugin::load (const juce::File& bundle, std::unique_ptr<HostedPlugin>& plugin)
{
    // Cleared before the first check, so every failing return below leaves the caller with null.
    plugin.reset();

    if (! bundle.exists())
        return juce::Result::fail ("no plug-in at " + bundle.getFullPathName());

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, moduleOf (bundle).getFullPathName());

    if (types.isEmpty())
        return juce::Result::fail (bundle.getFullPathName() + " is not a loadable VST3 bundle");

    // Any rate and size will do: render prepares the instance again for its file.
    constexpr double initialSampleRate = 44100.0;
    constexpr int initialBlockSize = 512;

    juce::String creationError;
    auto instance = format.createInstanceFromDescription (*types.getFirst(), initialSampleRate, initialBlockSize, creationError);

    if (instance == nullptr)
        return juce::Result::fail ("could not create the plug-in in " + bundle.getFullPathName()
                                   + (creationError.isNotEmpty() ? ": " + creationError : juce::String()));

    // The description is copied, because types owns the original and deletes it when this function
    // returns.
    plugin.reset (new HostedPlugin (std::move (instance), *types.getFirst(), bundle));
    return juce::Result::ok();
}

HostedPlugin::HostedPlugin (std::unique_ptr<juce::AudioPluginInstance> newInstance,
                            juce::PluginDescription newDescription,
                            juce::File newBundle)
    : instance (std::move (newInstance))
    , description (std::move (newDescription))
    , bundle (std::move (newBundle))
{
}

HostedPlugin::~HostedPlugin()
{
    // Members are destroyed after this body, so the instance still exists here; load has already
    // turned away a null one.
    instance->releaseResources();
}

//==============================================================================
juce::AudioProcessorParameter* HostedPlugin::findParameter (const juce::String& name) const
{
    const auto* hostBypass = getHostBypass();

    // The first match wins if names repeat. Comparing pointers skips the bypass even when its name
    // matches; if there is no bypass, hostBypass is null and nothing is skipped.
    for (auto* parameter : instance->getParameters())
        if (parameter != hostBypass && parameter->getName (1024) == name)
            return parameter;

    return nullptr;
}

juce::AudioProcessorParameter* HostedPlugin::getHostBypass() const
{
    return instance->getBypassParameter();
}

//==============================================================================
bool HostedPlugin::supportsLayout (const ChannelLayout& layout) const
{
    return instance->checkBusesLayoutSupported (toBusesLayout (layout));
}

std::vector<ChannelLayout> HostedPlugin::probeCommonLayouts (bool accepted) const
{
    std::vector<ChannelLayout> result;

    // Comparing with accepted lets one loop build either list, in the order of commonLayouts.
    for (const auto& layout : commonLayouts())
        if (supportsLayout (layout) == accepted)
            result.push_back (layout);

    return result;
}

bool HostedPlugin::setChannels (int numChannels)
{
    // 1 gives mono and 2 gives stereo; the same set is then asked for on both sides.
    const auto channels = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    return instance->setBusesLayout (toBusesLayout ({ channels, channels }));
}

//==============================================================================
juce::MemoryBlock HostedPlugin::saveState()
{
    juce::MemoryBlock hostState;
    instance->getStateInformation (hostState);

    // Stays empty if the host's record is not JUCE's binary XML or has no component element.
    juce::MemoryBlock state;

    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (const auto* component = xml->getChildByName (componentStateTag))
            state.fromBase64Encoding (component->getAllSubText());

    return state;
}

void HostedPlugin::restoreState (const juce::MemoryBlock& state)
{
    juce::XmlElement xml (hostStateTag);
    // MemoryBlock's base64 is JUCE's own form, with the byte count in front, so it has to be
    // paired with the fromBase64Encoding in saveState. The record gets no controller element, as
    // saveState keeps the component's bytes alone.
    xml.createNewChildElement (componentStateTag)->addTextElement (state.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (xml, hostState);
    instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
}

} // namespace kr7hosting
