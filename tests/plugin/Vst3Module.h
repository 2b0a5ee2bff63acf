#pragma once

#include <pluginterfaces/base/ipluginbase.h>

#include <string>

namespace kr7test
{
/** The built VST3 module (KR7_VST3_BINARY), loaded and entered as a Linux host
    does: dlopen, ModuleEntry and GetPluginFactory; left again with the factory's
    release, ModuleExit and dlclose.
*/
class Vst3Module
{
public:
    Vst3Module();
    ~Vst3Module();

    /** Null when loading failed; getError() says why. */
    Steinberg::IPluginFactory* getFactory() const noexcept { return factory; }
    const std::string& getError() const noexcept { return error; }

private:
    void* handle = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
    std::string error;

    Vst3Module (const Vst3Module&) = delete;
    Vst3Module& operator= (const Vst3Module&) = delete;
};
} // namespace kr7test
