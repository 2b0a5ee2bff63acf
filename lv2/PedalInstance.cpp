#include "PedalInstance.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace kr7lv2
{
namespace
{
/** The ports' indices in the table, in the order a block reads their values. */
constexpr uint32_t ratePort = 0, depthPort = 1, bypassPort = 2;

static_assert (controlPorts[ratePort].knob == &kr7shared::parameters::rate
                   && controlPorts[depthPort].knob == &kr7shared::parameters::depth
                   && controlPorts[bypassPort].role == ControlRole::footswitch,
               "the ports a block reads, at their indices");
} // namespace

//==============================================================================
PedalInstance::PedalInstance (const PluginVariant& variantToPlay, double sampleRateToPlayAt)
    : variant (variantToPlay)
    , hostSampleRate (sampleRateToPlayAt)
    , finiteSettings (0.0f, 0.0f)
{
    // Before any port is read, each parameter's default as the VST3's holds it.
    for (uint32_t index = 0; index < numControlPorts; ++index)
        held[index] = heldValue (controlPorts[index], controlPorts[index].defaultValue);

    finiteSettings = kr7engine::FiniteSettings (held[ratePort], held[depthPort]);
    lastRead.fill (std::numeric_limits<float>::quiet_NaN());

    // A host that runs before it activates gets voices reset in the first run,
    // into this memory, as the VST3's processor does.
    kr7engine::reserve (voices, sampleRate);
}

float PedalInstance::heldValue (const ControlPort& port, float value) noexcept
{
    return port.knob != nullptr ? kr7engine::snappedToStep (*port.knob, value) : value;
}

void PedalInstance::connectPort (uint32_t index, void* data) noexcept
{
    if (index < numControlPorts)
        controls[index] = static_cast<const float*> (data);
    else if (index < variant.outputIndex (0))
        inputs[index - variant.inputIndex (0)] = static_cast<const float*> (data);
    else if (index < variant.numPorts())
        outputs[index - variant.outputIndex (0)] = static_cast<float*> (data);
}

void PedalInstance::activate()
{
    sampleRate = kr7engine::preparedSampleRate (hostSampleRate, sampleRate);
    kr7engine::prepare (voices, sampleRate);
}

void PedalInstance::deactivate() noexcept
{
    // The delay lines stay allocated and keep their contents until the next activate.
}

void PedalInstance::readControls() noexcept
{
    for (uint32_t index = 0; index < numControlPorts; ++index)
    {
        // Unchanged since the last read: nothing to do.
        const auto* connection = controls[index];
        if (connection == nullptr || std::equal_to<float>() (*connection, lastRead[index]))
            continue;

        const auto& port = controlPorts[index];
        const auto value = port.valueOf (*connection);

        if (! value.has_value())
            continue;

        lastRead[index] = *connection;

        if (port.role == ControlRole::enabled)
            hostBypassed = *value <= 0.0f;
        else
            held[index] = heldValue (port, *value);
    }
}

void PedalInstance::run (uint32_t numFrames) noexcept
{
    readControls();

    const auto numChannels = variant.numChannels;

    for (int ch = 0; ch < numChannels; ++ch)
        if (inputs[(size_t) ch] == nullptr || outputs[(size_t) ch] == nullptr)
            return;

    // The engine works in place, as in the VST3; a host may give the same buffer for both.
    for (int ch = 0; ch < numChannels; ++ch)
        if (inputs[(size_t) ch] != outputs[(size_t) ch])
            std::copy_n (inputs[(size_t) ch], numFrames, outputs[(size_t) ch]);

    if (hostBypassed)
        return;

    // A call longer than a block's count of frames goes through in pieces, with
    // the same settings: the engine's output does not depend on where blocks end.
    constexpr auto longestPiece = (uint32_t) std::numeric_limits<int>::max();

    for (uint32_t start = 0; start < numFrames;)
    {
        const auto length = std::min (numFrames - start, longestPiece);
        const auto settings = finiteSettings.forBlock ({ held[ratePort], held[depthPort], held[bypassPort] });

        if (! settings.has_value())
            return;

        std::array<float*, maxChannels> piece {};

        for (int ch = 0; ch < numChannels; ++ch)
            piece[(size_t) ch] = outputs[(size_t) ch] + start;

        kr7engine::process (voices, sampleRate, lfoSine, blockSettings, *settings, piece.data(), numChannels, (int) length);
        start += length;
    }
}

} // namespace kr7lv2
