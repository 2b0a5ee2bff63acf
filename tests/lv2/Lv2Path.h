#pragma once

#include "HostedBundleTesting.h"

namespace kr7test
{
//==============================================================================
/** What kind of module Debian's LV2 hosts cannot load, when the built one is
    such: a sanitized one (they carry no sanitizer runtime), or one built for
    another processor (they are the build machine's programs, and the module
    runs only in an emulated program). Null when they can load it.
*/
constexpr const char* moduleThatDebianHostsCannotLoad()
{
#if KR7_MODULE_NEEDS_SANITIZER_RUNTIME
    return "a sanitized module";
#elif KR7_MODULE_FOR_ANOTHER_PROCESSOR
    return "a module built for another processor";
#else
    return nullptr;
#endif
}

//==============================================================================
/** A folder to give LV2 hosts as LV2_PATH: the built bundle and LV2's own
    core bundle, lv2core (which names the plug-in classes), linked side by
    side, and nothing else, so that a host finds this build's plug-ins and no
    installed copy.
*/
class Lv2Path
{
public:
    Lv2Path()
    {
        const juce::File builtBundle (KR7_LV2_BUNDLE);
        EXPECT_TRUE (builtBundle.createSymbolicLink (files / builtBundle.getFileName(), false));
        EXPECT_TRUE (juce::File (coreBundle).createSymbolicLink (files / "core.lv2", false));
    }

    juce::String getEnvironmentEntry() const { return "LV2_PATH=" + files.folder.getFullPathName(); }

    /** The command run through env with this LV2_PATH. */
    juce::StringArray withPath (const juce::StringArray& command) const
    {
        juce::StringArray result { "env", getEnvironmentEntry() };
        result.addArray (command);
        return result;
    }

private:
    static constexpr auto coreBundle = "/usr/lib/lv2/core.lv2";
    const TemporaryFolder files;
};

} // namespace kr7test
