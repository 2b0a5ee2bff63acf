// What kr7-host writes, by what the output's name is (a file, a link, a device,
// a pipe, a folder), and what a signal in the middle of a render leaves. The
// file-size limit is in OutputFileTests, with the other refused writes.

#include "AuditedXServer.h"
#include "ChildProgram.h"
#include "HostedBundleTesting.h"

#include <csignal>
#include <utility>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kr7test;

namespace
{
/** What the test waits for, looked at until it holds or the patience runs out. */
bool eventually (const std::function<bool()>& condition)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) patienceMilliseconds;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::Thread::sleep (10);
    }

    return true;
}

/** The kind of file at a name, not following a link: 'l' link, 'f' regular file, 'c' character device, 'p' named pipe, '-' none. */
char kindAt (const juce::File& file)
{
    struct stat info;

    if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return '-';

    return S_ISLNK (info.st_mode) ? 'l' : S_ISREG (info.st_mode) ? 'f'
                                      : S_ISCHR (info.st_mode)   ? 'c'
                                      : S_ISFIFO (info.st_mode)  ? 'p'
                                                                 : '?';
}

juce::MemoryBlock contentsOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

/** The hidden files a render leaves beside its output while it writes. */
juce::StringArray hiddenFilesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*", juce::File::findFiles))
        names.add (entry.getFile().getFileName());

    return names;
}

/** A character device made in the test's folder as the system's /dev/null
    (1, 3) or /dev/full (1, 7) are; false where the test may not (not root, or
    a file system mounted without devices).
*/
bool makeCharacterDevice (const juce::File& file, unsigned int minor)
{
    if (::mknod (file.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, minor)) != 0)
        return false;

    // A device that a nodev mount makes unusable is no test of kr7-host.
    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY);

    if (descriptor < 0)
        return false;

    ::close (descriptor);
    return true;
}

struct OutputKindsFixture : public ::testing::Test
{
    void SetUp() override
    {
        writeTestWav (files / "in.wav", noiseBuffer (2, 24000, 5), 48000.0);

        // What each output holds when written to a plain new file, to compare with.
        ASSERT_EQ (render ({ path ("plain.wav"), "--save-state", path ("plain.state") }).exitCode, 0);
    }

    juce::String path (const juce::String& name) const { return (files / name).getFullPathName(); }

    /** kr7-host render in.wav with these arguments after it. */
    ProgramRun render (const juce::StringArray& arguments) const
    {
        juce::StringArray command { KR7_HOST_EXECUTABLE, "render", path ("in.wav"), "--rate", "0.6" };
        command.addArray (arguments);
        return runProgram (command);
    }

    const TemporaryFolder files;
};
} // namespace

//==============================================================================
TEST_F (OutputKindsFixture, ALinkStaysALinkAndTheFileItPointsToIsReplaced)
{
    const auto elsewhere = files / "elsewhere";
    ASSERT_TRUE (elsewhere.createDirectory());

    struct LinkCase
    {
        const char* what;
        const char* target; // relative to the link, as ln -s writes it
        bool targetExists;
    };

    const LinkCase cases[] {
        { "a link to a file", "elsewhere/take.wav", true },
        { "a link to a link to a file", "take-link.wav", true },
        { "a dangling link", "elsewhere/new.wav", false },
    };

    elsewhere.getChildFile ("take.wav").replaceWithText ("last week's render");
    elsewhere.getChildFile ("take.state").replaceWithText ("last week's state");
    ASSERT_EQ (::symlink ("elsewhere/take.wav", path ("take-link.wav").toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("elsewhere/take.state", path ("take-link.state").toRawUTF8()), 0);

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.what);
        const auto target = juce::String (test.target);
        const auto stateTarget = target.replace (".wav", ".state");
        const auto link = files / ("out-" + juce::String (&test - cases) + ".wav");
        const auto stateLink = link.withFileExtension (".state");
        ASSERT_EQ (::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        ASSERT_EQ (::symlink (stateTarget.toRawUTF8(), stateLink.getFullPathName().toRawUTF8()), 0);

        const auto run = render ({ link.getFullPathName(), "--save-state", stateLink.getFullPathName() });

        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (kindAt (link), 'l');
        EXPECT_EQ (kindAt (stateLink), 'l');
        EXPECT_EQ (contentsOf (link), contentsOf (files / "plain.wav"));
        EXPECT_EQ (contentsOf (stateLink), contentsOf (files / "plain.state"));
        EXPECT_TRUE (hiddenFilesIn (files.folder).isEmpty());
        EXPECT_TRUE (hiddenFilesIn (elsewhere).isEmpty());
    }

    EXPECT_EQ (kindAt (elsewhere.getChildFile ("new.wav")), 'f');
}

