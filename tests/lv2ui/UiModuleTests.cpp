// The pedal's face as an LV2 host opens it: the built UI module loaded through
// its descriptor and embedded in an X window of the test's own (UiHost), driven
// through its idle interface alone, checked as the host hears the ports and
// as the window shows the face, against the VST3's face in kr7-host snapshot.
// Real mouse input on the face is driven in jalv's window (JalvWindowTests).

#include "FacePictures.h"
#include "PedalPorts.h"
#include "PedalWindowDriver.h"
#include "UiHost.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <dirent.h>

using namespace kr7test;

namespace
{
constexpr uint32_t ratePort = 0, bypassPort = 2, enabledPort = 3;

juce::Image snapshot (const juce::StringArray& options)
{
    return kr7test::snapshot (KR7_HOST_EXECUTABLE, KR7_VST3_BUNDLE, options);
}

/** The share of the face's pixels that differ from kr7-host's picture by more than the window tests allow. */
double differenceFrom (const juce::Image& face, const juce::Image& reference)
{
    return face.getBounds() == reference.getBounds() ? shareDiffering (face, reference, 2) : 1.0;
}

/** How many entries a folder of /proc/self has: the process's open files or threads. */
int countEntries (const char* folder)
{
    int count = 0;

    if (auto* dir = opendir (folder))
    {
        while (readdir (dir) != nullptr)
            ++count;

        closedir (dir);
    }

    return count;
}

struct UiFixture : public ::testing::Test
{
    std::unique_ptr<UiHost> host;

    void SetUp() override
    {
        ASSERT_TRUE (ensureDisplay()) << "no X display and no Xvfb: is the xvfb package installed?";
        ignoreXErrors();
    }

    void open (float scale = 1.0f)
    {
        host = std::make_unique<UiHost> (scale);
        ASSERT_TRUE (host->isOpen());
        ASSERT_TRUE (host->waitUntilPainted());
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

TEST_F (UiFixture, ValuesTheHostSetsShowOnTheFaceAndAreNotWrittenBack)
{
    ASSERT_NO_FATAL_FAILURE (open());
    host->setPort (ratePort, 1.0f);
    host->setPort (bypassPort, 1.0f);
    host->setPort (enabledPort, 0.0f); // the host's bypass is not on the face, as in the VST3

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
    const auto threads = countEntries ("/proc/self/task");
    const auto files = countEntries ("/proc/self/fd");

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_NO_FATAL_FAILURE (open());
        EXPECT_NE (findWindowOfSize (host->getParentWindow(), { 280, 400 }), 0u);
        host.reset();
        EXPECT_EQ (countEntries ("/proc/self/task"), threads);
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
