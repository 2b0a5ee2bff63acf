// kr7-host info: what a DAW learns about the plug-in when it scans and loads it.

#include "Command.h"

namespace kr7host
{
namespace
{
// The same constant goes into the command's option table in makeInfoCommand and into the lookup in
// runInfo, so the word --json is spelled in one place.
constexpr Option jsonOption = Option::flag ("--json", "Prints the same as JSON.");

/** Six decimals say all there is to say about a 0..1 value with a 0.001 step,
    and keep the JSON free of float noise such as 0.3499999940395355.
*/
double rounded (double value)
{
    // Scales, rounds to a whole number and scales back: 0.3499999940395355 becomes 349999.994,
    // then 350000, then 0.35.
    return std::round (value * 1.0e6) / 1.0e6;
}

/** A JSON list of the layouts' names. */
juce::var layoutNames (const std::vector<kr7hosting::ChannelLayout>& layouts)
{
    // Returned as a juce::var holding an array, so a plug-in with no layouts on one side gives an
    // empty JSON list rather than a missing value.
    juce::Array<juce::var> names;

    for (const auto& layout : layouts)
        names.add (layout.getName());

    return names;
}

/** Everything info reports, gathered once for either output form. */
struct PluginFacts
{
    // gatherFacts fills this by position. Default and value are both floats, and id, name and text
    // are all strings, so swapping two of a kind here still compiles but reports them under each
    // other's names.
    struct Parameter
    {
        int index;
        // The id is empty for a parameter that is not a HostedAudioProcessorParameter; name and
        // text are read from every parameter.
        juce::String id, name, text;
        float defaultValue, value;
        bool isHostBypass;
    };

