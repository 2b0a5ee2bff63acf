// libFuzzer target: any bytes a DAW project may hold are handed to the plug-in as
// its saved state. Nothing may crash, and the parameters may only change when the
// bytes were a valid "PARAMS" state; whatever was loaded, the pedal keeps making
// finite audio with parameters inside their ranges.

#include "LibFuzzer.h"
#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{
std::array<float, 3> rawValues (const Kr7Processor& processor)
{
    return { processor.apvts.getRawParameterValue ("rate")->load(),
             processor.apvts.getRawParameterValue ("depth")->load(),
             processor.apvts.getRawParameterValue ("bypass")->load() };
}

bool isParamsState (const uint8_t* data, int size)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, size);
    return xml != nullptr && xml->getTagName() == "PARAMS";
}

void check (bool condition, const char* what)
{
    if (! condition)
    {
        fprintf (stderr, "state fuzzer: %s\n", what);
        abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Started once for the whole fuzzing process and never shut down: libFuzzer
    // leaves through exit(), where JUCE's own statics are already going away.
    juce::initialiseJuce_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto sizeInBytes = (int) std::min (size, (size_t) std::numeric_limits<int>::max());

    Kr7Processor processor;
    const auto before = rawValues (processor);

    processor.setStateInformation (data, sizeInBytes);
    const auto after = rawValues (processor);

    if (after != before)
        check (isParamsState (data, sizeInBytes), "parameters changed by a block that is no PARAMS state");

    for (auto value : after)
        check (std::isfinite (value) && value >= 0.0f && value <= 1.0f, "parameter outside 0..1 after loading");

    juce::AudioBuffer<float> buffer (2, 64);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (ch, i, std::sin ((float) i * 0.3f));

    juce::MidiBuffer midi;
    processor.prepareToPlay (44100.0, 64);
    processor.processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            check (std::isfinite (buffer.getSample (ch, i)), "non-finite audio after loading a state");

    return 0;
}
