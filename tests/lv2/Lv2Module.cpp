/*
 * Loads the LV2 plug-in binary with dlopen, finds plug-ins in it by URI, and runs one of them on
 * buffers the instance owns. A descriptor that find() returns points into the loaded module and
 * the instance keeps a reference to it, so the Lv2Module must outlive every Lv2Instance made from
 * it.
 */
#include "Lv2Module.h"

#include "lv2/PortTable.h"

#include <algorithm>
#include <dlfcn.h>

namespace kr7test
{
Lv2Module::Lv2Module()
{
    handle = dlopen (KR7_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        error = dlerror();
        return;
    }

    descriptorAt = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (dlsym (handle, "lv2_descriptor"));

    if (descriptorAt == nullptr)
        error = "the module lacks lv2_descriptor";
}

Lv2Module::~Lv2Module()
{
    if (handle != nullptr)
        dlclose (handle);
}

const LV2_Descriptor* Lv2Module::find (const std::string& uri) const
{
    // lv2_descriptor ends its list with null, so the indices need no count. If loading failed, the
    // loop is skipped.
    if (descriptorAt != nullptr)
        for (uint32_t index = 0; const auto* descriptor = descriptorAt (index); ++index)
            if (uri == descriptor->URI)
                return descriptor;

    error = "no plug-in " + uri + " in the module";
    return nullptr;
}

//==============================================================================
Lv2Instance::Lv2Instance (const LV2_Descriptor& descriptorToUse, int numChannels, double sampleRate, int longestCall, bool inPlace)
    : descriptor (descriptorToUse)
    , buffers ((size_t) (inPlace ? numChannels : 2 * numChannels), std::vector<float> ((size_t) longestCall))
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        inputs.push_back (&buffers[(size_t) ch]);
        // With two channels, the inputs are buffers 0 and 1 and the outputs 2 and 3; in place,
        // both are 0 and 1.
        outputs.push_back (&buffers[(size_t) (inPlace ? ch : numChannels + ch)]);
    }

    for (size_t index = 0; index < controls.size(); ++index)
        controls[index] = kr7lv2::controlPorts[index].defaultValue;

    // A host that offers no features at all, as lv2bench does.
    static const LV2_Feature* const noFeatures[] { nullptr };
    handle = descriptor.instantiate (&descriptor, sampleRate, KR7_LV2_BUNDLE, noFeatures);

    if (handle == nullptr)
        return;

    // The controls come first, then the inputs, then the outputs.
    uint32_t port = 0;

    // The four controls take ports 0 to 3, so two channels put the inputs at 4 and 5 and the
    // outputs at 6 and 7. The plug-in keeps these addresses, so set() reaches it without
    // reconnecting.
    for (auto& control : controls)
        descriptor.connect_port (handle, port++, &control);

    for (auto* input : inputs)
        descriptor.connect_port (handle, port++, input->data());

    for (auto* output : outputs)
        descriptor.connect_port (handle, port++, output->data());
}

Lv2Instance::~Lv2Instance()
{
    if (handle != nullptr)
        descriptor.cleanup (handle);
}

void Lv2Instance::fillInput (int channel, const float* samples, int numFrames) noexcept
{
    // numFrames must not exceed longestCall, the length of each buffer.
    std::copy_n (samples, numFrames, inputs[(size_t) channel]->data());
}

} // namespace kr7test
