// The CLAP plug-ins timed as lv2bench times the LV2 ones: each plug-in the
// module's factory lists, made by a host that offers no extension, activated
// at 48 kHz and processing silence in blocks of one length, no events, the
// parameters at their defaults. Prints the best of three runs' time per
// sample per channel, and each plug-in's ID; with an ID, times that one only.
//
//   kr7_clap_blocks MODULE.clap BLOCK FRAMES [ID]

#include <clap/entry.h>
#include <clap/host.h>
#include <clap/plugin-factory.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <limits>
#include <string_view>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int runs = 3;

const clap_input_events noEvents { nullptr, [] (const clap_input_events*) { return 0u; }, [] (const clap_input_events*, uint32_t) -> const clap_event_header* { return nullptr; } };
const clap_output_events anyEvents { nullptr, [] (const clap_output_events*, const clap_event_header*) { return true; } };

/** Seconds to process frames in blocks of blockSize through one fresh instance. */
double timeInstance (const clap_plugin_factory& factory, const clap_host& host, const clap_plugin_descriptor& descriptor, uint32_t blockSize, uint64_t frames, uint32_t& numChannels)
{
    const auto* plugin = factory.create_plugin (&factory, &host, descriptor.id);

    if (plugin == nullptr || ! plugin->init (plugin) || ! plugin->activate (plugin, sampleRate, 1, blockSize) || ! plugin->start_processing (plugin))
    {
        std::fprintf (stderr, "%s: no plug-in to time\n", descriptor.id);
        std::exit (1);
    }

    // As the descriptors' features say: one main port each way, stereo or mono.
    numChannels = 2;

    for (auto** feature = descriptor.features; *feature != nullptr; ++feature)
        if (std::string_view (*feature) == "mono")
            numChannels = 1;

    std::vector<std::vector<float>> buffers (2 * numChannels, std::vector<float> (blockSize));
    std::vector<float*> inputs, outputs;

    for (uint32_t ch = 0; ch < numChannels; ++ch)
    {
        inputs.push_back (buffers[ch].data());
        outputs.push_back (buffers[numChannels + ch].data());
    }

    clap_audio_buffer in { inputs.data(), nullptr, numChannels, 0, 0 }, out { outputs.data(), nullptr, numChannels, 0, 0 };
    clap_process block { 0, blockSize, nullptr, &in, &out, 1, 1, &noEvents, &anyEvents };

    const auto start = std::chrono::steady_clock::now();

    for (uint64_t done = 0; done < frames; done += blockSize)
    {
        block.frames_count = (uint32_t) std::min<uint64_t> (blockSize, frames - done);
        plugin->process (plugin, &block);
        block.steady_time += block.frames_count;
    }

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    plugin->stop_processing (plugin);
    plugin->deactivate (plugin);
    plugin->destroy (plugin);
    return elapsed.count();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4 && argc != 5)
    {
        std::fprintf (stderr, "usage: %s MODULE.clap BLOCK FRAMES [ID]\n", argv[0]);
        return 2;
    }

    const auto blockSize = (uint32_t) std::strtoul (argv[2], nullptr, 10);
    const auto frames = (uint64_t) std::strtoull (argv[3], nullptr, 10);
    auto* handle = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);
    const auto* entry = handle != nullptr ? static_cast<const clap_plugin_entry*> (dlsym (handle, "clap_entry")) : nullptr;

    if (entry == nullptr || blockSize == 0 || ! entry->init (argv[1]))
    {
        std::fprintf (stderr, "%s: no CLAP module, or no block length\n", argv[1]);
        return 1;
    }

    const auto* factory = static_cast<const clap_plugin_factory*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    clap_host host { CLAP_VERSION_INIT, nullptr, "kr7_clap_blocks", "", "", "1", [] (const clap_host*, const char*) -> const void* { return nullptr; },
                     [] (const clap_host*) {}, [] (const clap_host*) {}, [] (const clap_host*) {} };

    for (uint32_t index = 0; index < factory->get_plugin_count (factory); ++index)
    {
        const auto& descriptor = *factory->get_plugin_descriptor (factory, index);

        if (argc == 5 && std::string_view (descriptor.id) != argv[4])
            continue;

        auto best = std::numeric_limits<double>::max();
        uint32_t numChannels = 0;

        for (int run = 0; run < runs; ++run)
            best = std::min (best, timeInstance (*factory, host, descriptor, blockSize, frames, numChannels));

        std::printf ("%8.2f ns  %s\n", best * 1e9 / (double) frames / numChannels, descriptor.id);
    }

    entry->deinit();
    dlclose (handle);
    return 0;
}
