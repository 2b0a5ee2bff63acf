// The VST3 preset files the build writes, loaded into the built module as a
// host loads one: the file read as the VST3 SDK's preset format lays it out
// (its header, the component's class ID, the chunk list), the component's
// chunk handed to the component and to the controller, the controller's to
// the controller. Each must give the preset's settings back and play the
// chorus at them, bit for bit as the reference transcription does.

#include "PatienceAndTemporaries.h"
#include "ReferenceChorus.h"
#include "SameBits.h"
#include "Vst3Instance.h"
#include "Vst3Module.h"
#include "shared/Presets.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <iostream>
#include <map>
#include <string>

using namespace Steinberg;
using kr7test::Lane;
using kr7test::ReferenceChorus;
using kr7test::sameBits;

namespace
{
const juce::File presetFolder (KR7_VST3_PRESETS);

/** A preset file's parts: the class ID its header names and its chunks by ID. */
struct PresetFile
{
    std::string classId;
    std::map<std::string, juce::MemoryBlock> chunks;
};

/** Reads a .vstpreset as hosts do: "VST3", version 1, the class ID as 32 ASCII
    characters, the chunk list's offset; at that offset "List", a count, and
    for each chunk its ID, offset and size. Fails naming what is wrong.
*/
juce::Result readPresetFile (const juce::File& file, PresetFile& result)
{
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return juce::Result::fail ("cannot read " + file.getFullPathName());

    constexpr size_t headerSize = 4 + 4 + 32 + 8, entrySize = 4 + 8 + 8;
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();

    if (size < headerSize || std::memcmp (data, "VST3", 4) != 0 || juce::ByteOrder::littleEndianInt (data + 4) != 1)
        return juce::Result::fail ("no VST3 preset header");

    result.classId.assign (data + 8, 32);
    const auto listOffset = (size_t) juce::ByteOrder::littleEndianInt64 (data + 40);

    if (listOffset + 8 > size || std::memcmp (data + listOffset, "List", 4) != 0)
        return juce::Result::fail ("no chunk list where the header says");

    const auto count = (size_t) juce::ByteOrder::littleEndianInt (data + listOffset + 4);

    if (listOffset + 8 + count * entrySize > size)
        return juce::Result::fail ("the chunk list runs past the file's end");

    for (size_t i = 0; i < count; ++i)
    {
        const auto* entry = data + listOffset + 8 + i * entrySize;
        const auto offset = (size_t) juce::ByteOrder::littleEndianInt64 (entry + 4);
        const auto length = (size_t) juce::ByteOrder::littleEndianInt64 (entry + 12);

        if (offset + length > listOffset)
            return juce::Result::fail ("a chunk runs into the chunk list");

        result.chunks[std::string (entry, 4)] = juce::MemoryBlock (data + offset, length);
    }

    return juce::Result::ok();
}

/** The audio effect's class ID as a preset file's header writes it: its 16
    bytes in order as 32 hex digits, as the SDK's FUID writes them on Linux.
*/
std::string componentClassId (IPluginFactory& factory)
{
    for (int32 index = 0; index < factory.countClasses(); ++index)
    {
        PClassInfo info {};

        if (factory.getClassInfo (index, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            // As FUID::toString writes it into preset files: where the SDK lays
            // TUIDs out as COM GUIDs (Windows), their first three fields are
            // little-endian, and the text gives them most significant byte first.
#if COM_COMPATIBLE
            constexpr int textOrder[] { 3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15 };
#else
            constexpr int textOrder[] { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 };
#endif
            unsigned char bytes[sizeof (info.cid)];

            for (size_t i = 0; i < sizeof (info.cid); ++i)
                bytes[i] = (unsigned char) info.cid[textOrder[i]];

            return juce::String::toHexString (bytes, (int) sizeof (bytes), 0).toUpperCase().toStdString();
        }
    }

    return {};
}

kr7test::MemoryStream streamOf (const juce::MemoryBlock& bytes)
{
    kr7test::MemoryStream stream;
    int32 written = 0;
    stream.write (const_cast<void*> (bytes.getData()), (int32) bytes.getSize(), &written);
    stream.rewind();
    return stream;
}

/** A value as the plug-in's parameters hold it: on the knobs' steps. */
float onTheKnobsSteps (const kr7shared::parameters::Knob& knob, float value)
{
    return juce::NormalisableRange<float> (knob.minimum, knob.maximum, knob.step).snapToLegalValue (value);
}

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512, numBlocks = 24, numChannels = 2;

/** Plays stereo noise through the instance, block by block; true when every
    sample is the reference chorus's at these settings.
*/
bool playsAsTheReference (kr7test::RawInstance& instance, float rate, float depth, float bypass)
{
    ReferenceChorus reference;
    reference.prepare (sampleRate);
    juce::Random random (23);

    for (int block = 0; block < numBlocks; ++block)
    {
        juce::AudioBuffer<float> audio (numChannels, blockSize);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                audio.setSample (ch, i, random.nextFloat() - 0.5f);

        auto expected = audio;
        reference.process (expected.getArrayOfWritePointers(), numChannels, blockSize, rate, depth, bypass);

        kr7test::ParameterChanges inputChanges, outputChanges;
        std::array<float*, numChannels> channels { audio.getWritePointer (0), audio.getWritePointer (1) };
        kr7test::ProcessBlock processBlock (channels.data(), channels.data(), numChannels, blockSize, inputChanges, outputChanges);

        if (instance.getProcessor().process (processBlock.data) != kResultOk)
            return false;

        for (int ch = 0; ch < numChannels; ++ch)
            if (! sameBits (audio.getReadPointer (ch), expected.getReadPointer (ch), blockSize))
                return false;
    }

    return true;
}
} // namespace

//==============================================================================
TEST (PresetFiles, EachLoadsAsAHostLoadsItAndPlaysItsPresetsSettings)
{
    kr7test::Vst3Module module;
    ASSERT_NE (module.getFactory(), nullptr) << module.getError();
    const auto classId = componentClassId (*module.getFactory());
    ASSERT_EQ (classId.size(), 32u);

    for (const auto& preset : kr7shared::presets::all)
    {
        SCOPED_TRACE (preset.name);
        const auto file = presetFolder.getChildFile (juce::String (preset.name) + ".vstpreset");
        std::cout << "[ preset   ] " << file.getFullPathName() << std::endl;

        PresetFile contents;
        ASSERT_TRUE (readPresetFile (file, contents).wasOk()) << readPresetFile (file, contents).getErrorMessage();
        EXPECT_EQ (contents.classId, classId);
        ASSERT_EQ (contents.chunks.count ("Comp"), 1u);

        // A fresh instance at its defaults, as a host has one when the player picks a preset.
        kr7test::RawInstance instance (*module.getFactory());
        ASSERT_TRUE (instance.isComplete());

        auto component = streamOf (contents.chunks["Comp"]);
        instance.loadState (component);

        if (contents.chunks.count ("Cont") != 0 && contents.chunks["Cont"].getSize() > 0)
        {
            auto controller = streamOf (contents.chunks["Cont"]);
            EXPECT_EQ (instance.getController().setState (&controller), kResultOk);
        }

        const auto rate = onTheKnobsSteps (kr7shared::parameters::rate, preset.rate);
        const auto depth = onTheKnobsSteps (kr7shared::parameters::depth, preset.depth);
        EXPECT_EQ ((float) instance.getController().getParamNormalized (instance.idOf (Lane::rate)), rate);
        EXPECT_EQ ((float) instance.getController().getParamNormalized (instance.idOf (Lane::depth)), depth);
        EXPECT_EQ (instance.getController().getParamNormalized (instance.idOf (Lane::bypass)), kr7shared::presets::footswitch);
        EXPECT_EQ (instance.getController().getParamNormalized (instance.idOf (Lane::hostBypass)), 0.0);

        ASSERT_TRUE (instance.setUp (numChannels, sampleRate, blockSize, true));
        EXPECT_TRUE (playsAsTheReference (instance, rate, depth, kr7shared::presets::footswitch));
        instance.stop();
    }
}
