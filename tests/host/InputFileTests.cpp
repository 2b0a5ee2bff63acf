// What render reads: damaged files refused, the decoders' formats and
// encodings, the widths and rates it takes and those it does not.

#include "CommandLineFixture.h"

#include <cstring>

using namespace kr7test;

//==============================================================================
namespace
{
/** A fixture spoilt as a disk, a copy or a download spoils one. */
struct DamageCase
{
    enum Damage
    {
        cutAfterFrames, // and one stray byte of the next frame
        cutInHalf,
        cutAtAPageInTheMiddle, // Ogg: whole pages, the last not the stream's last
        scrambledMiddle, // 64 bytes, or as many as frames says
        scrambledNearTheEnd // 64 bytes, frames bytes before the end
    };

    /** How render refuses it, as the line begins after the file's name. */
    enum Refusal
    {
        cutShort,
        damaged
    };

    const char* what;
    const char* extension;
    int bitsPerSample, numChannels;
    Damage damage;
    int frames;
    Refusal refusal;
    const char* after; // how the line goes on, after the audio it found: "0.26 s of 1.00 s (12345 of 48000 frames)"

    /** The start of the line render refuses it with, after the file's name. */
    juce::String message() const
    {
        return juce::String (refusal == cutShort ? " is cut short: its audio ends after " : " is damaged: its audio cannot be decoded after ") + after;
    }
};

const DamageCase damageCases[] {
    { "WAV cut mid-audio", ".wav", 16, 2, DamageCase::cutAfterFrames, 12345, DamageCase::cutShort, "0.26 s of 1.00 s (12345 of 48000 frames)" },
    { "WAV cut after its header", ".wav", 24, 1, DamageCase::cutAfterFrames, 0, DamageCase::cutShort, "0.00 s of 1.00 s (0 of 48000 frames)" },
    { "AIFF cut mid-audio", ".aiff", 24, 2, DamageCase::cutAfterFrames, 36000, DamageCase::cutShort, "0.75 s of 1.00 s (36000 of 48000 frames)" },
    { "FLAC cut mid-audio", ".flac", 16, 2, DamageCase::cutInHalf, 0, DamageCase::cutShort, "" },
    { "FLAC with scrambled bytes", ".flac", 24, 1, DamageCase::scrambledMiddle, 0, DamageCase::damaged, "" },
    // In the last frame but one, which the decoder reaches with the whole file read.
    { "FLAC scrambled near its end", ".flac", 16, 1, DamageCase::scrambledNearTheEnd, 6500, DamageCase::damaged, "0.8" },
    // libsndfile decodes the blocks a cut file lacks as silence.
    { "IMA ADPCM WAV cut mid-audio", ".ima.wav", 16, 2, DamageCase::cutInHalf, 0, DamageCase::cutShort, "" },
    { "Ogg Vorbis cut mid-audio", ".ogg", 16, 2, DamageCase::cutInHalf, 0, DamageCase::cutShort, "" },
    { "Ogg Vorbis cut between pages", ".ogg", 16, 2, DamageCase::cutAtAPageInTheMiddle, 0, DamageCase::cutShort, "" },
    { "Ogg Vorbis with scrambled bytes", ".ogg", 16, 1, DamageCase::scrambledMiddle, 0, DamageCase::damaged, "" },
    // The Info frame LAME writes gives the length.
    { "MP3 cut mid-audio", ".mp3", 16, 2, DamageCase::cutInHalf, 0, DamageCase::cutShort, "0.4" },
    // MP3 frames carry no checksum: damage shows where it breaks a frame's header.
    { "MP3 with scrambled frames", ".mp3", 16, 1, DamageCase::scrambledMiddle, 2048, DamageCase::damaged, "0.4" },
};

void spoil (const juce::File& file, const DamageCase& test, int numFrames)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));

    // JUCE's WAV and AIFF writers put the samples last.
    const auto bytesPerFrame = (size_t) (test.numChannels * test.bitsPerSample / 8);
    const auto headerSize = bytes.getSize() - (size_t) numFrames * bytesPerFrame;

    if (test.damage == DamageCase::cutAfterFrames)
        bytes.setSize (headerSize + (size_t) test.frames * bytesPerFrame + 1);
    else if (test.damage == DamageCase::cutInHalf)
        bytes.setSize (bytes.getSize() / 2);
    else if (test.damage == DamageCase::cutAtAPageInTheMiddle)
    {
        const auto* start = static_cast<const char*> (bytes.getData());
        auto pageStart = bytes.getSize() / 2;

        while (pageStart > 0 && std::memcmp (start + pageStart, "OggS", 4) != 0)
            --pageStart;

        bytes.setSize (pageStart);
    }
    else if (test.damage == DamageCase::scrambledNearTheEnd)
        juce::Random (5).fillBitsRandomly (juce::addBytesToPointer (bytes.getData(), (bytes.getSize() - (size_t) test.frames) & ~(size_t) 3), 64);
    else // from the middle, on a four-byte boundary, where JUCE's Random writes whole ints
        juce::Random (5).fillBitsRandomly (juce::addBytesToPointer (bytes.getData(), bytes.getSize() / 2 & ~(size_t) 3), test.frames > 0 ? (size_t) test.frames : 64);

    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}
} // namespace

