#pragma once

#include "SharedTestHelpers.h"
#include "hosting/AudioFiles.h"
#include "hosting/BlockRenderer.h"
#include "hosting/HostedPlugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kr7test
{
//==============================================================================
/** The bundle this build made, loaded as kr7-host loads it. */
inline std::unique_ptr<kr7host::HostedPlugin> loadBuiltBundle()
{
    std::unique_ptr<kr7host::HostedPlugin> plugin;
    const auto loaded = kr7host::HostedPlugin::load (juce::File (KR7_VST3_BUNDLE), plugin);
    EXPECT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();
    return plugin;
}

/** A host's change of a parameter before a block. name is a parameter's name
    ("Rate", "Depth", "Bypass" for the pedal's own) or hostBypass.
*/
struct Change
{
    int block;
    const char* name;
    float value;
};

constexpr auto hostBypass = "host bypass";

inline std::vector<kr7host::ParameterChange> toHostChanges (kr7host::HostedPlugin& plugin, const std::vector<Change>& changes)
{
    std::vector<kr7host::ParameterChange> result;

    for (const auto& change : changes)
    {
        auto* parameter = juce::String (change.name) == hostBypass ? plugin.getHostBypass() : plugin.findParameter (change.name);
        EXPECT_NE (parameter, nullptr) << change.name;
        result.push_back ({ change.block, parameter, change.value });
    }

    return result;
}

/** Renders through a fresh instance of the built bundle. */
inline juce::AudioBuffer<float> renderHosted (const juce::AudioBuffer<float>& input, double sampleRate,
                                              const std::vector<int>& blocks, const std::vector<Change>& changes = {})
{
    auto plugin = loadBuiltBundle();
    auto audio = input;

    if (plugin != nullptr)
    {
        const kr7host::RenderOptions options { kr7host::BlockPattern (blocks), toHostChanges (*plugin, changes), {} };
        EXPECT_TRUE (kr7host::render (*plugin, audio, sampleRate, options).wasOk());
    }

    return audio;
}

//==============================================================================
/** Deterministic noise, a different stream on every channel. */
inline juce::AudioBuffer<float> noiseBuffer (int numChannels, int numSamples, juce::int64 seed)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto samples = noise (numSamples, seed + ch);
        buffer.copyFrom (ch, 0, samples.data(), numSamples);
    }

    return buffer;
}

/** Same shape and the same bits in every sample. */
inline bool sameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (! sameBits (a.getReadPointer (ch), b.getReadPointer (ch), a.getNumSamples()))
            return false;

    return true;
}

/** A WAV file written the plain JUCE way, independent of the code under test. */
inline void writeTestWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample = 32)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk()) << file.getFullPathName();

    std::unique_ptr<juce::AudioFormatWriter> writer (
        juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bitsPerSample, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();

    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

/** A fresh folder for a test's files, removed with everything in it afterwards. */
struct TemporaryFolder
{
    TemporaryFolder()
    {
        folder.createDirectory();
    }

    ~TemporaryFolder()
    {
        folder.deleteRecursively();
    }

    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("kr7-host-test", {}, false);
};

} // namespace kr7test
