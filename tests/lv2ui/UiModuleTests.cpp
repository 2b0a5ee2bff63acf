// The pedal's face as an LV2 host opens it: the built UI module loaded through
// its descriptor and embedded in an X window of the test's own (UiHost), driven
// through its idle interface alone and driven with real mouse input
// (xdotool), checked as the host hears the ports and as the window shows the
// face, against the VST3's face in kr7-host snapshot.

#include "FacePictures.h"
#include "PedalWindowDriver.h"
#include "PortTable.h"
#include "ProcessEntries.h"
#include "UiHost.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

using namespace kr7test;

namespace
{
constexpr uint32_t ratePort = 0, bypassPort = 2, enabledPort = 3;

juce::Image snapshot (const juce::StringArray& options)
{
    return kr7test::snapshot (KR7_HOST_EXECUTABLE, KR7_VST3_BUNDLE, options);
}

struct UiFixture : public ::testing::Test
{
    std::unique_ptr<UiHost> host;

    void SetUp() override
    {
        // Before anything else of Xlib, as GTK and Qt hosts do: JUCE's X code
        // takes the display lock, and calls XInitThreads itself too late to
        // count once a host has opened a display; the face then hears no mouse.
        XInitThreads();
        ASSERT_TRUE (ensureDisplay()) << "no X display and no Xvfb: is the xvfb package installed?";
        ignoreXErrors();
    }

    void open (float scale = 1.0f)
    {
        host = std::make_unique<UiHost> (scale);
        ASSERT_TRUE (host->isOpen()) << host->whyNotOpen();
        ASSERT_TRUE (host->waitUntilPainted());
    }

    bool lastIs (const char* what) const { return ! host->events.empty() && host->events.back().what == what; }

    std::vector<UiEvent> writesTo (uint32_t port) const
    {
        std::vector<UiEvent> writes;

        for (const auto& event : host->events)
            if (event.what == "write" && event.port == port)
                writes.push_back (event);

        return writes;
    }
};
} // namespace

//==============================================================================
TEST_F (UiFixture, EmbedsTheFace280By400InTheHostsWindowAsKr7HostSnapshotDrawsIt)
{
    ASSERT_NO_FATAL_FAILURE (open());
    EXPECT_EQ (host->queryParentOfFace(), host->getParentWindow());
    EXPECT_EQ (host->queryFaceBounds(), juce::Rectangle<int> (0, 0, 280, 400));
    EXPECT_EQ (host->getRequestedSize(), juce::Point<int> (280, 400));

    const auto face = host->grabFace();
    EXPECT_LT (differenceFrom (face, snapshot ({})), 0.01);
    EXPECT_TRUE (near (face.getPixelAt (ledCentre.x, ledCentre.y), litLens));
    EXPECT_TRUE (host->events.empty()); // opening writes nothing
}

TEST_F (UiFixture, KnobDragWritesRateInsideATouchGestureAndTheFootswitchWritesBypass)
{
    ASSERT_NO_FATAL_FAILURE (open());
    const auto face = host->getFaceWindow();

    auto press = pointerOnWindow (face, rateCentre);
    press.addArray ({ "mousedown", "1" });
    ASSERT_TRUE (xdotool (press));
    ASSERT_TRUE (host->idleUntil ([&] { return lastIs ("grab"); }));

    for (int k = 1; k <= 5; ++k)
    {
        SCOPED_TRACE (k);
        const auto before = writesTo (ratePort).size();
        ASSERT_TRUE (xdotool (pointerOnWindow (face, rateCentre - juce::Point<int> (0, 10 * k))));
        ASSERT_TRUE (host->idleUntil ([&] { return writesTo (ratePort).size() > before; }));
    }

    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
    ASSERT_TRUE (host->idleUntil ([&] { return lastIs ("release"); }));

    // One gesture around the writes, each higher than the last, from the default 0.35.
    const auto& events = host->events;
    EXPECT_EQ (events.front(), (UiEvent { "grab", ratePort, 0.0f }));
    EXPECT_EQ (events.back(), (UiEvent { "release", ratePort, 0.0f }));
    auto last = kr7lv2::controlPorts[ratePort].defaultValue;

    for (size_t i = 1; i + 1 < events.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (events[i].what, "write");
        EXPECT_EQ (events[i].port, ratePort);
        EXPECT_GT (events[i].value, last);
        last = events[i].value;
    }

    // The footswitch: Bypass on, then off, each a gesture of its own.
    for (const auto expected : { 1.0f, 0.0f })
    {
        SCOPED_TRACE (expected);
        host->events.clear();
        ASSERT_TRUE (clickOnWindow (face, footswitchCentre));
        ASSERT_TRUE (host->idleUntil ([&] { return lastIs ("release"); }));
        EXPECT_EQ (host->events, (std::vector<UiEvent> { { "grab", bypassPort, 0.0f }, { "write", bypassPort, expected }, { "release", bypassPort, 0.0f } }));
    }
}

