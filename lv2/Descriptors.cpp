// The plug-ins' entry point: lv2_descriptor, the one symbol the module exports,
// and the functions an LV2 host calls, each passing on to a PedalInstance.

#include "PedalInstance.h"

#include <lv2/core/lv2.h>

#include <iterator>

namespace kr7lv2
{
namespace
{
PedalInstance& instanceOf (LV2_Handle handle)
{
    return *static_cast<PedalInstance*> (handle);
}

// The variant is fixed at compile time, so each descriptor has its own instantiate and the
// descriptor argument goes unread.
template <uint32_t variantIndex>
LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const*)
{
    // The host calls through a C interface, which no exception may cross; null tells it that
    // instantiation failed.
    try
    {
        // The host holds the instance as an opaque handle until it calls cleanup, which deletes
        // it.
        return new PedalInstance (pluginVariants[variantIndex], sampleRate);
    }
    catch (...)
    {
        return nullptr;
    }
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    instanceOf (handle).connectPort (port, data);
}

void activate (LV2_Handle handle)
{
    instanceOf (handle).activate();
}

void run (LV2_Handle handle, uint32_t numFrames)
{
    instanceOf (handle).run (numFrames);
}

void deactivate (LV2_Handle handle)
{
    instanceOf (handle).deactivate();
}

void cleanup (LV2_Handle handle)
{
    delete static_cast<PedalInstance*> (handle);
}

const void* extensionData (const char*)
{
    // Null for every URI: the plug-ins offer no extension interfaces.
    return nullptr;
}

template <uint32_t variantIndex>
constexpr LV2_Descriptor descriptorOf()
{
    // The values follow the field order of LV2_Descriptor.
    return { pluginVariants[variantIndex].uri, instantiate<variantIndex>, connectPort, activate, run, deactivate, cleanup, extensionData };
}

// The position here is the index a host asks for: 0 is stereo, 1 mono, as in pluginVariants.
constexpr LV2_Descriptor descriptors[] { descriptorOf<0>(), descriptorOf<1>() };
static_assert (std::size (descriptors) == numPluginVariants, "a descriptor for each variant");
} // namespace
} // namespace kr7lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    // Hosts count up from 0 until they get null, so index 2 ends the list.
    return index < kr7lv2::numPluginVariants ? &kr7lv2::descriptors[index] : nullptr;
}
