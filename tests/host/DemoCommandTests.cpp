// kr7-host demo: the files it writes, and what a stopped demo says it left.

#include "CommandLineFixture.h"

#include <csignal>

using namespace kr7test;

//==============================================================================
TEST_F (CommandLineFixture, DemoWritesTheDryAndTwoChorusedFiles)
{
    const auto run = runHost ({ "demo", path ("demo") });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    for (const auto* name : { "kr7-demo-dry.wav", "kr7-demo-chorus.wav", "kr7-demo-deep-fast.wav" })
    {
        SCOPED_TRACE (name);
        const auto file = (files / "demo").getChildFile (name);
        EXPECT_TRUE (run.output.contains (file.getFullPathName())) << run.output;

        kr7audiofiles::AudioFileContents contents;
        ASSERT_TRUE (kr7audiofiles::readAudioFile (file, contents).wasOk());
        EXPECT_EQ (contents.sampleRate, 48000.0);
        EXPECT_EQ (contents.samples.getNumChannels(), 2);
        EXPECT_GT (contents.samples.getNumSamples(), 48000 * 3);
    }

    EXPECT_FALSE ((files / "demo/kr7-demo-chorus.wav").hasIdenticalContentTo (files / "demo/kr7-demo-dry.wav"));
    EXPECT_FALSE ((files / "demo/kr7-demo-deep-fast.wav").hasIdenticalContentTo (files / "demo/kr7-demo-chorus.wav"));
}

TEST_F (CommandLineFixture, AStoppedDemoSaysTrulyWhetherItLeftAFileUnwritten)
{
    const juce::StringArray demoFiles { "kr7-demo-chorus.wav", "kr7-demo-deep-fast.wav", "kr7-demo-dry.wav" };

    auto numStopped = 0;

    // Stopped once each line is out: before any file (its signals are held back
    // by then), after the first, and after the last, as it finishes.
    for (const auto* line : { "through ", "kr7-demo-dry.wav", "kr7-demo-deep-fast.wav" })
    {
        SCOPED_TRACE (line);
        const auto folder = files / ("stopped-" + juce::String (++numStopped)); // named for no line it waits for
        ChildProgram demo ({ KR7_HOST_EXECUTABLE, "demo", folder.getFullPathName() });
        ASSERT_TRUE (demo.waitForOutput (line, patienceMilliseconds)) << demo.getOutput() << demo.getErrors();

        // Sent even when it may have ended already: where the signal lands is
        // not the test's to choose, only that what it says then is true.
        const auto signalled = demo.sendSignal (SIGINT);
        ASSERT_TRUE (demo.waitForExit (patienceMilliseconds));

        // Each file there is whole, and none is hidden.
        const auto written = filesIn (folder);

        for (const auto& name : written)
        {
            SCOPED_TRACE (name);
            EXPECT_TRUE (demoFiles.contains (name));
            kr7audiofiles::AudioFileContents contents;
            EXPECT_TRUE (kr7audiofiles::readAudioFile (folder.getChildFile (name), contents).wasOk());
        }

        const juce::String stopped ("kr7-host: demo stopped (Ctrl-C)");

        const auto said = written.isEmpty()                   ? stopped + "; nothing was written\n"
                          : written.size() < demoFiles.size() ? stopped + "; nothing more was written\n"
                          : demo.getErrors().isNotEmpty()     ? stopped + " as it finished; every file was written\n"
                                                              : juce::String(); // ended before the signal could say anything
        EXPECT_EQ (demo.getErrors(), said);

        // Ended by the signal, unless it had ended before the signal came.
        EXPECT_TRUE (demo.getExitCode() == 128 + SIGINT || (written == demoFiles && demo.getErrors().isEmpty() && demo.getExitCode() == 0))
            << demo.getExitCode() << " " << signalled;
    }
}
