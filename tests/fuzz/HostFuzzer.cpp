// libFuzzer target: the input bytes are a script of what a host may do to the
// pedal, in any order and with any values: prepare at any sample rate, process
// blocks of any shape and content, set parameters to any float through their
// raw cells or their parameter objects, load states, reset, release, and open,
// paint and close the editor. Nothing may crash or trip a sanitizer, and a
// block whose input samples are all finite must come out finite.
//
// The script is read from the front, one action at a time (see
// make-host-seeds.py beside it, which writes the seed corpus in this format):
//   action byte % 8, then the action's operands; reading past the end gives 0.

#include "LibFuzzer.h"
#include "PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
/** Reads the script; past its end every read gives zeros, which ends it. */
class Script
{
public:
    Script (const uint8_t* bytes, size_t size)
        : data (bytes)
        , remaining (size)
    {
    }

    bool finished() const { return remaining == 0; }

    template <typename Value>
    Value next()
    {
        Value value {};
        const auto n = std::min (sizeof (Value), remaining);
        std::memcpy (&value, data, n);
        data += n;
        remaining -= n;
        return value;
    }

    std::vector<uint8_t> bytes (size_t count)
    {
        count = std::min (count, remaining);
        std::vector<uint8_t> result (data, data + count);
        data += count;
        remaining -= count;
        return result;
    }

private:
    const uint8_t* data;
    size_t remaining;
};

template <typename Value>
Value pick (Script& script, std::initializer_list<Value> specials)
{
    // A byte below the number of specials picks one; any other reads the value's bits.
    const auto choice = script.next<uint8_t>();

    if (choice < specials.size())
        return *(specials.begin() + choice);

    return script.next<Value>();
}

float anyFloat (Script& script)
{
    using Limits = std::numeric_limits<float>;
    return pick<float> (script, { Limits::quiet_NaN(), Limits::infinity(), -Limits::infinity(), 0.0f, -0.0f,
                                  Limits::denorm_min(), Limits::min() / 2.0f, Limits::max(), -Limits::max(),
                                  1.0e30f, -1.0e30f, 0.35f, 0.5f, 1.0f, 2.0f, -1.0f });
}

double anySampleRate (Script& script)
{
    using Limits = std::numeric_limits<double>;
    // The highest rate taken, 5e8, makes lines of 60 MB: too slow to zero on every
    // run, so the list stops at 1e7; the unit tests prepare at 5e8.
    return pick<double> (script, { 44100.0, 48000.0, 96000.0, 192000.0, 768000.0, 400.0, 1.0, 0.0, -0.0, -48000.0,
                                   Limits::quiet_NaN(), Limits::infinity(), -Limits::infinity(), 1.0e-40, 1.0e-50,
                                   Limits::denorm_min(), 1.2e-38, 1.0e7, 5.0000001e8, 7.2e10, 1.0e300, Limits::max() });
}

enum class Content : uint8_t
{
    silence,
    noise,
    subnormal,
    huge, // near the largest floats, of both signs
    nonFinite, // noise with NaNs and infinities here and there
    scripted, // each sample a float the script chooses
    numContents
};

struct Block
{
    std::vector<std::vector<float>> channels;
    bool allFinite = true;
};

Block makeBlock (Script& script)
{
    const auto numChannels = script.next<uint8_t>() % 9;
    const auto numSamples = script.next<uint16_t>() % 4097;
    const auto content = (Content) (script.next<uint8_t>() % (uint8_t) Content::numContents);
    const auto seed = script.next<uint32_t>();

    Block block;
    juce::Random random ((juce::int64) seed);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& samples = block.channels.emplace_back ((size_t) numSamples, 0.0f);

        for (auto& s : samples)
        {
            switch (content)
            {
                case Content::silence:
                    break;
                case Content::noise:
                    s = random.nextFloat() * 2.0f - 1.0f;
                    break;
                case Content::subnormal:
                    s = std::numeric_limits<float>::denorm_min() * (float) random.nextInt (1000);
                    break;
                case Content::huge:
                    s = std::numeric_limits<float>::max() * (random.nextBool() ? 1.0f : -1.0f) * (1.0f - random.nextFloat() * 0.001f);
                    break;
                case Content::nonFinite:
                    s = random.nextInt (50) == 0 ? std::numeric_limits<float>::quiet_NaN() : random.nextFloat();
                    break;
                case Content::scripted:
                    s = anyFloat (script);
                    break;
                case Content::numContents:
                    break;
            }

            block.allFinite = block.allFinite && std::isfinite (s);
        }
    }

    return block;
}

