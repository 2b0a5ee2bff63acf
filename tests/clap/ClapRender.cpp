// Renders raw audio through a CLAP module's plug-in, as a host plays it, for
// comparing the sound of two builds byte for byte (scripts/compare-builds.sh):
// interleaved 32-bit floats in on standard input and out on standard output,
// in blocks of the lengths given, in turn; Rate and Depth set by value events
// at the first block's start. Plain C++ and the CLAP headers, so that a cross
// build runs it through its emulator.
//
//   kr7_clap_render MODULE.clap CHANNELS SAMPLE_RATE BLOCKS RATE DEPTH <in.f32 >out.f32
//   (BLOCKS as 512,7,1,4096; CHANNELS 1 for the mono plug-in, 2 for the stereo)

#include "SharedLibrary.h"

#include <clap/entry.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace
{
constexpr auto stereoId = "com.morvanerededa.kr7rerazu.stereo";
constexpr auto monoId = "com.morvanerededa.kr7rerazu.mono";
constexpr clap_id rateId = 1, depthId = 2;

std::vector<uint32_t> blockLengths (const char* list)
{
    std::vector<uint32_t> lengths;

    for (const char* at = list; *at != '\0';)
    {
        char* end = nullptr;
        const auto length = std::strtoul (at, &end, 10);

        if (end == at || length == 0)
            return {};

        lengths.push_back ((uint32_t) length);
        at = *end == ',' ? end + 1 : end;
    }

    return lengths;
}

clap_event_param_value valueEvent (clap_id id, double value)
{
    return { { sizeof (clap_event_param_value), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 }, id, nullptr, -1, -1, -1, -1, value };
}
} // namespace

int main (int argc, char** argv)
{
#ifdef _WIN32
    // Raw floats, not text: no CR added or taken away
    _setmode (_fileno (stdin), _O_BINARY);
    _setmode (_fileno (stdout), _O_BINARY);
#endif
    if (argc != 7)
    {
        std::fprintf (stderr, "usage: %s MODULE.clap CHANNELS SAMPLE_RATE BLOCKS RATE DEPTH <in.f32 >out.f32\n", argv[0]);
        return 2;
    }

    const auto numChannels = (uint32_t) std::strtoul (argv[2], nullptr, 10);
    const auto sampleRate = std::strtod (argv[3], nullptr);
    const auto blocks = blockLengths (argv[4]);
    const clap_event_param_value settings[] { valueEvent (rateId, std::strtod (argv[5], nullptr)), valueEvent (depthId, std::strtod (argv[6], nullptr)) };

    auto* handle = kr7test::library::open (argv[1]);
    const auto* entry = handle != nullptr ? static_cast<const clap_plugin_entry*> (kr7test::library::symbol (handle, "clap_entry")) : nullptr;

    if (entry == nullptr || ! entry->init (argv[1]) || blocks.empty() || (numChannels != 1 && numChannels != 2))
    {
        std::fprintf (stderr, "%s: no CLAP module, or no channels or blocks to play\n", argv[1]);
        return 1;
    }

    const auto* factory = static_cast<const clap_plugin_factory*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    const clap_host host { CLAP_VERSION_INIT, nullptr, "kr7_clap_render", "", "", "1", [] (const clap_host*, const char*) -> const void* { return nullptr; },
                           [] (const clap_host*) {}, [] (const clap_host*) {}, [] (const clap_host*) {} };
    uint32_t longest = 0;

    for (const auto length : blocks)
        longest = std::max (longest, length);

    const auto* plugin = factory != nullptr ? factory->create_plugin (factory, &host, numChannels == 1 ? monoId : stereoId) : nullptr;

    if (plugin == nullptr || ! plugin->init (plugin) || ! plugin->activate (plugin, sampleRate, 1, longest) || ! plugin->start_processing (plugin))
    {
        std::fprintf (stderr, "%s: the plug-in would not start\n", argv[1]);
        return 1;
    }

    // The first block's events are the settings; the others have none.
    struct Events
    {
        const clap_event_param_value* events;
        uint32_t count;
    } first { settings, 2 }, none { nullptr, 0 };

    const auto eventList = [] (Events& events) {
        return clap_input_events { &events, [] (const clap_input_events* list) { return static_cast<const Events*> (list->ctx)->count; },
                                   [] (const clap_input_events* list, uint32_t index) -> const clap_event_header* {
                                       const auto& e = *static_cast<const Events*> (list->ctx);
                                       return index < e.count ? &e.events[index].header : nullptr;
                                   } };
    };
    const clap_input_events firstEvents = eventList (first), noEvents = eventList (none);
    const clap_output_events anyEvents { nullptr, [] (const clap_output_events*, const clap_event_header*) { return true; } };

    std::vector<std::vector<float>> channels (numChannels, std::vector<float> (longest));
    std::vector<float*> pointers;

    for (auto& channel : channels)
        pointers.push_back (channel.data());

    std::vector<float> interleaved (longest * numChannels);
    clap_audio_buffer in { pointers.data(), nullptr, numChannels, 0, 0 }, out = in; // in place, as hosts may
    clap_process block { 0, 0, nullptr, &in, &out, 1, 1, &firstEvents, &anyEvents };

    for (size_t index = 0;; ++index)
    {
        const auto length = blocks[index % blocks.size()];
        const auto frames = (uint32_t) (std::fread (interleaved.data(), sizeof (float) * numChannels, length, stdin));

        if (frames == 0)
            break;

        for (uint32_t frame = 0; frame < frames; ++frame)
            for (uint32_t ch = 0; ch < numChannels; ++ch)
                channels[ch][frame] = interleaved[frame * numChannels + ch];

        block.frames_count = frames;

        if (plugin->process (plugin, &block) != CLAP_PROCESS_CONTINUE)
            return 1;

        block.steady_time += frames;
        block.in_events = &noEvents;

        for (uint32_t frame = 0; frame < frames; ++frame)
            for (uint32_t ch = 0; ch < numChannels; ++ch)
                interleaved[frame * numChannels + ch] = channels[ch][frame];

        if (std::fwrite (interleaved.data(), sizeof (float) * numChannels, frames, stdout) != frames)
            return 1;
    }

    plugin->stop_processing (plugin);
    plugin->deactivate (plugin);
    plugin->destroy (plugin);
    entry->deinit();
    return 0;
}
