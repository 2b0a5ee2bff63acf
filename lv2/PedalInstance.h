#pragma once

#include "PortTable.h"
#include "engine/Chorus.h"

#include <array>

namespace kr7lv2
{
//==============================================================================
/** The pedal as one LV2 plug-in instance: the chorus engine driven as the
    VST3's processor drives it, with nothing of JUCE. activate prepares it at
    the instance's rate; each run reads the control ports once, as a VST3
    plug-in takes a block's automation at its start, and processes the whole
    call as one block of any length, or passes the audio through when the host
    has bypassed the plug-in.

    A port's value reaches the engine as the VST3's parameter would hold it: a
    knob's on its steps, the footswitch's as 0 or 1.
*/
class PedalInstance
{
public:
    PedalInstance (const PluginVariant& variantToPlay, double sampleRateToPlayAt);

    PedalInstance (const PedalInstance&) = delete;
    PedalInstance& operator= (const PedalInstance&) = delete;

    void connectPort (uint32_t index, void* data) noexcept;
    void activate();
    void run (uint32_t numFrames) noexcept;
    void deactivate() noexcept;

private:
    /** Reads every control port and sets what changed. */
    void readControls() noexcept;

    /** The value the engine reads for a port, as the VST3's parameter holds it. */
    static float heldValue (const ControlPort& port, float value) noexcept;

    const PluginVariant& variant;
    const double hostSampleRate;

    kr7engine::Voices voices;
    double sampleRate = kr7engine::defaultSampleRate;
    kr7engine::LfoSine lfoSine; // looks up the vector sine once, here, never on the audio thread
    kr7engine::BlockSettingsCache blockSettings;

    std::array<float, numControlPorts> held {}; // by port: what the engine reads ("enabled"'s unused)
    kr7engine::FiniteSettings finiteSettings;

    std::array<const float*, numControlPorts> controls {};
    std::array<float, numControlPorts> lastRead {};
    std::array<const float*, maxChannels> inputs {};
    std::array<float*, maxChannels> outputs {};
    bool hostBypassed = false;
};

} // namespace kr7lv2
