// kr7_lv2_turtle: writes the bundle's description, manifest.ttl and the
// plug-ins' file, from the port table (PedalPorts.h, on the parameter table).
// The build runs it; what the plug-ins are called, who makes them, their
// version and the modules' names come from the build on its command line.
//
//   kr7_lv2_turtle BUNDLE_FOLDER BINARY UI_BINARY PLUGINS_TTL PRODUCT MAKER MINOR MICRO

#include "PedalPorts.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace kr7lv2
{
namespace
{
constexpr auto licence = "https://spdx.org/licenses/GPL-3.0-or-later";

struct Identity
{
    std::string binary, uiBinary, pluginsTurtle, product, maker, minorVersion, microVersion;
};

constexpr auto prefixes = "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                          "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                          "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
                          "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                          "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                          "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n"
                          "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n";

/** The shortest decimal that reads back as the same float: 0.35, not 0.349999994. */
std::string decimal (float value)
{
    for (int digits = 1;; ++digits)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.*g", digits, (double) value);

        if (std::strtof (text, nullptr) == value || digits >= 9)
        {
            std::string result (text);
            return result.find_first_of (".e") == std::string::npos ? result + ".0" : result;
        }
    }
}

std::string quoted (const std::string& text)
{
    return "\"" + text + "\"";
}

std::string controlPortTurtle (uint32_t index)
{
    const auto& port = controlPorts[index];
    const auto isSwitch = port.role != ControlRole::knob;
    const auto number = [isSwitch] (float value) { return isSwitch ? std::to_string ((int) value) : decimal (value); };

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

std::string audioPortTurtle (uint32_t index, const AudioPort& port, const char* direction)
{
    return std::string ("        a lv2:") + direction + " , lv2:AudioPort ;\n        lv2:index " + std::to_string (index) + " ;\n        lv2:symbol "
           + quoted (port.symbol) + " ;\n        lv2:name " + quoted (port.name) + "\n";
}

std::string pluginTurtle (const Layout& layout, const Identity& identity)
{
    std::string ports;

    const auto addPort = [&ports] (const std::string& port) { ports += (ports.empty() ? "    lv2:port [\n" : "    ] , [\n") + port; };

    for (uint32_t index = 0; index < numControlPorts; ++index)
        addPort (controlPortTurtle (index));

    for (int ch = 0; ch < layout.numChannels; ++ch)
        addPort (audioPortTurtle (layout.inputIndex (ch), layout.inputs[ch], "InputPort"));

    for (int ch = 0; ch < layout.numChannels; ++ch)
        addPort (audioPortTurtle (layout.outputIndex (ch), layout.outputs[ch], "OutputPort"));

    return "<" + std::string (layout.uri) + ">\n"
           + "    a lv2:Plugin , lv2:ChorusPlugin , doap:Project ;\n"
             "    doap:name "
           + quoted (identity.product + layout.nameSuffix) + " ;\n    doap:license <" + licence + "> ;\n    doap:maintainer [\n        foaf:name "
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

std::string manifestTurtle (const Identity& identity)
{
    std::string text = prefixes;

    for (const auto& layout : layouts)
        text += "\n<" + std::string (layout.uri) + ">\n    a lv2:Plugin ;\n    lv2:binary <" + identity.binary + "> ;\n    rdfs:seeAlso <"
                + identity.pluginsTurtle + "> .\n";

    return text;
}

std::string pluginsTurtle (const Identity& identity)
{
    std::string text = prefixes;

    for (const auto& layout : layouts)
        text += "\n" + pluginTurtle (layout, identity);

    return text + "\n" + uiTurtle (identity);
}

bool write (const std::string& path, const std::string& text)
{
    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    file << text;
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
    if (argc != 9)
    {
        std::cerr << "usage: kr7_lv2_turtle BUNDLE_FOLDER BINARY UI_BINARY PLUGINS_TTL PRODUCT MAKER MINOR MICRO\n";
        return 2;
    }

    const std::string folder (argv[1]);
    const kr7lv2::Identity identity { argv[2], argv[3], argv[4], argv[5], argv[6], argv[7], argv[8] };

    return kr7lv2::write (folder + "/manifest.ttl", kr7lv2::manifestTurtle (identity))
                   && kr7lv2::write (folder + "/" + identity.pluginsTurtle, kr7lv2::pluginsTurtle (identity))
               ? 0
               : 1;
}