TEST_F (OutputKindsFixture, ANamedPipeIsWrittenStraightThroughToTheProgramReadingIt)
{
    for (const auto& [name, arguments] : { std::pair<const char*, const char*> { "audio.fifo", "out" }, { "state.fifo", "state" } })
    {
        SCOPED_TRACE (name);
        const auto fifo = files / name;
        const auto copy = files / (juce::String (name) + ".copy");
        ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);

        // The program at the other end, reading until kr7-host closes its end.
        ChildProgram reader ({ "sh", "-c", "exec cat \"$0\" > \"$1\"", fifo.getFullPathName(), copy.getFullPathName() });
        ASSERT_TRUE (reader.hasStarted());

        const auto isAudio = juce::String (arguments) == "out";
        const auto run = isAudio ? render ({ fifo.getFullPathName() }) : render ({ path ("also.wav"), "--save-state", fifo.getFullPathName() });

        EXPECT_EQ (run.exitCode, 0) << run.output;
        ASSERT_TRUE (reader.waitForExit (patienceMilliseconds));
        EXPECT_EQ (kindAt (fifo), 'p');
        EXPECT_EQ (contentsOf (copy), contentsOf (files / (isAudio ? "plain.wav" : "plain.state")));
        EXPECT_TRUE (hiddenFilesIn (files.folder).isEmpty());
    }
}

TEST_F (OutputKindsFixture, ACharacterDeviceIsWrittenStraightThroughAndNeverReplaced)
{
    if (! makeCharacterDevice (files / "null", 3) || ! makeCharacterDevice (files / "full", 7))
        GTEST_SKIP() << "no character devices in " << files.folder.getFullPathName() << " (mknod needs root and a folder mounted with devices)";

    struct DeviceCase
    {
        const char* what;
        juce::StringArray arguments;
        int exitCode;
        juce::String message;
    };

    const DeviceCase cases[] {
        { "audio into null", { path ("null") }, 0, "Wrote " + path ("null") + ": 0.50 s, stereo, 48000 Hz, 32-bit float\n" },
        { "FLAC into null", { path ("null"), "--type", "flac" }, 0, "Wrote " + path ("null") + ": 0.50 s, stereo, 48000 Hz, 24-bit FLAC\n" },
        { "a state into null", { path ("also.wav"), "--save-state", path ("null") }, 0, "Wrote " + path ("also.wav") + ": 0.50 s, stereo, 48000 Hz, 32-bit float\n" },
        { "audio into full", { path ("full") }, 1, "kr7-host: could not write " + path ("full") + ": no space left on device\n" },
        { "a state into full", { path ("also.wav"), "--save-state", path ("full") }, 1, "kr7-host: could not write " + path ("full") + ": no space left on device\n" },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.what);
        const auto run = render (test.arguments);

        EXPECT_EQ (run.exitCode, test.exitCode);
        EXPECT_EQ (run.output, test.message);
        EXPECT_EQ (kindAt (files / "null"), 'c');
        EXPECT_EQ (kindAt (files / "full"), 'c');
        EXPECT_TRUE (hiddenFilesIn (files.folder).isEmpty());
    }
}

TEST_F (OutputKindsFixture, AFolderASocketOrABlockDeviceIsRefusedBeforeAnyWork)
{
    const auto socketFile = files / "socket";
    const auto socketDescriptor = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    socketFile.getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path));
    ASSERT_EQ (::bind (socketDescriptor, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);

    std::vector<std::pair<juce::File, juce::String>> cases {
        { files / "folder", path ("folder") + " is a folder" },
        { socketFile, "cannot write " + socketFile.getFullPathName() + ": it is a socket" },
    };

    ASSERT_TRUE ((files / "folder").createDirectory());

    if (::mknod (path ("block").toRawUTF8(), S_IFBLK | 0600, makedev (7, 0)) == 0)
        cases.push_back ({ files / "block", "cannot write " + path ("block") + ": it is a block device" });
    else
        std::cout << "no block device made (mknod needs root): that case is left out\n";

    for (const auto& [destination, message] : cases)
    {
        SCOPED_TRACE (destination.getFileName());

        for (const auto& arguments : { juce::StringArray { destination.getFullPathName() },
                                       juce::StringArray { path ("also.wav"), "--save-state", destination.getFullPathName() } })
        {
            // A missing input shows that the refusal comes before the input is read.
            juce::StringArray command { KR7_HOST_EXECUTABLE, "render", path ("missing.wav") };
            command.addArray (arguments);
            const auto run = runProgram (command);

            EXPECT_EQ (run.exitCode, 1);
            EXPECT_EQ (run.output, "kr7-host: " + message + "\n");
        }
    }

    ::close (socketDescriptor);
}

