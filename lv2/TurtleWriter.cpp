// kr7_lv2_turtle: writes the bundle's description, manifest.ttl, the
// plug-ins' file, from the port table (PortTable.h, on the parameter table),
// and the presets' file, from the preset table. The build runs it; what the
// plug-ins are called, who makes them, their version and the files' names
// come from the build on its command line.
//
//   kr7_lv2_turtle BUNDLE_FOLDER BINARY UI_BINARY PLUGINS_TTL PRESETS_TTL PRODUCT MAKER MINOR MICRO

#include "PortTable.h"
#include "shared/Presets.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace kr7lv2
{
namespace
{
// Stands between angle brackets in doap:license, as an IRI and not as a quoted string.
constexpr auto licence = "https://spdx.org/licenses/GPL-3.0-or-later";

struct Identity
{
    std::string binary, uiBinary, pluginsTurtle, presetsTurtle, product, maker, minorVersion, microVersion;
};

constexpr auto prefixes = "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                          "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                          "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
                          "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                          "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                          "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                          "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n"
                          "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n";

/** The shortest decimal that reads back as the same float: 0.35, not 0.349999994. */
std::string decimal (float value)
{
    // Tries one significant digit, then two, and so on: 0.35f gives "0.3" first, which reads back
    // as another float, then "0.35", which matches.
    for (int digits = 1;; ++digits)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.*g", digits, (double) value);

        // Nine significant digits bring back any finite float, so the loop needs no more; the
        // limit also ends it for a NaN, which equals nothing.
        if (std::strtof (text, nullptr) == value || digits >= 9)
        {
            std::string result (text);
            // A bare "1" would be an integer in Turtle, so it becomes "1.0". Text with an exponent
            // stays as it is: 10 comes out as "1e+01", a valid Turtle double.
            return result.find_first_of (".e") == std::string::npos ? result + ".0" : result;
        }
    }
}

// Escapes nothing: the text must hold no quote, backslash or line break.
std::string quoted (const std::string& text)
{
    return "\"" + text + "\"";
}

/** A value of a control port as its Turtle writes it: a switch's as an integer. */
std::string portValue (const ControlPort& port, float value)
{
    return port.role != ControlRole::knob ? std::to_string ((int) value) : decimal (value);
}

const ControlPort& portOf (const char* symbol)
{
    for (const auto& port : controlPorts)
        if (std::string (port.symbol) == symbol)
            return port;

    std::abort(); // the presets name only the pedal's own ports
}

std::string controlPortTurtle (uint32_t index)
{
    const auto& port = controlPorts[index];
    const auto isSwitch = port.role != ControlRole::knob;
    const auto number = [&port] (float value) { return portValue (port, value); };

    std::string text = "        a lv2:InputPort , lv2:ControlPort ;\n"
                       "        lv2:index "
                       + std::to_string (index) + " ;\n        lv2:symbol " + quoted (port.symbol) + " ;\n        lv2:name " + quoted (port.name)
                       + " ;\n        lv2:default " + number (port.defaultValue) + " ;\n        lv2:minimum " + number (port.minimum)
                       + " ;\n        lv2:maximum " + number (port.maximum);

    if (isSwitch)
        text += " ;\n        lv2:portProperty lv2:integer , lv2:toggled";

    if (port.role == ControlRole::enabled)
        text += " ;\n        lv2:designation lv2:enabled";

    return text + "\n";
}

// The direction is pasted after "lv2:" as a class name, so it must be InputPort or OutputPort.
std::string audioPortTurtle (uint32_t index, const AudioPort& port, const char* direction)
{
    return std::string ("        a lv2:") + direction + " , lv2:AudioPort ;\n        lv2:index " + std::to_string (index) + " ;\n        lv2:symbol "
           + quoted (port.symbol) + " ;\n        lv2:name " + quoted (port.name) + "\n";
}

std::string pluginTurtle (const PluginVariant& variant, const Identity& identity)
{
    std::string ports;

    const auto addPort = [&ports] (const std::string& port) { ports += (ports.empty() ? "    lv2:port [\n" : "    ] , [\n") + port; };

    for (uint32_t index = 0; index < numControlPorts; ++index)
        addPort (controlPortTurtle (index));

    for (int ch = 0; ch < variant.numChannels; ++ch)
        addPort (audioPortTurtle (variant.inputIndex (ch), variant.inputs[ch], "InputPort"));

    for (int ch = 0; ch < variant.numChannels; ++ch)
        addPort (audioPortTurtle (variant.outputIndex (ch), variant.outputs[ch], "OutputPort"));

    return "<" + std::string (variant.uri) + ">\n"
           + "    a lv2:Plugin , lv2:ChorusPlugin , doap:Project ;\n"
             "    doap:name "
           + quoted (identity.product + variant.nameSuffix) + " ;\n    doap:license <" + licence + "> ;\n    doap:maintainer [\n        foaf:name "
           + quoted (identity.maker) + "\n    ] ;\n    lv2:minorVersion " + identity.minorVersion + " ;\n    lv2:microVersion " + identity.microVersion
           + " ;\n    lv2:optionalFeature lv2:hardRTCapable ;\n    ui:ui <" + uiUri + "> ;\n" + ports + "    ] .\n";
}

/** The face: embedded in the host's window, drawn at the host's scale, its
    knobs' turns told as touch gestures, its messages run from idle.
*/
std::string uiTurtle (const Identity& identity)
{
    return "<" + std::string (uiUri) + ">\n    a ui:X11UI ;\n    ui:binary <" + identity.uiBinary
           + "> ;\n"
             "    lv2:requiredFeature ui:parent ;\n"
             "    lv2:optionalFeature ui:touch , ui:resize , ui:noUserResize , urid:map , opts:options ;\n"
             "    opts:supportedOption ui:scaleFactor ;\n"
             "    lv2:extensionData ui:idleInterface .\n";
}

/** A preset's URI: its plug-in's, then its symbol from the preset table. */
std::string presetUri (const PluginVariant& variant, const kr7shared::presets::Preset& preset)
{
    return std::string (variant.uri) + ":preset:" + preset.symbol;
}

/** What a host needs to list a preset without reading its file: what it is and which plug-in it is for. */
std::string presetHeading (const PluginVariant& variant, const kr7shared::presets::Preset& preset)
{
    return "<" + presetUri (variant, preset) + ">\n    a pset:Preset ;\n    lv2:appliesTo <" + variant.uri + "> ;\n";
}

std::string manifestTurtle (const Identity& identity)
{
    std::string text = prefixes;

    for (const auto& variant : pluginVariants)
        text += "\n<" + std::string (variant.uri) + ">\n    a lv2:Plugin ;\n    lv2:binary <" + identity.binary + "> ;\n    rdfs:seeAlso <"
                + identity.pluginsTurtle + "> .\n";

    for (const auto& variant : pluginVariants)
        for (const auto& preset : kr7shared::presets::all)
            text += "\n" + presetHeading (variant, preset) + "    rdfs:seeAlso <" + identity.presetsTurtle + "> .\n";

    return text;
}

/** Each plug-in's factory presets: a label and the pedal's three control ports by symbol. */
std::string presetsTurtle()
{
    namespace parameters = kr7shared::parameters;
    std::string text = prefixes;

    for (const auto& variant : pluginVariants)
    {
        for (const auto& preset : kr7shared::presets::all)
        {
            std::string ports;

            for (const auto& [symbol, value] : { std::pair { parameters::rate.id, preset.rate },
                                                 std::pair { parameters::depth.id, preset.depth },
                                                 std::pair { parameters::bypass.id, kr7shared::presets::footswitch } })
                ports += std::string (ports.empty() ? "    lv2:port [\n" : "    ] , [\n") + "        lv2:symbol " + quoted (symbol)
                         + " ;\n        pset:value " + portValue (portOf (symbol), value) + "\n";

            text += "\n" + presetHeading (variant, preset) + "    rdfs:label " + quoted (preset.name) + " ;\n    rdfs:comment "
                    + quoted (preset.purpose) + " ;\n" + ports + "    ] .\n";
        }
    }

    return text;
}

std::string pluginsTurtle (const Identity& identity)
{
    std::string text = prefixes;

    for (const auto& variant : pluginVariants)
        text += "\n" + pluginTurtle (variant, identity);

    return text + "\n" + uiTurtle (identity);
}

bool write (const std::string& path, const std::string& text)
{
    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing flushes what is still buffered, so a disk that fills up shows in the check below, as
    // does a file that could not be opened.
    file.close();

    if (file)
        return true;

    std::cerr << "kr7_lv2_turtle: cannot write " << path << "\n";
    return false;
}
} // namespace
} // namespace kr7lv2

int main (int argc, char** argv)
{
    if (argc != 10)
    {
        std::cerr << "usage: kr7_lv2_turtle BUNDLE_FOLDER BINARY UI_BINARY PLUGINS_TTL PRESETS_TTL PRODUCT MAKER MINOR MICRO\n";
        return 2;
    }

    const std::string folder (argv[1]);
    const kr7lv2::Identity identity { argv[2], argv[3], argv[4], argv[5], argv[6], argv[7], argv[8], argv[9] };

    return kr7lv2::write (folder + "/manifest.ttl", kr7lv2::manifestTurtle (identity))
                   && kr7lv2::write (folder + "/" + identity.pluginsTurtle, kr7lv2::pluginsTurtle (identity))
                   && kr7lv2::write (folder + "/" + identity.presetsTurtle, kr7lv2::presetsTurtle())
               ? 0
               : 1;
}
