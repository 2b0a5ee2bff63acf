#pragma once

#include "shared/Parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

//==============================================================================
/** The pedal as LV2 hosts see it: two plug-ins, stereo and mono, and the ports
    they share. The plug-in reads its ports from this table and the build
    writes the bundle's Turtle from it, so a name, a default or an index has
    one home. The URIs name the plug-ins in saved sessions and pedalboards:
    they never change.
*/
namespace kr7lv2
{
/** What a control port drives: one of the pedal's knobs, its footswitch, or
    the host's bypass (the port designated lv2:enabled).
*/
enum class ControlRole
{
    knob,
    footswitch,
    enabled
};

struct ControlPort
{
    const char* symbol;
    const char* name;
    ControlRole role;
    float minimum;
    float maximum;
    float defaultValue;
    const kr7shared::parameters::Knob* knob; // the knob's steps, for a knob's port; null for a switch

    /** What a value put on the port sets, or nothing to change: a value out of
        range is clamped, a switch is on above 0 (as LV2 reads a toggle), and
        NaN or an infinity leaves everything as it was.
    */
    std::optional<float> valueOf (float portValue) const noexcept
    {
        if (! std::isfinite (portValue))
            return std::nullopt;

        return role == ControlRole::knob ? std::clamp (portValue, minimum, maximum) : (portValue > 0.0f ? maximum : minimum);
    }
};

constexpr ControlPort knobPort (const kr7shared::parameters::Knob& knob)
{
    return { knob.id, knob.name, ControlRole::knob, knob.minimum, knob.maximum, knob.defaultValue, &knob };
}

constexpr ControlPort switchPort (const kr7shared::parameters::Switch& pedalSwitch)
{
    return { pedalSwitch.id, pedalSwitch.name, ControlRole::footswitch, 0.0f, 1.0f, pedalSwitch.defaultValue ? 1.0f : 0.0f, nullptr };
}

/** The control ports, at indices 0 to 3 in both plug-ins. A host that bypasses
    the plug-in sets "enabled" to 0, which plays the input through unchanged as
    the VST3's host bypass does.
*/
constexpr ControlPort controlPorts[] {
    knobPort (kr7shared::parameters::rate),
    knobPort (kr7shared::parameters::depth),
    switchPort (kr7shared::parameters::bypass),
    { "enabled", "Enabled", ControlRole::enabled, 0.0f, 1.0f, 1.0f, nullptr },
};

constexpr uint32_t numControlPorts = sizeof (controlPorts) / sizeof (controlPorts[0]);

struct AudioPort
{
    const char* symbol;
    const char* name;
};

constexpr int maxChannels = 2;

/** One of the two plug-ins: its URI, what its name adds to the product's, and
    its audio ports, which follow the control ports: the inputs, then the outputs.
*/
struct PluginVariant
{
    const char* uri;
    const char* nameSuffix;
    int numChannels;
    AudioPort inputs[maxChannels];
    AudioPort outputs[maxChannels];

    constexpr uint32_t inputIndex (int channel) const { return numControlPorts + (uint32_t) channel; }
    constexpr uint32_t outputIndex (int channel) const { return numControlPorts + (uint32_t) (numChannels + channel); }
    constexpr uint32_t numPorts() const { return numControlPorts + (uint32_t) (2 * numChannels); }
};

constexpr PluginVariant pluginVariants[] {
    { "urn:morvane-rededa:kr7-rerazu:stereo", "", 2, { { "in_l", "Left In" }, { "in_r", "Right In" } }, { { "out_l", "Left Out" }, { "out_r", "Right Out" } } },
    { "urn:morvane-rededa:kr7-rerazu:mono", " (mono)", 1, { { "in", "In" }, {} }, { { "out", "Out" }, {} } },
};

constexpr uint32_t numPluginVariants = sizeof (pluginVariants) / sizeof (pluginVariants[0]);

/** The pedal's face, one X11 UI for both plug-ins. */
constexpr auto uiUri = "urn:morvane-rededa:kr7-rerazu:ui";

} // namespace kr7lv2
