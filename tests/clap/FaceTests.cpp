// The pedal's face as a CLAP host opens it: the built module loaded as a host
// loads it, its GUI created, scaled, embedded in an X window of the test's own
// and driven by the host's timers alone (FaceHost), under real mouse input
// (xdotool), checked as the host hears the parameters and as the window shows
// the face, against the VST3's face in kr7-host snapshot.

#include "AuditedXServer.h"
#include "ClapTestHelpers.h"
#include "FaceHost.h"
#include "FacePictures.h"
#include "PedalWindowDriver.h"
#include "ProcessEntries.h"
#include "RealtimeCounter.h"
#include "XvfbDisplay.h"
#include "shared/Parameters.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <dlfcn.h>
#include <thread>

using namespace kr7test;

namespace
{
juce::Image snapshot (const juce::StringArray& options)
{
    return kr7test::snapshot (KR7_HOST_EXECUTABLE, KR7_VST3_BUNDLE, options);
}

/** Whether the face's library is in the process (without loading it). */
bool faceLibraryIsLoaded()
{
    auto* handle = dlopen (KR7_CLAP_FACE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);

    if (handle != nullptr)
        dlclose (handle);

    return handle != nullptr;
}

OutputEvent begin (clap_id id)
{
    return { CLAP_EVENT_PARAM_GESTURE_BEGIN, id, 0.0 };
}

OutputEvent end (clap_id id)
{
    return { CLAP_EVENT_PARAM_GESTURE_END, id, 0.0 };
}

OutputEvent value (clap_id id, double v)
{
    return { CLAP_EVENT_PARAM_VALUE, id, v };
}

struct ClapFaceFixture : public ::testing::Test
{
    ClapModule module;
    std::unique_ptr<FaceHost> host;
    ::Display* session = nullptr;

    void SetUp() override
    {
        // Before anything else of Xlib, as GTK and Qt hosts do (see the LV2 UI's tests).
        XInitThreads();
        ASSERT_TRUE (ensureDisplay()) << "no X display and no Xvfb: is the xvfb package installed?";
        ignoreXErrors();
        ASSERT_NE (module.getFactory(), nullptr) << module.getError();

        // A connection for the whole test, as a desktop session keeps one:
        // Xvfb resets when its last client leaves, and a client that
        // connects during the reset may wait for its answer for ever.
        session = XOpenDisplay (nullptr);
        ASSERT_NE (session, nullptr);
    }

    void TearDown() override
    {
        host.reset();

        if (session != nullptr)
            XCloseDisplay (session);
    }

    void open (double scale = 1.0)
    {
        host = std::make_unique<FaceHost> (module);
        ASSERT_TRUE (host->open (scale)) << host->whyNotOpen();
        ASSERT_TRUE (host->waitUntilPainted());
    }

    bool lastIs (uint16_t type) const
    {
        const auto events = host->getInstance().outputEvents();
        return ! events.empty() && events.back().type == type;
    }
};
} // namespace