TEST_F (CommandLineFixture, DamagedInputIsRefusedNamingTheFileAndHowFarItGot)
{
    (files / "out.wav").replaceWithText ("last week's render");

    for (const auto& test : damageCases)
    {
        SCOPED_TRACE (test.what);
        const auto source = files / (juce::String ("damaged") + test.extension);
        writeFixture (source, noiseBuffer (test.numChannels, 48000, 23), 48000.0, test.bitsPerSample);
        spoil (source, test, 48000);
        const auto before = filesIn (files.folder);

        const auto run = runHost ({ "render", source.getFullPathName(), path ("out.wav") });

        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.startsWith ("kr7-host: " + source.getFullPathName() + test.message())) << run.output;
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;

        // Spoilt in the middle, the audio before it was found.
        if (test.damage != DamageCase::cutAfterFrames)
        {
            EXPECT_FALSE (run.output.contains (" after 0.00 s")) << run.output;
        }

        EXPECT_EQ ((files / "out.wav").loadFileAsString(), "last week's render");
        EXPECT_EQ (filesIn (files.folder), before);
    }
}

//==============================================================================
namespace
{
/** An encoded file, and the same decoded to a WAV by a Debian tool. */
struct DecodedCase
{
    const char* what;
    const char* extension;
    int numChannels;
    double sampleRate;
    const char* written;
};

const DecodedCase decodedCases[] {
    { "MP3, stereo", ".mp3", 2, 44100.0, "1.00 s, stereo, 44100 Hz" },
    { "MP3, mono", ".mp3", 1, 48000.0, "1.00 s, mono, 48000 Hz" },
    { "Ogg Vorbis, stereo", ".ogg", 2, 48000.0, "1.00 s, stereo, 48000 Hz" },
    { "Ogg Vorbis, mono", ".ogg", 1, 44100.0, "1.00 s, mono, 44100 Hz" },
};
} // namespace