    juce::PluginDescription description;
    juce::File bundle;
    // Filled by position too, from probeCommonLayouts (true) and then (false); the order of the
    // two must match.
    std::vector<kr7hosting::ChannelLayout> accepted, refused;
    // Latency and tail start as zeros and hold real figures only after prepareToPlay in
    // gatherFacts.
    int latencySamples;
    double tailSeconds;
    bool acceptsMidi, producesMidi;
    std::vector<Parameter> parameters;
};

// Expects a loaded plug-in that is not yet prepared, and leaves it released. It sets no parameter,
// so the values reported are the ones the plug-in holds after loading and preparing.
PluginFacts gatherFacts (kr7hosting::HostedPlugin& plugin)
{
    auto& instance = plugin.getInstance();

    // Layouts can only be asked about before the plug-in is prepared; latency
    // and tail are only known after.
    PluginFacts facts { plugin.getDescription(), plugin.getBundle(), plugin.probeCommonLayouts (true), plugin.probeCommonLayouts (false), 0, 0.0, instance.acceptsMidi(), instance.producesMidi(), {} };

    // The latency is counted in samples at this fixed rate: 48 samples would mean 1 ms here. A
    // plug-in whose delay depends on the rate or the block size may report another figure in a
    // session set up differently.
    instance.prepareToPlay (48000.0, 512);
    facts.latencySamples = instance.getLatencySamples();
    facts.tailSeconds = instance.getTailLengthSeconds();
    instance.releaseResources();

    for (auto* parameter : instance.getParameters())
    {
        // Read once, so that the number and the text made from it describe the same value.
        const auto value = parameter->getValue();
        const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (parameter);

        // The bypass mark compares addresses, not names, so a parameter of the plug-in's own that
        // is merely called Bypass is not marked.
        facts.parameters.push_back ({ parameter->getParameterIndex(),
                                      hosted != nullptr ? hosted->getParameterID() : juce::String(),
                                      parameter->getName (1024),
                                      parameter->getText (value, 1024),
                                      parameter->getDefaultValue(),
                                      value,
                                      parameter == plugin.getHostBypass() });
    }

    return facts;
}

//==============================================================================
void printText (const PluginFacts& facts)
{
    const auto& d = facts.description;

    printLine (d.name + " " + d.version + " by " + d.manufacturerName);
    printLine ("  bundle    " + facts.bundle.getFullPathName());
    printLine ("  format    " + d.pluginFormatName + ", category " + d.category);
    printLine ("  layouts   accepts " + kr7hosting::listLayouts (facts.accepted) + "; refuses " + kr7hosting::listLayouts (facts.refused));
    printLine ("  latency   " + juce::String (facts.latencySamples) + " samples");
    printLine ("  tail      " + juce::String (facts.tailSeconds) + " s");
    printLine (juce::String ("  MIDI      ") + (facts.acceptsMidi ? "input" : "no input") + ", "
               + (facts.producesMidi ? "output" : "no output"));
    printLine ({});

    // The heading and the parameters share this lambda, which keeps their columns in line; a note
    // starts after 41 characters. Padding only lengthens: a name of more than 9 characters is kept
    // whole and pushes the rest of its row to the right. Trimming drops the padding of rows
    // without a note.
    const auto row = [] (const juce::String& index, const juce::String& name, const juce::String& defaultValue,
                         const juce::String& value, const juce::String& text, const juce::String& note) {
        printLine (("  " + index.paddedRight (' ', 7) + name.paddedRight (' ', 9) + defaultValue.paddedRight (' ', 9)
                    + value.paddedRight (' ', 7) + text.paddedRight (' ', 7) + note)
                       .trimEnd());
    };

    row ("index", "name", "default", "value", "text", {});

    for (const auto& p : facts.parameters)
        row (juce::String (p.index), p.name, juce::String (p.defaultValue, 3), juce::String (p.value, 3), p.text,
             p.isHostBypass ? "host bypass, added by the VST3 layer" : "");
}

void printJson (const PluginFacts& facts)
{
    const auto& d = facts.description;

    juce::DynamicObject::Ptr layouts = new juce::DynamicObject();
    layouts->setProperty ("accepted", layoutNames (facts.accepted));
    layouts->setProperty ("refused", layoutNames (facts.refused));

    juce::Array<juce::var> parameters;

    for (const auto& p : facts.parameters)
    {
        // A new object for each parameter, because the list keeps a reference to it, not a copy:
        // one object reused would show the last parameter in every entry.
        juce::DynamicObject::Ptr parameter = new juce::DynamicObject();
        parameter->setProperty ("index", p.index);
        parameter->setProperty ("id", p.id);
        parameter->setProperty ("name", p.name);
        // Widening the float to a double is what brings out the stray digits, so the rounding is
        // done on the double.
        parameter->setProperty ("default", rounded (p.defaultValue));
        parameter->setProperty ("value", rounded (p.value));
        parameter->setProperty ("text", p.text);
        parameter->setProperty ("hostBypass", p.isHostBypass);
        parameters.add (parameter.get());
    }

    // The properties are printed in the order they are set here.
    juce::DynamicObject::Ptr root = new juce::DynamicObject();
    root->setProperty ("name", d.name);
    root->setProperty ("vendor", d.manufacturerName);
    root->setProperty ("version", d.version);
    root->setProperty ("format", d.pluginFormatName);
    root->setProperty ("category", d.category);
    root->setProperty ("bundle", facts.bundle.getFullPathName());
    root->setProperty ("layouts", layouts.get());
    root->setProperty ("latencySamples", facts.latencySamples);
    root->setProperty ("tailSeconds", facts.tailSeconds);
    root->setProperty ("midiInput", facts.acceptsMidi);
    root->setProperty ("midiOutput", facts.producesMidi);
    // The array is copied into the object at this call, so it has to be complete by now.
    root->setProperty ("parameters", parameters);

    printLine (juce::JSON::toString (juce::var (root.get())));
}

juce::Result runInfo (const ParsedArguments& arguments)
{
    // Checked before the plug-in loads, so a mistyped command line fails at once; only the first
    // stray argument is named.
    if (! arguments.getPositional().isEmpty())
        return juce::Result::fail ("info: unexpected argument \"" + arguments.getPositional()[0] + "\"");

    std::unique_ptr<kr7hosting::HostedPlugin> plugin;

    if (const auto loaded = loadPlugin (arguments, plugin); loaded.failed())
        return loaded;

    // Everything is gathered before the first line is printed, and both output forms read the same
    // facts.
    const auto facts = gatherFacts (*plugin);

    if (arguments.has (jsonOption))
        printJson (facts);
    else
        printText (facts);

    return juce::Result::ok();
}
} // namespace

// The empty braces declare no positional arguments, in step with the check in runInfo. The live
// command passes one more initialiser, a function of the arguments; here that member keeps its
// default.
Command makeInfoCommand()
{
    return { "info",
             {},
             "prints what a host sees: identity, layouts, latency, tail, MIDI and the parameter table",
             { jsonOption },
             runInfo };
}

} // namespace kr7host
