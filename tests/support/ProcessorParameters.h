#pragma once

#include "PatienceAndTemporaries.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

// The plug-in's processor as a host drives its parameters, for the test
// programs on the plug-in's own JUCE build (tests/plugin, tests/editor).
namespace kr7test
{
/** Sets a parameter the way a host does: through its normalised value. */
inline void setParameter (Kr7Processor& processor, const char* id, float normalisedValue)
{
    processor.apvts.getParameter (id)->setValueNotifyingHost (normalisedValue);
}

inline float rawValue (const Kr7Processor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}
} // namespace kr7test
