/*
 * Loads the module in the constructor and unwinds it in the destructor; a step that fails leaves
 * the factory null and its reason in error, so callers test getFactory() before use.
 */
#include "Vst3Module.h"

#include "SharedLibrary.h"

namespace kr7test
{
Vst3Module::Vst3Module()
{
    handle = library::open (KR7_VST3_BINARY);

    if (handle == nullptr)
    {
        error = library::lastError();
        return;
    }

    auto getFactory = reinterpret_cast<Steinberg::IPluginFactory* (*) ()> (library::symbol (handle, "GetPluginFactory"));

    // A module's entry point is the platform's: ModuleEntry (handle) on Linux, InitDll () on Windows
#if defined(_WIN32)
    auto entry = reinterpret_cast<bool (*)()> (library::symbol (handle, "InitDll"));
    const auto entered = [&] { return entry(); };
#else
    auto entry = reinterpret_cast<bool (*) (void*)> (library::symbol (handle, "ModuleEntry"));
    const auto entered = [&] { return entry (handle); };
#endif

    // Order matters: both symbols are checked before entered() calls through entry, and the
    // factory is requested only after the entry point returns true.
    if (entry == nullptr || getFactory == nullptr)
        error = "the module lacks its entry point or GetPluginFactory";
    else if (! entered())
        error = "the module's entry point failed";
    else if ((factory = getFactory()) == nullptr)
        error = "GetPluginFactory gave no factory";
}

Vst3Module::~Vst3Module()
{
    // The factory's code lives in the module, so it must be released before the library is closed.
    if (factory != nullptr)
        factory->release();

    if (handle != nullptr)
    {
#if defined(_WIN32)
        constexpr auto exitName = "ExitDll";
#else
        constexpr auto exitName = "ModuleExit";
#endif
        // A module without this symbol is simply closed.
        if (auto exit = reinterpret_cast<bool (*)()> (library::symbol (handle, exitName)))
            exit();

        library::close (handle);
    }
}
} // namespace kr7test