TEST_F (UiFixture, ValuesTheHostSetsShowOnTheFaceAndAreNotWrittenBack)
{
    ASSERT_NO_FATAL_FAILURE (open());
    host->setPort (ratePort, 1.0f);
    host->setPort (bypassPort, 1.0f);

    const auto expected = snapshot ({ "--bypass", "--rate", "1" });
    EXPECT_TRUE (host->idleUntil ([&] { return differenceFrom (host->grabFace(), expected) < 0.01; }));
    EXPECT_TRUE (near (host->grabFace().getPixelAt (ledCentre.x, ledCentre.y), darkLens));

    // Out of range, NaN: taken at the range's end, ignored.
    host->setPort (ratePort, 7.0f);
    host->setPort (bypassPort, std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE (host->waitUntilPainted());
    EXPECT_LT (differenceFrom (host->grabFace(), expected), 0.01);

    EXPECT_TRUE (host->events.empty());
}

TEST_F (UiFixture, TheHostsBypassDarkensTheLedButTheFootswitchShowsAndTogglesBypassAlone)
{
    ASSERT_NO_FATAL_FAILURE (open());
    const auto active = snapshot ({}), bypassed = snapshot ({ "--bypass" });

    // The LED and its word; kr7-host's two faces tell them, and the footswitch, apart.
    const juce::Rectangle<int> status (120, 92, 100, 32);
    const auto differenceIn = [] (const juce::Rectangle<int>& area, const juce::Image& face, const juce::Image& reference) {
        return shareDiffering (face.getClippedImage (area), reference.getClippedImage (area), 2);
    };
    ASSERT_GT (differenceIn (status, active, bypassed), 0.1);
    ASSERT_GT (differenceIn (footswitchSquare, active, bypassed), 0.01);

    const auto shows = [&] (const juce::Image& statusAs, const juce::Image& footswitchAs) {
        return host->idleUntil ([&] {
            const auto face = host->grabFace();
            return differenceIn (status, face, statusAs) < 0.01 && differenceIn (footswitchSquare, face, footswitchAs) < 0.01;
        });
    };

    struct Row
    {
        float enabled, bypass;
        const juce::Image& statusAs;
        const juce::Image& footswitchAs;
    };

    const Row rows[] {
        { 0.0f, 0.0f, bypassed, active },
        { 0.0f, 1.0f, bypassed, bypassed },
        { 1.0f, 1.0f, bypassed, bypassed },
        { 1.0f, 0.0f, active, active },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String ("enabled ") + juce::String (row.enabled) + ", bypass " + juce::String (row.bypass));
        host->setPort (bypassPort, row.bypass);
        host->setPort (enabledPort, row.enabled);
        EXPECT_TRUE (shows (row.statusAs, row.footswitchAs));
    }

    EXPECT_TRUE (host->events.empty());

    // Bypassed by the host, a click toggles Bypass alone; the LED stays dark.
    host->setPort (enabledPort, 0.0f);
    ASSERT_TRUE (shows (bypassed, active));

    for (const auto expected : { 1.0f, 0.0f })
    {
        SCOPED_TRACE (expected);
        host->events.clear();
        ASSERT_TRUE (clickOnWindow (host->getFaceWindow(), footswitchCentre));
        ASSERT_TRUE (host->idleUntil ([&] { return lastIs ("release"); }));
        EXPECT_EQ (host->events, (std::vector<UiEvent> { { "grab", bypassPort, 0.0f }, { "write", bypassPort, expected }, { "release", bypassPort, 0.0f } }));
        EXPECT_TRUE (shows (bypassed, expected > 0.5f ? bypassed : active));
    }
}

TEST_F (UiFixture, AtTheHostsScaleFactorOf2DrawsTheFaceAt560By800)
{
    ASSERT_NO_FATAL_FAILURE (open());
    const auto atScale1 = host->grabFace();
    host.reset();

    ASSERT_NO_FATAL_FAILURE (open (2.0f));
    EXPECT_EQ (host->getRequestedSize(), juce::Point<int> (560, 800));
    expectFaceDrawnAtScale (host->grabFace(), atScale1, 2.0f);
}

TEST_F (UiFixture, OpeningAndClosingManyTimesLeavesNoThreadsFilesOrWindowsBehind)
{
    // The first opening loads what stays for the process's life (libraries, X's own).
    ASSERT_NO_FATAL_FAILURE (open());
    host.reset();
    const auto threads = countThreads();
    const auto files = countEntries ("/proc/self/fd");

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_NO_FATAL_FAILURE (open());
        EXPECT_EQ (host->queryParentOfFace(), host->getParentWindow());
        host.reset();
        EXPECT_EQ (countThreads(), threads);
        EXPECT_EQ (countEntries ("/proc/self/fd"), files);
    }

    // Two at once share JUCE: closing the first leaves the second drawing.
    ASSERT_NO_FATAL_FAILURE (open());
    auto second = std::make_unique<UiHost>();
    ASSERT_TRUE (second->isOpen());
    ASSERT_TRUE (second->waitUntilPainted());
    host.reset();
    second->setPort (bypassPort, 1.0f);
    EXPECT_TRUE (second->idleUntil ([&] { return near (second->grabFace().getPixelAt (ledCentre.x, ledCentre.y), darkLens); }));
}
