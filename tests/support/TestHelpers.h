#pragma once

#include "PluginProcessor.h"
#include "SharedTestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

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
