#pragma once

#include "AudioCompare.h"
#include "PatienceAndTemporaries.h"
#include "WaveFormat.h"
#include "audiofiles/AudioFileInput.h"
#include "audiofiles/AudioFileOutput.h"
#include "hosting/BlockRenderer.h"
#include "hosting/HostedPlugin.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

// What the test programs on the host programs' JUCE build (kr7_hosting) share:
// the built bundle loaded and rendered as kr7-host does, test audio and its
// files, the programs of this build, and a folder for a test's files.
namespace kr7test
{
//==============================================================================
/** The bundle this build made, loaded as kr7-host loads it. */
inline std::unique_ptr<kr7hosting::HostedPlugin> loadBuiltBundle()
{
    std::unique_ptr<kr7hosting::HostedPlugin> plugin;
    const auto loaded = kr7hosting::HostedPlugin::load (juce::File (KR7_VST3_BUNDLE), plugin);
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

inline std::vector<kr7hosting::ParameterChange> toHostChanges (kr7hosting::HostedPlugin& plugin, const std::vector<Change>& changes)
{
    std::vector<kr7hosting::ParameterChange> result;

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
        const kr7hosting::RenderOptions options { kr7hosting::BlockPattern (blocks), toHostChanges (*plugin, changes), {} };
        EXPECT_TRUE (kr7hosting::render (*plugin, audio, sampleRate, options).wasOk());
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

/** A WAV, AIFF or FLAC file (by its extension) written the plain JUCE way,
    independent of the code under test.
*/
inline void writeTestAudio (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
{
    file.deleteFile();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    ASSERT_NE (format, nullptr) << file.getFullPathName();

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk()) << file.getFullPathName();

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bitsPerSample, {}, 0));
    ASSERT_NE (writer, nullptr) << file.getFullPathName() << ", " << bitsPerSample << " bits";
    stream.release();

    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

/** The command that runs a program of this build by its name, found on PATH as
    a shell finds it: where the build is for another processor, through the
    emulator (which looks nothing up on PATH itself).
*/
inline juce::StringArray builtProgramOnPath (const juce::String& name)
{
#ifdef KR7_EMULATOR
    return { "/bin/sh", "-c", "exec \"$0\" \"$(command -v " + name + ")\" \"$@\"", KR7_EMULATOR };
#else
    return { name };
#endif
}

/** Whether the programs of this build run through an emulator, beside the
    build machine's own (Debian's tools and libraries here are for this machine).
*/
constexpr bool builtForAnotherProcessor()
{
#ifdef KR7_EMULATOR
    return true;
#else
    return false;
#endif
}

/** What a program run in a child process did. */
struct ProgramRun
{
    int exitCode;
    juce::String output; // standard output and standard error together
};

inline ProgramRun runProgram (const juce::StringArray& command, int timeoutMilliseconds = 60000)
{
    juce::ChildProcess process;
    EXPECT_TRUE (process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr)) << command.joinIntoString (" ");

    const auto output = process.readAllProcessOutput();
    EXPECT_TRUE (process.waitForProcessToFinish (timeoutMilliseconds)) << command.joinIntoString (" ");
    return { (int) process.getExitCode(), output };
}

inline void writeTestWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample = 32)
{
    writeTestAudio (file, audio, sampleRate, bitsPerSample);
}

/** The file as JUCE's own reader for its format reads it, independent of the code under test. */
inline juce::AudioBuffer<float> readWithJuce (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    EXPECT_NE (reader, nullptr) << file.getFullPathName();

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    EXPECT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));
    return audio;
}

/** A copy of a WAV file (JUCE's or kr7-host's) with another data size in its
    header, the RIFF size and any fact chunk's frames to match: by default SoX's
    placeholder for a length it cannot know, as in a WAV that SoX writes into a pipe.
*/
inline void copyWithDataSize (const juce::File& source, const juce::File& copy, juce::uint32 dataSize = kr7audiofiles::wave::soxOpenLength)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (source.loadFileAsData (bytes));

    const auto put = [&bytes] (size_t offset, juce::uint32 value) {
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (value);
        bytes.copyFrom (&littleEndian, (int) offset, sizeof (littleEndian));
    };
    const auto* data = static_cast<const char*> (bytes.getData());
    juce::uint32 bytesPerFrame = 1;

    for (size_t at = 12; at + 8 <= bytes.getSize();)
    {
        const auto size = juce::ByteOrder::littleEndianInt (data + at + 4);
        const auto name = juce::String (data + at, 4);

        if (name == "fmt ")
            bytesPerFrame = juce::ByteOrder::littleEndianShort (data + at + 8 + 12);
        else if (name == "fact")
            put (at + 8, dataSize / bytesPerFrame);
        else if (name == "data")
        {
            put (at + 4, dataSize);
            put (4, (juce::uint32) std::min<juce::uint64> (kr7audiofiles::wave::largestChunkSize, (juce::uint64) at + dataSize));
            break;
        }

        at += 8 + size + (size & 1);
    }

    ASSERT_TRUE (copy.replaceWithData (bytes.getData(), bytes.getSize()));
}

/** The files a run leaves in a folder, hidden ones included. */
inline juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());

    names.sort (false);
    return names;
}

/** A fresh folder for a test's files, removed with everything in it afterwards. */
struct TemporaryFolder
{
    TemporaryFolder()
        : folder (makeUniqueTemporary ("kr7-host-test", true))
    {
    }

    ~TemporaryFolder()
    {
        folder.deleteRecursively();
    }

    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

    const juce::File folder;
};

} // namespace kr7test
