#include "Pedal.h"

#include "StateBytes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kr7clap
{
//==============================================================================
Pedal::Pedal (int numChannelsToPlay)
    : numChannels (numChannelsToPlay)
    , finiteSettings ((float) parameters[rateIndex].defaultValue, (float) parameters[depthIndex].defaultValue)
{
    // Each parameter's default as the VST3's holds it (0.35 on its step is 0.35000002f).
    for (uint32_t index = 0; index < numParameters; ++index)
        held[index] = *parameters[index].heldValue (parameters[index].defaultValue);

    finiteSettings = kr7engine::FiniteSettings (held[rateIndex], held[depthIndex]);

    // A host that processes before it activates gets voices reset in the first
    // block, into this memory, as the VST3's processor does.
    kr7engine::reserve (voices, sampleRate);
}

void Pedal::activate (double hostSampleRate)
{
    sampleRate = kr7engine::preparedSampleRate (hostSampleRate, sampleRate);
    kr7engine::prepare (voices, sampleRate);
}

//==============================================================================
void Pedal::apply (const clap_event_header& event) noexcept
{
    if (event.space_id != CLAP_CORE_EVENT_SPACE_ID)
        return;

    if (event.type == CLAP_EVENT_PARAM_VALUE && event.size >= sizeof (clap_event_param_value))
    {
        const auto& change = reinterpret_cast<const clap_event_param_value&> (event);
        const auto index = indexOf (change.param_id);

        if (index.has_value())
            if (const auto value = parameters[*index].heldValue (change.value))
                held[*index] = *value;
    }
    else if (event.type == CLAP_EVENT_PARAM_MOD && event.size >= sizeof (clap_event_param_mod))
    {
        const auto& change = reinterpret_cast<const clap_event_param_mod&> (event);
        const auto index = indexOf (change.param_id);

        // Only the knobs are modulatable; the footswitch has no amount to add.
        if (index.has_value() && parameters[*index].knob != nullptr && std::isfinite (change.amount))
            modulation[*index] = change.amount;
    }
}

void Pedal::setValue (uint32_t index, double value) noexcept
{
    if (index < numParameters)
        if (const auto heldValue = parameters[index].heldValue (value))
            held[index] = *heldValue;
}

float Pedal::effectiveValue (uint32_t index) const noexcept
{
    const auto value = held[index].load();

    if (modulation[index] == 0.0)
        return value;

    return *parameters[index].heldValue ((double) value + modulation[index]);
}

void Pedal::flush (const clap_input_events& events) noexcept
{
    const auto numEvents = events.size (&events);

    for (uint32_t i = 0; i < numEvents; ++i)
        if (const auto* event = events.get (&events, i))
            apply (*event);
}

void Pedal::runEngine (float* const* channels, uint32_t start, uint32_t end) noexcept
{
    const auto settings = finiteSettings.forBlock ({ effectiveValue (rateIndex), effectiveValue (depthIndex), held[bypassIndex].load() });

    if (! settings.has_value())
        return;

    // A stretch longer than a block's count of frames goes through in pieces,
    // with the same settings: the engine's output does not depend on where blocks end.
    constexpr auto longestPiece = (uint32_t) std::numeric_limits<int>::max();
    std::array<float*, kr7engine::channelsWithAVoice> piece {};

    for (auto from = start; from < end;)
    {
        const auto length = std::min (end - from, longestPiece);

        for (int ch = 0; ch < numChannels; ++ch)
            piece[(size_t) ch] = channels[ch] + from;

        kr7engine::process (voices, sampleRate, lfoSine, blockSettings, *settings, piece.data(), numChannels, (int) length);
        from += length;
    }
}

clap_process_status Pedal::process (const clap_process& block) noexcept
{
    const auto numFrames = block.frames_count;

    if (block.audio_inputs_count < 1 || block.audio_outputs_count < 1)
        return CLAP_PROCESS_ERROR;

    const auto& input = block.audio_inputs[0];
    const auto& output = block.audio_outputs[0];

    if (input.data32 == nullptr || output.data32 == nullptr || (int) input.channel_count < numChannels
        || (int) output.channel_count < numChannels)
        return CLAP_PROCESS_ERROR;

    for (int ch = 0; ch < numChannels; ++ch)
        if (input.data32[ch] == nullptr || output.data32[ch] == nullptr)
            return CLAP_PROCESS_ERROR;

    // The engine works in place, as in the VST3; a host may give the same buffer for both.
    for (int ch = 0; ch < numChannels; ++ch)
        if (input.data32[ch] != output.data32[ch])
            std::copy_n (input.data32[ch], numFrames, output.data32[ch]);

    // The block in stretches between events: each event sets its value at its
    // frame, and the frames before it play at what stood before.
    const auto* events = block.in_events;
    const auto numEvents = events != nullptr ? events->size (events) : 0;
    uint32_t eventIndex = 0;

    for (uint32_t start = 0; start < numFrames;)
    {
        auto end = numFrames;

        for (; eventIndex < numEvents; ++eventIndex)
        {
            const auto* event = events->get (events, eventIndex);

            if (event == nullptr)
                continue;

            if (event->time > start)
            {
                end = std::min (end, event->time);
                break;
            }

            apply (*event);
        }

        runEngine (output.data32, start, end);
        start = end;
    }

    // What is left is at or past the block's end: it holds from the next block on.
    for (; eventIndex < numEvents; ++eventIndex)
        if (const auto* event = events->get (events, eventIndex))
            apply (*event);

    return CLAP_PROCESS_CONTINUE;
}

//==============================================================================
bool Pedal::save (const clap_ostream& stream) const
{
    const auto bytes = stateBytes ({ held[rateIndex].load(), held[depthIndex].load(), held[bypassIndex].load() });
    size_t written = 0;

    while (written < bytes.size())
    {
        const auto result = stream.write (&stream, bytes.data() + written, bytes.size() - written);

        if (result <= 0)
            return false;

        written += (size_t) result;
    }

    return true;
}

bool Pedal::load (const clap_istream& stream)
{
    // One byte of room past a state's length, to tell a longer stream.
    std::array<uint8_t, stateLength + 1> bytes {};
    size_t read = 0;

    while (read < bytes.size())
    {
        const auto result = stream.read (&stream, bytes.data() + read, bytes.size() - read);

        if (result < 0)
            return false;

        if (result == 0)
            break;

        read += (size_t) result;
    }

    if (read != stateLength)
        return false;

    const auto values = valuesFromState (bytes.data());

    if (! values.has_value())
        return false;

    held[rateIndex] = values->rate;
    held[depthIndex] = values->depth;
    held[bypassIndex] = values->bypass;
    return true;
}

} // namespace kr7clap
