#pragma once

#include "SameBits.h"
#include "TestRandom.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

// What test programs on either JUCE build (the plug-in's or the hosting
// library's) share: they need nothing but juce_core.
namespace kr7test
{
/** How long a test waits for what normally takes a moment. It matters only when
    that never comes, so it allows for a busy machine and for sanitizer builds,
    where everything runs many times slower.
*/
constexpr int patienceMilliseconds = 60000;

/** A new file (or folder) in the temporary folder, named after the prefix
    and made on the spot, so that test programs running side by side never
    take the same one; a null file when it cannot be made.
*/
inline juce::File makeUniqueTemporary (const juce::String& prefix, bool folder, const juce::String& suffix = {})
{
#if defined(_WIN32)
    // No mkdtemp there: a random 64-bit name, which no other run takes
    const auto made = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile (prefix + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + (folder ? juce::String() : suffix));
    return (folder ? made.createDirectory() : made.create()).wasOk() ? made : juce::File();
#else
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix + "-XXXXXX");
    auto pattern = (base.getFullPathName() + (folder ? juce::String() : suffix)).toStdString();

    if (folder)
        return mkdtemp (pattern.data()) != nullptr ? juce::File (pattern) : juce::File();

    const auto made = mkstemps (pattern.data(), (int) suffix.getNumBytesAsUTF8());

    if (made < 0)
        return {};

    close (made);
    return juce::File (pattern);
#endif
}
} // namespace kr7test