//==============================================================================
TEST (ClapFaceStart, NoThreadNoXConnectionAndNothingOfTheFaceBeforeGuiCreate)
{
    AuditedXServer server;
    ASSERT_TRUE (server.isReady());
    setenv ("DISPLAY", server.getEnvironmentEntry().fromFirstOccurrenceOf ("=", false, false).toRawUTF8(), 1);
    XInitThreads();
    ignoreXErrors();

    const auto threads = countThreads();
    ClapModule module;
    ASSERT_NE (module.getFactory(), nullptr) << module.getError();

    // A host's scan and a project's load: instances made, asked about their
    // face, played and saved, before any face is opened.
    FaceHost host (module);
    auto& instance = host.getInstance();
    ASSERT_TRUE (instance.isValid());
    ASSERT_NE (host.gui(), nullptr);
    EXPECT_TRUE (host.gui()->is_api_supported (instance.getPlugin(), CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (host.gui()->is_api_supported (instance.getPlugin(), CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE (host.gui()->is_api_supported (instance.getPlugin(), CLAP_WINDOW_API_WAYLAND, false));
    ASSERT_TRUE (instance.start (48000.0));
    EventList events (1);
    events.add ({ 10, ParamEvent::value, rateId, 0.9 });
    EXPECT_EQ (instance.process (512, events), CLAP_PROCESS_CONTINUE);
    instance.stop();

    EXPECT_EQ (countThreads(), threads);
    EXPECT_EQ (server.countConnections(), 0);
    EXPECT_FALSE (faceLibraryIsLoaded());

    // The face brings them: the library, JUCE's connection beside the host's own.
    ASSERT_TRUE (host.open()) << host.whyNotOpen();
    EXPECT_TRUE (faceLibraryIsLoaded());
    EXPECT_TRUE (host.waitUntilPainted());
    EXPECT_GE (server.countConnections(), 2);
}

TEST_F (ClapFaceFixture, EmbedsThe280By400FaceAtTheHostsScaleAsKr7HostSnapshotDrawsIt)
{
    for (const auto scale : { 1, 2 })
    {
        SCOPED_TRACE (scale);
        ASSERT_NO_FATAL_FAILURE (open (scale));
        EXPECT_EQ (host->getSize(), juce::Point<int> (280 * scale, 400 * scale));
        const auto face = host->queryFaceWindow();
        ASSERT_NE (face, 0u);
        EXPECT_EQ (host->queryParentOf (face), host->getParentWindow());

        const auto picture = host->grabFace();
        EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (280 * scale, 400 * scale));
        EXPECT_LT (differenceFrom (picture, snapshot ({ "--scale", juce::String (scale) })), 0.01);
        EXPECT_TRUE (host->getInstance().outputEvents().empty()); // opening tells the host nothing
        host.reset();
    }
}

TEST_F (ClapFaceFixture, TheHostsChangesShowOnTheFaceAndAreNotSentBack)
{
    ASSERT_NO_FATAL_FAILURE (open());
    auto& instance = host->getInstance();
    ASSERT_TRUE (instance.start (48000.0));

    // Automation while playing, then a flush while not.
    EventList events (2);
    events.add ({ 0, ParamEvent::value, rateId, 1.0 });
    events.add ({ 100, ParamEvent::value, bypassId, 1.0 });
    EXPECT_EQ (instance.process (512, events), CLAP_PROCESS_CONTINUE);
    const auto played = snapshot ({ "--bypass", "--rate", "1" });
    EXPECT_TRUE (host->pumpUntil ([&] { return differenceFrom (host->grabFace(), played) < 0.01; }));
    EXPECT_TRUE (near (host->grabFace().getPixelAt (ledCentre.x, ledCentre.y), darkLens));

    instance.stop();
    events.clear();
    events.add ({ 0, ParamEvent::value, depthId, 0.0 });
    instance.flush (events);
    const auto flushed = snapshot ({ "--bypass", "--rate", "1", "--depth", "0" });
    EXPECT_TRUE (host->pumpUntil ([&] { return differenceFrom (host->grabFace(), flushed) < 0.01; }));

    // A modulation moves the sound, not the knob.
    ASSERT_TRUE (instance.start (48000.0));
    events.clear();
    events.add ({ 0, ParamEvent::modulation, depthId, 0.5 });
    EXPECT_EQ (instance.process (512, events), CLAP_PROCESS_CONTINUE);
    ASSERT_TRUE (host->waitUntilPainted());
    EXPECT_LT (differenceFrom (host->grabFace(), flushed), 0.01);

    EXPECT_TRUE (instance.outputEvents().empty());
}

TEST_F (ClapFaceFixture, TheFootswitchAndAKnobSendTheirChangesInsideGesturesByFlushOrProcess)
{
    struct Row
    {
        const char* what;
        bool processing;
    };

    for (const auto& row : { Row { "flushed while not processing", false }, Row { "in the next process call", true } })
    {
        SCOPED_TRACE (row.what);
        ASSERT_NO_FATAL_FAILURE (open());
        auto& instance = host->getInstance();
        const auto face = host->queryFaceWindow();

        if (row.processing)
        {
            ASSERT_TRUE (instance.start (48000.0));
            host->answerFlushesBy (FaceHost::FlushBy::process);
        }

        // The footswitch: Bypass on, then off, each a gesture of its own, which the pedal takes at once.
        for (const auto expected : { 1.0, 0.0 })
        {
            SCOPED_TRACE (expected);
            instance.clearOutputEvents();
            const auto requests = host->countFlushRequests();
            ASSERT_TRUE (clickOnWindow (face, footswitchCentre));
            ASSERT_TRUE (host->pumpUntil ([&] { return lastIs (CLAP_EVENT_PARAM_GESTURE_END); }));
            EXPECT_EQ (instance.outputEvents(), (std::vector<OutputEvent> { begin (bypassId), value (bypassId, expected), end (bypassId) }));
            EXPECT_GT (host->countFlushRequests(), requests);
            EXPECT_EQ (instance.valueOf (bypassId), expected);
        }

        // Rate dragged up: one gesture around values each higher than the last, from the default.
        instance.clearOutputEvents();
        auto press = pointerOnWindow (face, rateCentre);
        press.addArray ({ "mousedown", "1" });
        ASSERT_TRUE (xdotool (press));
        ASSERT_TRUE (host->pumpUntil ([&] { return lastIs (CLAP_EVENT_PARAM_GESTURE_BEGIN); }));

        for (int k = 1; k <= 5; ++k)
        {
            SCOPED_TRACE (k);
            const auto before = instance.outputEvents().size();
            ASSERT_TRUE (xdotool (pointerOnWindow (face, rateCentre - juce::Point<int> (0, 10 * k))));
            ASSERT_TRUE (host->pumpUntil ([&] { return instance.outputEvents().size() > before; }));
        }

        ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
        ASSERT_TRUE (host->pumpUntil ([&] { return lastIs (CLAP_EVENT_PARAM_GESTURE_END); }));

        const auto events = instance.outputEvents();
        ASSERT_GE (events.size(), 7u);
        EXPECT_EQ (events.front(), begin (rateId));
        EXPECT_EQ (events.back(), end (rateId));
        auto last = (double) kr7shared::parameters::rate.defaultValue;

        for (size_t i = 1; i + 1 < events.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (events[i].type, CLAP_EVENT_PARAM_VALUE);
            EXPECT_EQ (events[i].paramId, rateId);
            EXPECT_GT (events[i].value, last);
            last = events[i].value;
        }

        EXPECT_EQ (instance.valueOf (rateId), last);
        host.reset();
    }
}

TEST_F (ClapFaceFixture, OpeningAndClosingManyTimesLeavesNoThreadsFilesTimersOrWindowsBehind)
{
    // The first opening loads what stays for the process's life (libraries, X's own).
    ASSERT_NO_FATAL_FAILURE (open());
    host.reset();
    const auto threads = countThreads();
    const auto files = countEntries ("/proc/self/fd");

    // One instance opened and closed again and again, as a player does, then fresh instances.
    host = std::make_unique<FaceHost> (module);

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);

        if (round == 10)
            host = std::make_unique<FaceHost> (module);

        ASSERT_TRUE (host->open()) << host->whyNotOpen();
        ASSERT_TRUE (host->waitUntilPainted());
        EXPECT_EQ (host->queryParentOf (host->queryFaceWindow()), host->getParentWindow());
        EXPECT_EQ (host->countTimers(), 1u);
        host->close();
        EXPECT_EQ (host->countTimers(), 0u);
        EXPECT_EQ (countThreads(), threads);
        EXPECT_EQ (countEntries ("/proc/self/fd"), files);
    }

    // Two at once share JUCE: closing the first leaves the second drawing.
    ASSERT_NO_FATAL_FAILURE (open());
    auto second = std::make_unique<FaceHost> (module);
    ASSERT_TRUE (second->open()) << second->whyNotOpen();
    ASSERT_TRUE (second->waitUntilPainted());
    host.reset();
    ASSERT_TRUE (second->getInstance().start (48000.0));
    EventList events (1);
    events.add ({ 0, ParamEvent::value, bypassId, 1.0 });
    EXPECT_EQ (second->getInstance().process (64, events), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE (second->pumpUntil ([&] { return near (second->grabFace().getPixelAt (ledCentre.x, ledCentre.y), darkLens); }));
}

TEST_F (ClapFaceFixture, ProcessAllocatesFreesAndLocksNothingWhileTheFaceIsOpenAndPlayedWith)
{
    ASSERT_NO_FATAL_FAILURE (open());
    auto& instance = host->getInstance();
    ASSERT_TRUE (instance.start (48000.0));
    host->answerFlushesBy (FaceHost::FlushBy::audioThread);
    const auto face = host->queryFaceWindow();

    // The audio thread plays on, counted, while the face is clicked and
    // painted; what the face changes reaches the host in its process calls.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, forbidden { 0 };
    const EventList none (0);

    std::thread audio ([&] {
        const RealtimeCounter counter;

        while (! stop)
        {
            instance.process (64, none);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        forbidden = counter.allocations() + counter.frees() + counter.mutexLocks();
    });

    for (const auto expected : { 1.0, 0.0, 1.0 })
    {
        SCOPED_TRACE (expected);
        const auto before = instance.outputEvents().size();
        ASSERT_TRUE (clickOnWindow (face, footswitchCentre));
        EXPECT_TRUE (host->pumpUntil ([&] { return instance.outputEvents().size() >= before + 3 && lastIs (CLAP_EVENT_PARAM_GESTURE_END); }));
    }

    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (forbidden.load(), 0);
    EXPECT_EQ (instance.outputEvents(), (std::vector<OutputEvent> { begin (bypassId), value (bypassId, 1.0), end (bypassId), begin (bypassId), value (bypassId, 0.0), end (bypassId), begin (bypassId), value (bypassId, 1.0), end (bypassId) }));
}