TEST_F (CommandLineFixture, RendersOggVorbisAndMp3AsTheirDecodersGiveThem)
{
    for (const auto& test : decodedCases)
    {
        SCOPED_TRACE (test.what);
        const auto encoded = files / (juce::String ("in") + test.extension);
        // Quiet enough that no decoded sample goes beyond full scale, where SoX clips.
        auto audio = noiseBuffer (test.numChannels, (int) test.sampleRate, 41);
        audio.applyGain (0.4f);
        writeFixture (encoded, audio, test.sampleRate, 16);

        // mpg123 decodes with the same library, to floats; SoX takes 16-bit
        // integers from libvorbisfile, which gives kr7-host floats.
        const auto decoded = files / "decoded.wav";
        const auto isMp3 = juce::String (test.extension) == ".mp3";

        if (isMp3)
            runTool ({ "mpg123", "--quiet", "--encoding", "f32", "--wav", decoded.getFullPathName(), encoded.getFullPathName() });
        else
            runTool ({ "sox", encoded.getFullPathName(), "-e", "floating-point", "-b", "32", decoded.getFullPathName() });

        const auto run = runHost ({ "render", encoded.getFullPathName(), path ("out.wav"), "--rate", "0.7" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (run.output, "Wrote " + path ("out.wav") + ": " + test.written + ", 32-bit float\n");
        ASSERT_EQ (runHost ({ "render", decoded.getFullPathName(), path ("expected.wav"), "--rate", "0.7" }).exitCode, 0);

        if (isMp3)
        {
            // mpg123 here is the build machine's, whose decoder has routines of
            // its own for each processor: a build for another one decodes with
            // that one's library, which mpg123 here does not run.
            if (! builtForAnotherProcessor())
            {
                EXPECT_TRUE ((files / "out.wav").hasIdenticalContentTo (files / "expected.wav"));
            }
            continue;
        }

        // Within SoX's rounding to 16 bits: the chorus mixes two halves of the input.
        const auto written = readWithJuce (files / "out.wav");
        const auto expected = readWithJuce (files / "expected.wav");
        ASSERT_EQ (written.getNumChannels(), expected.getNumChannels());
        ASSERT_EQ (written.getNumSamples(), expected.getNumSamples());

        for (int ch = 0; ch < written.getNumChannels(); ++ch)
            for (int i = 0; i < written.getNumSamples(); ++i)
                ASSERT_NEAR (written.getSample (ch, i), expected.getSample (ch, i), 1.0f / 32768.0f) << ch << ", " << i;
    }
}

TEST_F (CommandLineFixture, Reads64BitFloatWavAsTheNearest32BitFloats)
{
    // Doubles that are floats exactly: the render is the float file's, bit for bit.
    const auto audio = noiseBuffer (2, 24000, 43);
    writeTestWav (files / "floats.wav", audio, 48000.0);

    juce::MemoryOutputStream doubles;
    const auto bytesPerFrame = 2 * (int) sizeof (double);
    doubles.write ("RIFF", 4);
    doubles.writeInt (36 + audio.getNumSamples() * bytesPerFrame);
    doubles.write ("WAVEfmt ", 8);
    doubles.writeInt (16);
    doubles.writeShort ((short) kr7audiofiles::wave::ieeeFloat);
    doubles.writeShort (2);
    doubles.writeInt (48000);
    doubles.writeInt (48000 * bytesPerFrame);
    doubles.writeShort ((short) bytesPerFrame);
    doubles.writeShort (64);
    doubles.write ("data", 4);
    doubles.writeInt (audio.getNumSamples() * bytesPerFrame);

    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            doubles.writeDouble ((double) audio.getSample (ch, i));

    ASSERT_TRUE ((files / "doubles.wav").replaceWithData (doubles.getData(), doubles.getDataSize()));

    const auto run = runHost ({ "render", path ("doubles.wav"), path ("from-doubles.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.output, "Wrote " + path ("from-doubles.wav") + ": 0.50 s, stereo, 48000 Hz, 32-bit float\n");
    ASSERT_EQ (runHost ({ "render", path ("floats.wav"), path ("from-floats.wav") }).exitCode, 0);
    EXPECT_TRUE ((files / "from-doubles.wav").hasIdenticalContentTo (files / "from-floats.wav"));

    // And the one SoX writes.
    runTool ({ "sox", "-n", "-b", "64", "-e", "floating-point", path ("sox.wav"), "synth", "1", "sine", "440" });
    const auto soxRun = runHost ({ "render", path ("sox.wav"), path ("from-sox.wav") });
    EXPECT_EQ (soxRun.exitCode, 0);
    EXPECT_EQ (soxRun.output, "Wrote " + path ("from-sox.wav") + ": 1.00 s, mono, 48000 Hz, 32-bit float\n");
}

//==============================================================================
namespace
{
/** Sets a 16-bit or 32-bit little-endian field of a WAV's "fmt " chunk, or a
    big-endian one of an AIFF's chunk, at its offset in the chunk's data.
*/
void patchHeader (const juce::File& file, const char* chunk, int offset, juce::uint32 value, int size)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto* begin = static_cast<const char*> (bytes.getData());
    const auto at = (int) (std::search (begin, begin + bytes.getSize(), chunk, chunk + 4) - begin);
    ASSERT_LT (at, (int) bytes.getSize());
    const auto bigEndian = juce::String (chunk) != "fmt ";

    for (int i = 0; i < size; ++i)
        bytes[(size_t) (at + 8 + offset + i)] = (char) (value >> (8 * (bigEndian ? size - 1 - i : i)));

    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

/** A file kr7-host does not read, and the reason it gives. */
struct RefusalCase
{
    const char* what;
    const char* name;
    void (*make) (const juce::File&);
    const char* message;
};

void writeWav16 (const juce::File& file)
{
    writeTestAudio (file, noiseBuffer (2, 4800, 47), 48000.0, 16);
}

/** A 16-bit WAV with a LIST chunk before its format whose entries' sizes go
    beyond it, the second sending libsndfile 16 bytes back to the first: it
    reads round them for ever.
*/
void writeWavWithAnOverlongListEntry (const juce::File& file)
{
    writeWav16 (file);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    juce::MemoryOutputStream list;
    list.write ("LIST", 4);
    list.writeInt (16);
    list.writeInt (-1); // an entry's name
    list.writeInt (-1); // and size, beyond the chunk
    list.writeInt (-1);
    list.writeInt (-16);
    bytes.insert (list.getData(), list.getDataSize(), 12);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

void withSox (const juce::File& file, const char* encoding)
{
    runTool ({ "sox", "-n", "-e", encoding, file.getFullPathName(), "synth", "0.1", "sine", "440" });
}

const RefusalCase refusalCases[] {
    { "a LIST entry beyond its chunk", "list.wav", writeWavWithAnOverlongListEntry, " is a WAV file whose header cannot be read" },
    // libsndfile names no encoding it does not read: their headers are refused whole.
    { "16-bit float WAV", "half.wav", [] (const juce::File& f) { writeWav16 (f); patchHeader (f, "fmt ", 0, kr7audiofiles::wave::ieeeFloat, 2); },
      " is a WAV file whose header cannot be read" },
    { "unknown format tag", "tag.wav", [] (const juce::File& f) { writeWav16 (f); patchHeader (f, "fmt ", 0, 0x1234, 2); },
      " is a WAV file whose header cannot be read" },
    { "AIFF of more channels than libsndfile takes", "wide.aiff",
      [] (const juce::File& f) {
          writeTestAudio (f, noiseBuffer (1, 4800, 47), 48000.0, 16);
          patchHeader (f, "COMM", 0, 3000, 2);
      },
      " is an AIFF file whose header cannot be read" },
    { "AIFF without its samples' chunk", "no-samples.aiff",
      [] (const juce::File& f) {
          writeTestAudio (f, noiseBuffer (1, 4800, 47), 48000.0, 16);
          patchHeader (f, "SSND", -8, 0x73736e64, 4); // "ssnd"
      },
      " is an AIFF file whose header cannot be read" },
    { "AIFF whose samples start before their chunk", "samples-before.aiff",
      [] (const juce::File& f) {
          writeTestAudio (f, noiseBuffer (1, 4800, 47), 48000.0, 16);
          patchHeader (f, "SSND", 0, (juce::uint32) -40, 4);
      },
      " is an AIFF file whose header cannot be read" },
    { "Ogg FLAC", "flac.ogg", [] (const juce::File& f) { writeWav16 (f.withFileExtension (".wav")); runTool ({ "flac", "--silent", "--ogg", "-o", f.getFullPathName(), f.withFileExtension (".wav").getFullPathName() }); f.withFileExtension (".wav").deleteFile(); },
      " is an Ogg file whose header cannot be read" },
    { "an ID3 tag, then no MP3", "tagged.mp3", [] (const juce::File& f) { f.replaceWithText (juce::String ("ID3\x03") + juce::String::repeatedString ("\x00", 6) + "not audio"); },
      " is an MP3 file whose header cannot be read" },
    { "WAV without its format", "no-format.wav", [] (const juce::File& f) { writeWav16 (f); patchHeader (f, "fmt ", -8, 0x20746d66u ^ 0x20202020u, 4); },
      " is a WAV file whose header cannot be read" },
    // Beyond a signed 32-bit rate, which is all libsndfile holds.
    { "the largest rate", "huge-rate.wav", [] (const juce::File& f) { writeWav16 (f); patchHeader (f, "fmt ", 4, 0xffffffff, 4); },
      " is a WAV file whose header cannot be read" },
    { "a rate of 1 Hz", "one-hertz.wav", [] (const juce::File& f) { writeWav16 (f); patchHeader (f, "fmt ", 4, 1, 4); },
      " declares a sample rate of 1 Hz; kr7-host renders at 8000 to 768000 Hz" },
    { "a FLAC above 768 kHz", "fast.flac", [] (const juce::File& f) { writeWav16 (f.withFileExtension (".wav")); patchHeader (f.withFileExtension (".wav"), "fmt ", 4, 1000000, 4); runTool ({ "flac", "--silent", "--lax", "-o", f.getFullPathName(), f.withFileExtension (".wav").getFullPathName() }); f.withFileExtension (".wav").deleteFile(); },
      " declares a sample rate of 1000000 Hz; kr7-host renders at 8000 to 768000 Hz" },
};

/** Files of encodings libsndfile decodes, which kr7-host once refused. */
const RefusalCase decodedEncodings[] {
    { "12-bit WAV", "twelve.wav", [] (const juce::File& f) { writeWav16 (f); patchHeader (f, "fmt ", 14, 12, 2); }, "" },
    { "12-bit AIFF", "twelve.aiff", [] (const juce::File& f) { writeTestAudio (f, noiseBuffer (1, 4800, 47), 48000.0, 16); patchHeader (f, "COMM", 6, 12, 2); }, "" },
    { "A-law WAV", "a-law.wav", [] (const juce::File& f) { withSox (f, "a-law"); }, "" },
    { "mu-law WAV", "mu-law.wav", [] (const juce::File& f) { withSox (f, "u-law"); }, "" },
    { "IMA ADPCM WAV", "ima.wav", [] (const juce::File& f) { withSox (f, "ima-adpcm"); }, "" },
    { "MS ADPCM WAV", "ms.wav", [] (const juce::File& f) { withSox (f, "ms-adpcm"); }, "" },
    { "GSM WAV", "gsm.wav", [] (const juce::File& f) { withSox (f, "gsm-full-rate"); }, "" },
};
} // namespace

TEST_F (CommandLineFixture, RendersTheEncodingsLibsndfileDecodes)
{
    for (const auto& test : decodedEncodings)
    {
        SCOPED_TRACE (test.what);
        const auto source = files / test.name;
        test.make (source);

        const auto run = runHost ({ "render", source.getFullPathName(), path ("out.wav") });

        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.startsWith ("Wrote " + path ("out.wav") + ": ")) << run.output;
    }
}

TEST_F (CommandLineFixture, AFileItDoesNotReadIsRefusedWithTheReasonBeforeAnyWork)
{
    for (const auto& test : refusalCases)
    {
        SCOPED_TRACE (test.what);
        const auto source = files / test.name;
        test.make (source);
        const auto before = filesIn (files.folder);

        const auto run = runHost ({ "render", source.getFullPathName(), path ("out.wav") });

        EXPECT_EQ (run.exitCode, 1);
        EXPECT_EQ (run.output, "kr7-host: " + source.getFullPathName() + test.message + "\n");
        EXPECT_EQ (filesIn (files.folder), before);
    }
}

TEST_F (CommandLineFixture, RendersAtTheLowestAndHighestRatesItAccepts)
{
    for (const auto rate : { 8000u, 768000u })
    {
        SCOPED_TRACE (rate);
        writeWav16 (files / "rate.wav");
        patchHeader (files / "rate.wav", "fmt ", 4, rate, 4);

        const auto run = runHost ({ "render", path ("rate.wav"), path ("out.wav") });

        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains (", stereo, " + juce::String (rate) + " Hz, 32-bit float")) << run.output;
    }
}
