/*
 * Loading runs step by step until one fails, which leaves its reason in error and factory null;
 * the destructor tests factory and handle separately, so a half-finished load is still closed.
 */
#include "Vst3Module.h"

#include <dlfcn.h>

namespace kr7test
{
Vst3Module::Vst3Module()
{
    handle = dlopen (KR7_VST3_BINARY, RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        error = dlerror();
        return;
    }

    auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));

    // Each test runs only if those before it passed, so getFactory is called only after entry has
    // returned true.
    if (entry == nullptr || getFactory == nullptr)
        error = "the module lacks ModuleEntry or GetPluginFactory";
    else if (! entry (handle))
        error = "ModuleEntry failed";
    else if ((factory = getFactory()) == nullptr)
        error = "GetPluginFactory gave no factory";
}

Vst3Module::~Vst3Module()
{
    // The factory's code lives in the module, so its reference must go before dlclose can unmap
    // that code.
    if (factory != nullptr)
        factory->release();

    if (handle != nullptr)
    {
        if (auto exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
            exit();

        dlclose (handle);
    }
}
} // namespace kr7test