//==============================================================================
namespace
{
/** kr7-host render reading its input from a named pipe that the test writes,
    so that the render is under way, and stays so, for as long as the test
    keeps the pipe open.
*/
struct RenderHeldOpen
{
    RenderHeldOpen (const juce::File& input, const juce::File& fifo, const juce::File& output, const juce::StringArray& environment = {})
        : previousPipeHandler (std::signal (SIGPIPE, SIG_IGN)) // a render that ends early must not end the test
        , program ({ "sh", "-c", "exec \"$0\" render - \"$1\" < \"$2\"", KR7_HOST_EXECUTABLE, output.getFullPathName(), fifo.getFullPathName() },
                   environment)
    {
        // Opened once the program has opened its end; the first half of the file
        // goes in, and the render waits for the rest.
        eventually ([&] {
            writeEnd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            return writeEnd >= 0;
        });

        input.loadFileAsData (bytes);

        if (writeEnd >= 0)
        {
            ::fcntl (writeEnd, F_SETFL, 0);
            [[maybe_unused]] const auto written = ::write (writeEnd, bytes.getData(), bytes.getSize() / 2);
        }
    }

    /** Sends the rest of the file and closes the pipe, so that the render can finish. */
    void finishInput()
    {
        const auto half = bytes.getSize() / 2;
        [[maybe_unused]] const auto written = ::write (writeEnd, static_cast<const char*> (bytes.getData()) + half, bytes.getSize() - half);
        ::close (std::exchange (writeEnd, -1));
    }

    ~RenderHeldOpen()
    {
        if (writeEnd >= 0)
            ::close (writeEnd);

        std::signal (SIGPIPE, previousPipeHandler);
    }

    const sighandler_t previousPipeHandler;
    ChildProgram program;
    juce::MemoryBlock bytes;
    int writeEnd = -1;
};
} // namespace

TEST_F (OutputKindsFixture, AStoppedRenderRemovesItsHiddenFileAndLeavesTheOutputAsItWas)
{
    const auto fifo = files / "in.fifo";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    (files / "out.wav").replaceWithText ("last week's render");
    const auto before = hiddenFilesIn (files.folder);

    for (const auto& [signal, name] : { std::pair<int, const char*> { SIGINT, "Ctrl-C" }, { SIGTERM, "SIGTERM" }, { SIGHUP, "SIGHUP" } })
    {
        SCOPED_TRACE (name);
        RenderHeldOpen render (files / "in.wav", fifo, files / "out.wav");
        ASSERT_GE (render.writeEnd, 0) << render.program.getErrors();

        // Caught while writing: its hidden file is there.
        ASSERT_TRUE (eventually ([&] { return hiddenFilesIn (files.folder).size() > before.size(); })) << render.program.getErrors();

        ASSERT_TRUE (render.program.sendSignal (signal));
        ASSERT_TRUE (render.program.waitForExit (patienceMilliseconds));

        EXPECT_EQ (render.program.getExitCode(), 128 + signal);
        EXPECT_EQ (render.program.getErrors(), "kr7-host: render stopped (" + juce::String (name) + "); nothing was written\n");
        EXPECT_EQ ((files / "out.wav").loadFileAsString(), "last week's render");
        EXPECT_EQ (hiddenFilesIn (files.folder), before);
    }
}

TEST_F (OutputKindsFixture, ARenderOutlivesADisplayThatGoesAwayWhileItWorks)
{
    // A render uses no display, whatever DISPLAY names: one that goes away in
    // the middle (a desktop session ending) is nothing to it.
    AuditedXServer display;
    ASSERT_TRUE (display.isReady()) << "no Xvfb: is the xvfb package installed?";

    const auto fifo = files / "in.fifo";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    (files / "out.wav").replaceWithText ("last week's render");
    const auto before = hiddenFilesIn (files.folder);

    RenderHeldOpen render (files / "in.wav", fifo, files / "out.wav", { display.getEnvironmentEntry() });
    ASSERT_GE (render.writeEnd, 0) << render.program.getErrors();
    ASSERT_TRUE (eventually ([&] { return hiddenFilesIn (files.folder).size() > before.size(); })) << render.program.getErrors();

    ASSERT_TRUE (display.kill());
    render.finishInput();
    ASSERT_TRUE (render.program.waitForExit (patienceMilliseconds));

    EXPECT_EQ (render.program.getExitCode(), 0) << render.program.getErrors();
    EXPECT_EQ (display.countConnections(), 0);
    EXPECT_EQ (hiddenFilesIn (files.folder), before);

    // Every frame, as the same render of the whole file at once writes them.
    ASSERT_EQ (runProgram ({ KR7_HOST_EXECUTABLE, "render", path ("in.wav"), path ("whole.wav") }).exitCode, 0);
    EXPECT_EQ (contentsOf (files / "out.wav"), contentsOf (files / "whole.wav"));
}
