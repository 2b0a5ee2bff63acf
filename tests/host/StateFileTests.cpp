// Saved-state files in each command: a file that is not the pedal's refused
// before any work, and the states both releases saved taken.

#include "CommandLineFixture.h"

#include <functional>

using namespace kr7test;

//==============================================================================
namespace
{
// The folder of saved states, a path the build passes in as KR7_STATE_FIXTURES. Both realState()
// and the test of the releases' states read from it.
const auto stateFixtures = juce::File (KR7_STATE_FIXTURES);

/** A real saved state, as --save-state wrote it. */
juce::MemoryBlock realState()
{
    juce::MemoryBlock bytes;
    // An EXPECT, since gtest's ASSERT macros cannot return from a function that has a result. If
    // the load fails, the test is marked failed and the caller goes on with an empty block.
    EXPECT_TRUE (stateFixtures.getChildFile ("debian12-bypassed.vststate").loadFileAsData (bytes));
    return bytes;
}

/** Text in the binary wrapper that JUCE's plug-ins save their settings in, as
    copyXmlToBinary frames it: "VC2!", the text's length, the text, a zero byte.
*/
juce::MemoryBlock inJuceWrapper (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    // Counts the text's UTF-8 bytes without the zero written after them. The <params> case below
    // has 47 bytes of text, so its block is 4 + 4 + 47 + 1 = 56 bytes.
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Copies the block's start, to cut a file short. The count must not exceed the block's size, as
// the copy cannot check it.
juce::MemoryBlock firstBytes (const juce::MemoryBlock& bytes, size_t count)
{
    return { bytes.getData(), count };
}

struct WrongStateCase
{
    const char* what;
    // Makes the file's content when the test runs, so that a case can read the fixture's files or
    // a real state. The folder is the test's own.
    std::function<juce::MemoryBlock (const juce::File& folder)> bytes;
    // What the host must print after "is not a KR-7 Rerazu state: ", compared word for word.
    const char* reason;
};

// The cases go from a file with nothing right in it to ones that are nearly right. The cuts of a
// real state at 100 and at 0xac (172) bytes must give the same reason, while a cut 5 bytes before
// the end leaves the settings whole and must give another. The 40 nested <A> elements are
// well-formed XML, yet they too must be refused as unreadable.
const WrongStateCase wrongStates[] {
    { "empty", [] (auto&) { return juce::MemoryBlock(); }, "it is empty" },
    { "random bytes",
      [] (auto&) {
          juce::MemoryBlock bytes (4096);
          // The fixed seed gives the same bytes on each run, so that a failure can be repeated.
          juce::Random (17).fillBitsRandomly (bytes.getData(), bytes.getSize());
          return bytes;
      },
      "it does not begin as the plug-in's saved settings do" },
    { "a WAV",
      [] (const juce::File& folder) {
          juce::MemoryBlock bytes;
          // The result needs no check: a failed load leaves the block empty, for which the host
          // gives another reason than the one expected here.
          folder.getChildFile ("in.wav").loadFileAsData (bytes);
          return bytes;
      },
      "it does not begin as the plug-in's saved settings do" },
    { "another plug-in's XML state file",
      [] (auto&) {
          // It holds a <PARAMS> element, but not in JUCE's binary wrapper, so its first bytes
          // already rule it out.
          const juce::String text ("<?xml version=\"1.0\"?>\n<PLUGINSTATE><PARAMS><PARAM id=\"rate\" value=\"0.9\"/></PARAMS></PLUGINSTATE>\n");
          return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
      },
      "it does not begin as the plug-in's saved settings do" },
    { "another JUCE plug-in's block", [] (auto&) { return inJuceWrapper ("<SYNTH><PARAM id=\"cutoff\" value=\"0.2\"/></SYNTH>"); },
      "its settings are <SYNTH>, not the pedal's <PARAMS>" },
    { "a root that differs in case only", [] (auto&) { return inJuceWrapper ("<params><PARAM id=\"rate\" value=\"0.9\"/></params>"); },
      "its settings are <params>, not the pedal's <PARAMS>" },
    { "a real state cut in its settings", [] (auto&) { return firstBytes (realState(), 100); },
      "it ends before the settings it announces" },
    { "a real state cut after its settings' text", [] (auto&) { return firstBytes (realState(), 0xac); },
      "it ends before the settings it announces" },
    { "a real state cut in the host's data after it", [] (auto&) { return firstBytes (realState(), realState().getSize() - 5); },
      "what follows its settings is cut short or damaged" },
    { "a real state with bytes after it",
      [] (auto&) {
          auto bytes = realState();
          // The count of 3 leaves out the literal's closing zero. The state before these bytes
          // stays whole.
          bytes.append ("xyz", 3);
          return bytes;
      },
      "what follows its settings is cut short or damaged" },
    { "broken XML in the wrapper",
      [] (auto&) { return inJuceWrapper ("<PARAMS><PARAM id=\"rate\" value=\"0.9\"></PARAMS>"); },
      "its settings are not readable XML" },
    { "nesting no state of ours has",
      [] (auto&) { return inJuceWrapper ("<PARAMS>" + juce::String::repeatedString ("<A>", 40) + juce::String::repeatedString ("</A>", 40) + "</PARAMS>"); },
      "its settings are not readable XML" },
};

/** Each command that takes --state, with the arguments it needs besides; {dir}/ stands for the test's folder. */
const std::vector<std::vector<const char*>> commandsTakingAState {
    { "render", "{dir}/in.wav", "{dir}/out.wav" },
    { "live", "--no-editor" },
    { "snapshot", "{dir}/face.png" },
};

// Puts the folder's path in place of {dir}: for a folder /tmp/t, "{dir}/out.wav" becomes
// "/tmp/t/out.wav". Words without {dir} stay as they are.
juce::StringArray withFolder (const std::vector<const char*>& words, const juce::File& folder)
{
    juce::StringArray arguments;

    for (const auto* word : words)
        arguments.add (juce::String (word).replace ("{dir}", folder.getFullPathName()));

    return arguments;
}
} // namespace

TEST_F (CommandLineFixture, EachCommandRefusesAStateFileThatIsNotThePedalsBeforeAnyWork)
{
    for (const auto& wrong : wrongStates)
    {
        SCOPED_TRACE (wrong.what);
        const auto state = files / "wrong.vststate";
        const auto bytes = wrong.bytes (files.folder);
        // JUCE's replaceWithData deletes the file when given no bytes, so the empty case goes
        // through replaceWithText, which leaves a file of length zero.
        ASSERT_TRUE (bytes.isEmpty() ? state.replaceWithText ({}) : state.replaceWithData (bytes.getData(), bytes.getSize()));
        // Listed once the state file is written, so that any difference later comes from the
        // command.
        const auto before = filesIn (files.folder);

        for (const auto& command : commandsTakingAState)
        {
            SCOPED_TRACE (command.front());

            // The name is made a juce::String so that its text is compared, not the pointer.
            if (! liveIsHere && juce::String (command.front()) == "live")
                continue;

            auto arguments = withFolder (command, files.folder);
            arguments.addArray ({ "--state", state.getFullPathName() });

            // One line, before the render's output, the JACK client or the window
            // (there is no JACK server here, nor an X server on the tests' display).
            const auto run = runHost (arguments);
            EXPECT_EQ (run.exitCode, 1);
            // The whole output must match, so a further line of any kind fails the test too.
            EXPECT_EQ (run.output, "kr7-host: " + state.getFullPathName() + " is not a KR-7 Rerazu state: " + wrong.reason + "\n");
            EXPECT_EQ (filesIn (files.folder), before);
        }
    }
}

// Renders each fixture and compares the audio with what its name promises, then runs every command
// on it to see that none complains of the state.
TEST_F (CommandLineFixture, SavedStatesFromBothReleasesAreTakenByEachCommand)
{
    for (const auto& fixture : stateFixtures.findChildFiles (juce::File::findFiles, false, "*.vststate"))
    {
        SCOPED_TRACE (fixture.getFileName());

        // Render loads it: bypassed, the pedal passes its input through untouched.
        const auto rendered = runHost ({ "render", path ("in.wav"), path ("out.wav"), "--state", fixture.getFullPathName() });
        ASSERT_EQ (rendered.exitCode, 0) << rendered.output;
        // The same render without a state, to compare with fixtures that were saved at the default
        // settings.
        const auto defaults = runHost ({ "render", path ("in.wav"), path ("defaults.wav") });
        ASSERT_EQ (defaults.exitCode, 0) << defaults.output;

        kr7audiofiles::AudioFileContents written;
        ASSERT_TRUE (kr7audiofiles::readAudioFile (files / "out.wav", written).wasOk());

        // The file's name decides what is expected: "bypassed" in it means output equal to the
        // input, and any other fixture must give the same file, byte for byte, as the defaults.
        if (fixture.getFileName().contains ("bypassed"))
            EXPECT_TRUE (sameAudio (written.samples, input));
        else
            EXPECT_TRUE ((files / "out.wav").hasIdenticalContentTo (files / "defaults.wav"));

        // Live and snapshot get past it to what they lack here: a JACK server, an X server.
        for (const auto& command : commandsTakingAState)
        {
            SCOPED_TRACE (command.front());
            const juce::String name (command.front());

            // Snapshot runs only where a missing display makes it give up, and live only where it
            // is there.
            if ((! liveIsHere && name == "live") || (! snapshotRefusesAMissingDisplay && name == "snapshot"))
                continue;

            auto arguments = withFolder (command, files.folder);
            arguments.addArray ({ "--state", fixture.getFullPathName() });
            const auto run = runHost (arguments);
            // The exit code is not checked, as live and snapshot are expected to fail for want of
            // their servers. Only a complaint about the state counts.
            EXPECT_FALSE (run.output.contains ("state")) << run.output;
        }
    }
}
