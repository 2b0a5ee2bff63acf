// What an LV2 host pays for each instance of the pedal: the time to make and
// activate one, the memory it adds to the process and the threads it starts.
// Loads the module given (the built one or any other build of it) as a host
// does, with dlopen and lv2_descriptor, and makes instances one after another
// at 48 kHz, each with its ports connected and one block run, kept until the end.
//
//   kr7_lv2_instances MODULE.so [INSTANCES]

#include <lv2/core/lv2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int numControlPorts = 4; // rate, depth, bypass, enabled, as lv2/PortTable.h has them
constexpr float controlDefaults[numControlPorts] { 0.35f, 0.5f, 0.0f, 1.0f };

/** The process's resident memory (bytes), as the kernel counts it. */
long residentBytes()
{
    long pages = 0, resident = 0;
    std::ifstream ("/proc/self/statm") >> pages >> resident;
    return resident * sysconf (_SC_PAGESIZE);
}

int countThreads()
{
    int count = 0;

    if (auto* dir = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (dir))
            count += entry->d_name[0] != '.' ? 1 : 0;

        closedir (dir);
    }

    return count;
}

/** One instance's buffers, which outlive it. */
struct Ports
{
    float controls[numControlPorts];
    std::vector<float> audio[4] { std::vector<float> (blockSize), std::vector<float> (blockSize), std::vector<float> (blockSize), std::vector<float> (blockSize) };
};

/** Makes the instances and says what they cost; they stay (with their ports)
    until the program ends, so that one plug-in's memory, freed, does not
    make the other's look free.
*/
void measure (const LV2_Descriptor& descriptor, int numChannels, int numInstances, std::vector<LV2_Handle>& handles, std::vector<Ports>& ports)
{
    static const LV2_Feature* const noFeatures[] { nullptr };
    const auto threadsBefore = countThreads();
    const auto memoryBefore = residentBytes();
    double firstSeconds = 0.0, laterSeconds = 0.0;
    long memoryAfterFirst = 0;

    for (int i = 0; i < numInstances; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        auto* handle = descriptor.instantiate (&descriptor, sampleRate, "", noFeatures);

        if (handle == nullptr)
        {
            std::fprintf (stderr, "%s would not instantiate\n", descriptor.URI);
            std::exit (1);
        }

        auto& p = ports[handles.size()];
        uint32_t index = 0;

        for (int c = 0; c < numControlPorts; ++c)
        {
            p.controls[c] = controlDefaults[c];
            descriptor.connect_port (handle, index++, &p.controls[c]);
        }

        for (int a = 0; a < 2 * numChannels; ++a)
            descriptor.connect_port (handle, index++, p.audio[a].data());

        descriptor.activate (handle);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        descriptor.run (handle, blockSize);
        handles.push_back (handle);

        if (i == 0)
        {
            firstSeconds = seconds;
            memoryAfterFirst = residentBytes();
        }
        else
        {
            laterSeconds += seconds;
        }
    }

    const auto later = numInstances - 1;
    std::printf ("%s: first instance %.3f ms and %.1f kB, each later one %.4f ms and %.1f kB (mean of %d), %d threads started\n",
                 descriptor.URI,
                 firstSeconds * 1e3,
                 (double) (memoryAfterFirst - memoryBefore) / 1024.0,
                 later > 0 ? laterSeconds * 1e3 / later : 0.0,
                 later > 0 ? (double) (residentBytes() - memoryAfterFirst) / 1024.0 / later : 0.0,
                 later,
                 countThreads() - threadsBefore);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s MODULE.so [INSTANCES]\n", argv[0]);
        return 2;
    }

    const auto numInstances = argc > 2 ? std::max (1, std::atoi (argv[2])) : 100;
    const auto memoryBefore = residentBytes();
    const auto start = std::chrono::steady_clock::now();
    auto* module = dlopen (argv[1], RTLD_NOW | RTLD_LOCAL);

    if (module == nullptr)
    {
        std::fprintf (stderr, "%s\n", dlerror());
        return 1;
    }

    using DescriptorAt = const LV2_Descriptor* (*) (uint32_t);
    const auto descriptorAt = reinterpret_cast<DescriptorAt> (dlsym (module, "lv2_descriptor"));

    if (descriptorAt == nullptr)
    {
        std::fprintf (stderr, "%s exports no lv2_descriptor\n", argv[1]);
        return 1;
    }

    std::printf ("module loaded in %.3f ms, %.1f kB\n",
                 std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() * 1e3,
                 (double) (residentBytes() - memoryBefore) / 1024.0);

    std::vector<const LV2_Descriptor*> descriptors;

    for (uint32_t i = 0; const auto* descriptor = descriptorAt (i); ++i)
        descriptors.push_back (descriptor);

    std::vector<LV2_Handle> handles;
    std::vector<Ports> ports (descriptors.size() * (size_t) numInstances);
    std::vector<const LV2_Descriptor*> owners;

    for (const auto* descriptor : descriptors)
    {
        measure (*descriptor, std::string (descriptor->URI).find (":mono") != std::string::npos ? 1 : 2, numInstances, handles, ports);
        owners.resize (handles.size(), descriptor);
    }

    for (size_t i = 0; i < handles.size(); ++i)
    {
        owners[i]->deactivate (handles[i]);
        owners[i]->cleanup (handles[i]);
    }

    return 0;
}
