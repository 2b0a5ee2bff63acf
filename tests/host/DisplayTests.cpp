// kr7-host and the X display: only the commands that show a window reach one,
// and a display that goes away under a command that does leaves no hidden
// file and ends it with one line.

#include "AuditedXServer.h"
#include "HostedBundleTesting.h"

#include <csignal>

using namespace kr7test;

namespace
{
struct DisplayFixture : public ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (display.isReady()) << "no Xvfb: is the xvfb package installed?";
        writeTestWav (files / "in.wav", noiseBuffer (2, 24000, 5), 48000.0);
    }

    juce::String path (const juce::String& name) const { return (files / name).getFullPathName(); }

    /** kr7-host with these arguments ({dir}/ for the test's folder) on the test's display. */
    std::unique_ptr<ChildProgram> startHost (const std::vector<const char*>& arguments) const
    {
        juce::StringArray command { KR7_HOST_EXECUTABLE };

        for (const auto* argument : arguments)
            command.add (juce::String (argument).replace ("{dir}", files.folder.getFullPathName()));

        return std::make_unique<ChildProgram> (command, juce::StringArray { display.getEnvironmentEntry() });
    }

    AuditedXServer display;
    const TemporaryFolder files;
};
} // namespace

//==============================================================================
TEST_F (DisplayFixture, OnlyTheCommandsThatShowAWindowConnectToTheDisplay)
{
    struct Case
    {
        std::vector<const char*> arguments;
        bool showsAWindow;
    };

    const Case cases[] {
        { { "info" }, false },
        { { "--version" }, false },
        { { "--help" }, false },
        { { "demo", "{dir}/demo" }, false },
        { { "render", "{dir}/in.wav", "{dir}/out.wav" }, false },
        { { "render", "{dir}/in.wav", "{dir}/out.flac", "--save-state", "{dir}/out.state" }, false },
        // What shows that the count counts: the editor's window.
        { { "snapshot", "{dir}/face.png" }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.front());
        const auto before = display.countConnections();
        const auto host = startHost (c.arguments);

        ASSERT_TRUE (host->waitForExit (patienceMilliseconds));
        EXPECT_EQ (host->getExitCode(), 0) << host->getErrors();

        if (c.showsAWindow)
            EXPECT_GT (display.countConnections(), before);
        else
            EXPECT_EQ (display.countConnections(), before);
    }
}

TEST_F (DisplayFixture, ASnapshotWhoseDisplayGoesAwaySaysSoAndLeavesNothing)
{
    (files / "face.png").replaceWithText ("last week's picture");
    const auto before = filesIn (files.folder);
    const auto snapshot = startHost ({ "snapshot", "{dir}/face.png" });

    // Gone while kr7-host waits for the window's picture to settle: its JUCE
    // connects, then the plug-in's (as it is scanned, and again as it is
    // made), then each look at the window's pixels on a connection of its own.
    constexpr int firstLookAtThePixels = 4;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) patienceMilliseconds;

    while (display.countConnections() < firstLookAtThePixels && snapshot->isRunning() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);

    ASSERT_TRUE (display.kill());
    ASSERT_TRUE (snapshot->waitForExit (patienceMilliseconds));

    // Either it had its picture before the display went, or it says it has none.
    std::cout << "[ ended    ] the snapshot " << (snapshot->getExitCode() == 0 ? "had its picture before" : "had none when")
              << " the display went away" << std::endl;

    if (snapshot->getExitCode() == 0)
    {
        EXPECT_TRUE (snapshot->getOutput().startsWith ("Wrote ")) << snapshot->getOutput();
        EXPECT_TRUE (juce::PNGImageFormat().loadFrom (files / "face.png").isValid());
    }
    else
    {
        EXPECT_EQ (snapshot->getExitCode(), 1);
        EXPECT_EQ (snapshot->getErrors(), "kr7-host: snapshot ended: the X display went away; nothing was written\n");
        EXPECT_EQ ((files / "face.png").loadFileAsString(), "last week's picture");
    }

    EXPECT_EQ (filesIn (files.folder), before);
}
