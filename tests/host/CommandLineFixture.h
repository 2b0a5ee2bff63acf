#pragma once

// What the tests of kr7-host's commands share: kr7-host run as a user runs it
// (in a child process, from a shell or on a terminal), the Debian tools that
// make their fixtures, and a folder with the input files most of them take.

#include "ChildProgram.h"
#include "HostedBundleTesting.h"

namespace kr7test
{
inline ProgramRun runHost (const juce::StringArray& arguments)
{
    juce::StringArray command { KR7_HOST_EXECUTABLE };
    command.addArray (arguments);
    return runProgram (command);
}

/** Whether these tests run kr7-host.exe, a Windows program (through Wine). */
constexpr bool hostRunsOnWindows =
#if defined(_WIN32)
    true;
#else
    false;
#endif

/** live is Linux's (JACK): on Windows kr7-host's live says only that. */
constexpr bool liveIsHere = ! hostRunsOnWindows;

/** Whether a snapshot here can open its window on the tests' display, which no
    server has, to be refused: on Windows Wine's null display driver stands in
    for it, on which JUCE 7's window set-up crashes.
*/
constexpr bool snapshotRefusesAMissingDisplay = ! hostRunsOnWindows;

/** A command line for the shell, as a user types it, with "{host}" for kr7-host. */
inline juce::String withHost (const juce::String& commandLine)
{
    return commandLine.replace ("{host}", juce::String (KR7_HOST_EXECUTABLE).quoted ('\''));
}

inline ProgramRun runShell (const juce::String& commandLine)
{
    return runProgram ({ "/bin/bash", "-c", withHost (commandLine) });
}

/** The same with a terminal, script's pseudo-terminal, as standard input,
    output and error unless redirected, as when a user runs it by hand. The
    output is what the terminal shows.
*/
inline ProgramRun runInTerminal (const juce::String& commandLine)
{
    return runProgram ({ "script", "--quiet", "--return", "--command", withHost (commandLine), "/dev/null" });
}

inline /** Every long option a text names ("--rate"), each once; roff's "\\-" is a minus. */
    juce::StringArray
    optionsIn (const juce::String& text)
{
    juce::StringArray options;
    const auto plain = text.replace ("\\-", "-");

    for (auto start = plain.indexOf ("--"); start >= 0; start = plain.indexOf (start + 2, "--"))
    {
        auto end = start + 2;

        while (end < plain.length() && (juce::CharacterFunctions::isLetterOrDigit (plain[end]) || plain[end] == '-'))
            ++end;

        if (end > start + 2)
            options.addIfNotAlreadyThere (plain.substring (start, end));
    }

    return options;
}

/** Runs a Debian tool that makes or decodes a fixture, which must succeed. */
inline void runTool (const juce::StringArray& command)
{
    const auto run = runProgram (command);
    ASSERT_EQ (run.exitCode, 0) << command.joinIntoString (" ") << ": " << run.output;
}

/** A fixture as writeTestAudio() writes it, or for .ogg, .mp3 and .ima.wav,
    that as a 16-bit WAV encoded by SoX into Ogg Vorbis or IMA ADPCM or by LAME
    into MP3.
*/
inline void writeFixture (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
{
    const auto adpcm = file.getFileName().endsWith (".ima.wav");

    if (! file.hasFileExtension ("ogg;mp3") && ! adpcm)
        return writeTestAudio (file, audio, sampleRate, bitsPerSample);

    const auto wav = file.withFileExtension (".source.wav");
    writeTestAudio (wav, audio, sampleRate, 16);
    file.deleteFile();

    if (file.hasFileExtension ("mp3"))
        runTool ({ "lame", "--quiet", "--noreplaygain", wav.getFullPathName(), file.getFullPathName() });
    else if (adpcm)
        runTool ({ "sox", wav.getFullPathName(), "-e", "ima-adpcm", file.getFullPathName() });
    else
        runTool ({ "sox", wav.getFullPathName(), "-C", "10", file.getFullPathName() }); // many pages a second

    wav.deleteFile();
}

struct CommandLineFixture : public ::testing::Test
{
    void SetUp() override
    {
        writeTestWav (files / "in.wav", input, 48000.0);
        writeTestWav (files / "six.wav", noiseBuffer (6, 4800, 3), 48000.0, 16);
        (files / "not-audio.wav").replaceWithText ("these are words, not samples");
        (files / "a-file").replaceWithText ("");
        (files / "a-folder.png").createDirectory();
    }

    juce::String path (const juce::String& name) const { return (files / name).getFullPathName(); }

    const TemporaryFolder files;
    const juce::AudioBuffer<float> input = noiseBuffer (2, 24000, 5);
};
} // namespace kr7test