void check (bool condition, const char* what)
{
    if (! condition)
    {
        fprintf (stderr, "host fuzzer: %s\n", what);
        abort();
    }
}

void process (Kr7Processor& processor, Script& script)
{
    auto block = makeBlock (script);
    const auto numChannels = (int) block.channels.size();
    const auto numSamples = numChannels > 0 ? (int) block.channels[0].size() : 0;
    const auto inPlace = script.next<uint8_t>() % 2 == 0;

    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer;

    if (inPlace)
    {
        // The host's own memory, as a VST3 host hands it over.
        std::vector<float*> pointers;
        for (auto& channel : block.channels)
            pointers.push_back (channel.data());

        buffer.setDataToReferTo (pointers.data(), numChannels, numSamples);
        processor.processBlock (buffer, midi);
    }
    else
    {
        buffer.setSize (numChannels, numSamples);
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.copyFrom (ch, 0, block.channels[(size_t) ch].data(), numSamples);

        processor.processBlock (buffer, midi);
    }

    if (block.allFinite)
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                check (std::isfinite (buffer.getSample (ch, i)), "non-finite output from finite input");
}

const char* anyParameterID (Script& script)
{
    static constexpr const char* ids[] { "rate", "depth", "bypass" };
    return ids[script.next<uint8_t>() % 3];
}

void paint (juce::AudioProcessorEditor& editor)
{
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (image);
    editor.paintEntireComponent (g, true);
}

enum class Action : uint8_t
{
    prepare,
    processBlock,
    setRawValue,
    setParameter,
    loadState,
    saveAndRestoreState,
    resetOrRelease,
    toggleEditor,
    numActions
};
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
    Script script (data, size);
    Kr7Processor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor; // destroyed before the processor, as a host does

    for (int step = 0; step < 32 && ! script.finished(); ++step)
    {
        switch ((Action) (script.next<uint8_t>() % (uint8_t) Action::numActions))
        {
            case Action::prepare:
                processor.prepareToPlay (anySampleRate (script), script.next<uint16_t>());
                break;

            case Action::processBlock:
                process (processor, script);
                break;

            case Action::setRawValue:
                processor.apvts.getRawParameterValue (anyParameterID (script))->store (anyFloat (script));
                break;

            case Action::setParameter:
                processor.apvts.getParameter (anyParameterID (script))->setValueNotifyingHost (anyFloat (script));
                break;

            case Action::loadState:
            {
                const auto bytes = script.bytes (script.next<uint16_t>() % 1024);
                processor.setStateInformation (bytes.data(), (int) bytes.size());
                break;
            }

            case Action::saveAndRestoreState:
            {
                juce::MemoryBlock state;
                processor.getStateInformation (state);
                processor.setStateInformation (state.getData(), (int) state.getSize());
                break;
            }

            case Action::resetOrRelease:
                if (script.next<uint8_t>() % 2 == 0)
                    processor.reset();
                else
                    processor.releaseResources();
                break;

            case Action::toggleEditor:
                if (editor == nullptr)
                {
                    editor.reset (processor.createEditor());
                    paint (*editor);
                }
                else if (script.next<uint8_t>() % 2 == 0)
                {
                    paint (*editor);
                }
                else
                {
                    editor.reset();
                }
                break;

            case Action::numActions:
                break;
        }
    }

    if (editor != nullptr)
        paint (*editor);

    return 0;
}
