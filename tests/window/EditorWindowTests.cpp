// The editor in a real window on an X display, opened through the plug-in's
// VST3 view by kr7-host's hosting code and driven with real mouse input
// (xdotool), checked as the host sees the parameters and as the window shows
// the face, at scale 1 and at the scales a host on a high-resolution desktop
// asks for.

#include "FacePictures.h"
#include "PedalWindowDriver.h"
#include "XvfbDisplay.h"
#include "hosting/EditorWindow.h"
#include "hosting/HostedPlugin.h"

#include <gtest/gtest.h>

using namespace kr7test;

namespace
{
/** kr7-host snapshot of the built bundle with these options. */
juce::Image snapshot (const juce::StringArray& options)
{
    return kr7test::snapshot (KR7_HOST_EXECUTABLE, KR7_VST3_BUNDLE, options);
}

/** What the host hears of its parameters, in order: gestures and changes. */
struct HostEvents : public juce::AudioProcessorListener
{
    struct Event
    {
        juce::String what, parameter; // what: "begin", "change" or "end"
        float value;
    };

    std::vector<Event> events;

    void add (juce::AudioProcessor* processor, const char* what, int index, float value)
    {
        events.push_back ({ what, processor->getParameters()[index]->getName (100), value });
    }

    void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float value) override { add (p, "change", index, value); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int index) override { add (p, "begin", index, 0.0f); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* p, int index) override { add (p, "end", index, 0.0f); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    bool lastIs (const char* what) const { return ! events.empty() && events.back().what == what; }
};

//==============================================================================
struct HostedEditorFixture : public ::testing::Test
{
    std::unique_ptr<kr7hosting::HostedPlugin> plugin;
    std::unique_ptr<kr7hosting::EditorWindow> window;
    HostEvents host;

    void SetUp() override
    {
        ASSERT_TRUE (kr7test::ensureDisplay()) << "no X display and no Xvfb: is the xvfb package installed?";

        const auto loaded = kr7hosting::HostedPlugin::load (juce::File (KR7_VST3_BUNDLE), plugin);
        ASSERT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();
        plugin->getInstance().addListener (&host);
    }

    void TearDown() override
    {
        window.reset(); // the editor goes before the plug-in

        if (plugin != nullptr)
            plugin->getInstance().removeListener (&host);

        plugin.reset();
    }

    void openWindow (float scale = 1.0f)
    {
        window.reset();
        const auto opened = kr7hosting::EditorWindow::open (*plugin, window, scale);
        ASSERT_TRUE (opened.wasOk()) << opened.getErrorMessage();
        ASSERT_TRUE (window->waitUntilPainted (kr7test::patienceMilliseconds));
    }

    float hostValue (const char* name) const { return plugin->findParameter (name)->getValue(); }

    juce::StringArray onWindow (juce::Point<int> where) const { return pointerOnWindow (window->getXWindow(), where); }

    bool click (juce::Point<int> where) const { return clickOnWindow (window->getXWindow(), where); }

    /** Presses at from, moves up in five steps of step pixels and lets go; each
        step waits for the host to hear of the last one.
    */
    void dragUp (juce::Point<int> from, int step)
    {
        auto press = onWindow (from);
        press.addArray ({ "mousedown", "1" });
        ASSERT_TRUE (xdotool (press));
        ASSERT_TRUE (waitUntil ([&] { return host.lastIs ("begin"); }));

        for (int k = 1; k <= 5; ++k)
        {
            SCOPED_TRACE (k);
            const auto before = hostValue ("Rate");
            ASSERT_TRUE (xdotool (onWindow (from - juce::Point<int> (0, step * k))));
            ASSERT_TRUE (waitUntil ([&] { return hostValue ("Rate") > before; })) << hostValue ("Rate");
        }

        ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
        ASSERT_TRUE (waitUntil ([&] { return host.lastIs ("end"); }));
    }

    bool ledShows (juce::Colour lens, float scale = 1.0f)
    {
        const auto led = (ledCentre.toFloat() * scale).roundToInt();
        return near (window->grabEditor().getPixelAt (led.x, led.y), lens);
    }

    bool waitUntil (const std::function<bool()>& condition) { return kr7hosting::runMessageLoopUntil (condition, kr7test::patienceMilliseconds); }
};
} // namespace

//==============================================================================
TEST_F (HostedEditorFixture, WindowIsTheEditorAt280By400)
{
    openWindow();
    EXPECT_EQ (window->getEditorArea().getWidth(), 280);
    EXPECT_EQ (window->getEditorArea().getHeight(), 400);
    EXPECT_FALSE (window->isResizable());

    const auto picture = window->grabEditor();
    EXPECT_EQ (picture.getPixelAt (1, 1), juce::Colour (0xff101013));
    EXPECT_TRUE (near (picture.getPixelAt (ledCentre.x, ledCentre.y), litLens));
}

TEST_F (HostedEditorFixture, ClickOnTheFootswitchBypassesAsTheHostSeesAndDarkensTheLed)
{
    openWindow();
    ASSERT_EQ (hostValue ("Bypass"), 0.0f);
    ASSERT_TRUE (ledShows (litLens));

    ASSERT_TRUE (click (footswitchCentre));

    EXPECT_TRUE (waitUntil ([this] { return hostValue ("Bypass") > 0.5f; }));
    EXPECT_TRUE (waitUntil ([this] { return ledShows (darkLens); }));

    // And back on
    ASSERT_TRUE (click (footswitchCentre));
    EXPECT_TRUE (waitUntil ([this] { return hostValue ("Bypass") < 0.5f; }));
    EXPECT_TRUE (waitUntil ([this] { return ledShows (litLens); }));
}

TEST_F (HostedEditorFixture, DragUpOnTheRateKnobRaisesRateAsTheHostSees)
{
    openWindow();
    const auto rateBefore = hostValue ("Rate");
    const auto depthBefore = hostValue ("Depth");

    ASSERT_NO_FATAL_FAILURE (dragUp (rateCentre, 10));

    // One gesture on Rate around its rising changes, and nothing else.
    ASSERT_GE (host.events.size(), 7u);
    EXPECT_EQ (host.events.front().what, "begin");
    EXPECT_EQ (host.events.back().what, "end");
    auto lastValue = rateBefore;

    for (size_t i = 0; i < host.events.size(); ++i)
    {
        const auto& event = host.events[i];
        EXPECT_EQ (event.parameter, "Rate") << "event " << i;

        if (i == 0 || i + 1 == host.events.size())
            continue;

        EXPECT_EQ (event.what, "change") << "event " << i;
        EXPECT_GT (event.value, lastValue) << "event " << i;
        lastValue = event.value;
    }

    EXPECT_GT (hostValue ("Rate"), rateBefore + 0.05f);
    EXPECT_EQ (hostValue ("Depth"), depthBefore);
    EXPECT_EQ (hostValue ("Bypass"), 0.0f);
}

TEST_F (HostedEditorFixture, FaceShowsWhatTheHostSetBeforeOpening)
{
    plugin->findParameter ("Rate")->setValueNotifyingHost (0.0f);
    plugin->findParameter ("Depth")->setValueNotifyingHost (1.0f);
    plugin->findParameter ("Bypass")->setValueNotifyingHost (1.0f);
    openWindow();

    const auto showsTheSettings = [] (const juce::Image& picture) {
        return near (picture.getPixelAt (ledCentre.x, ledCentre.y), darkLens) && pointsAt (picture, rateCentre, 1.2f * pi)
               && pointsAt (picture, depthCentre, 2.8f * pi);
    };

    EXPECT_TRUE (waitUntil ([&] { return showsTheSettings (window->grabEditor()); }));
}

//==============================================================================
/** The editor at the scale of a high-resolution desktop: the host asks the view
    for it, and the window is that much larger.
*/
struct ScaledEditorFixture : public HostedEditorFixture,
                             public ::testing::WithParamInterface<float>
{
    float scale() const { return GetParam(); }

    juce::Point<int> scaled (juce::Point<int> p) const { return (p.toFloat() * scale()).roundToInt(); }
};

INSTANTIATE_TEST_SUITE_P (HighResolution, ScaledEditorFixture, ::testing::Values (1.5f, 2.0f), [] (const auto& scale) {
    return "Scale" + juce::String (scale.param).replaceCharacter ('.', '_').toStdString();
});

TEST_P (ScaledEditorFixture, WindowIsTheFaceDrawnAtFullResolution)
{
    openWindow();
    const auto atScale1 = window->grabEditor();

    openWindow (scale());
    EXPECT_EQ (window->getEditorArea().getWidth(), juce::roundToInt (280 * scale()));
    EXPECT_EQ (window->getEditorArea().getHeight(), juce::roundToInt (400 * scale()));
    expectFaceDrawnAtScale (window->grabEditor(), atScale1, scale());
}

TEST_P (ScaledEditorFixture, FootswitchTakesPressesInItsScaledSquareOnlyAndKnobsStillTurn)
{
    openWindow (scale());
    const auto square = (footswitchSquare.toFloat() * scale()).toNearestInt();
    const auto middle = square.getCentreY();

    // Two window pixels outside each side of the square
    for (const auto outside : { juce::Point<int> (square.getX() - 2, middle), juce::Point<int> (square.getRight() + 1, middle),
                                juce::Point<int> (square.getCentreX(), square.getY() - 2),
                                juce::Point<int> (square.getCentreX(), square.getBottom() + 1) })
        ASSERT_TRUE (click (outside)) << outside.toString();

    // The window handles its input in order: once the drag has turned the knob,
    // the clicks before it have been handled too.
    const auto rateBefore = hostValue ("Rate");
    ASSERT_NO_FATAL_FAILURE (dragUp (scaled (rateCentre), juce::roundToInt (10 * scale())));

    EXPECT_GT (hostValue ("Rate"), rateBefore + 0.05f);
    EXPECT_EQ (hostValue ("Bypass"), 0.0f);

    ASSERT_TRUE (click (scaled (footswitchCentre)));
    EXPECT_TRUE (waitUntil ([this] { return hostValue ("Bypass") > 0.5f; }));
    EXPECT_TRUE (waitUntil ([this] { return ledShows (darkLens, scale()); }));
}

//==============================================================================
TEST (Snapshot, WritesTheEditorAsTheWindowShowsIt)
{
    ASSERT_TRUE (kr7test::ensureDisplay());
    const auto activePicture = snapshot ({ "--rate", "0.5" });
    const auto bypassedPicture = snapshot ({ "--bypass", "--rate", "1" });

    ASSERT_EQ (activePicture.getBounds(), juce::Rectangle<int> (0, 0, 280, 400));
    ASSERT_EQ (bypassedPicture.getBounds(), juce::Rectangle<int> (0, 0, 280, 400));

    EXPECT_TRUE (near (activePicture.getPixelAt (ledCentre.x, ledCentre.y), litLens));
    EXPECT_TRUE (near (bypassedPicture.getPixelAt (ledCentre.x, ledCentre.y), darkLens));
    EXPECT_TRUE (pointsAt (activePicture, rateCentre, 2.0f * pi));
    EXPECT_TRUE (pointsAt (bypassedPicture, rateCentre, 2.8f * pi));
    EXPECT_TRUE (pointsAt (activePicture, depthCentre, 2.0f * pi)); // the default 0.5
}

TEST (Snapshot, ShowsTheSettingsOfASavedStateUnderThoseTheCommandLineGives)
{
    ASSERT_TRUE (kr7test::ensureDisplay());

    // Bypassed, Rate 0.8, Depth 0.25, as saved on either release
    const auto state = juce::File (KR7_STATE_FIXTURES).getChildFile ("debian13-bypassed.vststate").getFullPathName();
    const auto saved = snapshot ({ "--state", state });
    const auto changed = snapshot ({ "--state", state, "--rate", "0.5" });

    EXPECT_TRUE (near (saved.getPixelAt (ledCentre.x, ledCentre.y), darkLens));
    EXPECT_TRUE (pointsAt (saved, rateCentre, 2.48f * pi));
    EXPECT_TRUE (pointsAt (saved, depthCentre, 1.6f * pi));

    EXPECT_TRUE (near (changed.getPixelAt (ledCentre.x, ledCentre.y), darkLens));
    EXPECT_TRUE (pointsAt (changed, rateCentre, 2.0f * pi));
    EXPECT_TRUE (pointsAt (changed, depthCentre, 1.6f * pi));
}

TEST (Snapshot, AtScale2WritesTheFaceDrawnAt560By800)
{
    ASSERT_TRUE (kr7test::ensureDisplay());
    expectFaceDrawnAtScale (snapshot ({ "--scale", "2" }), snapshot ({}), 2.0f);
}

namespace
{
/** Runs a command and gives its exit code and what it printed, standard error included. */
std::pair<int, juce::String> runCommand (const juce::StringArray& command)
{
    juce::ChildProcess process;
    EXPECT_TRUE (process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto output = process.readAllProcessOutput();
    EXPECT_TRUE (process.waitForProcessToFinish (kr7test::patienceMilliseconds));
    return { (int) process.getExitCode(), output };
}
} // namespace

TEST (Snapshot, TakesAPngNameInAnyCase)
{
    ASSERT_TRUE (kr7test::ensureDisplay());
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());

    for (const auto* name : { "face.PNG", "face.Png" })
    {
        SCOPED_TRACE (name);
        const auto file = folder.getFile().getChildFile (name);
        const auto [exitCode, output] = runCommand ({ KR7_HOST_EXECUTABLE, "snapshot", file.getFullPathName(), "--plugin", KR7_VST3_BUNDLE });

        EXPECT_EQ (exitCode, 0) << output;
        EXPECT_EQ (juce::ImageFileFormat::loadFrom (file).getBounds(), juce::Rectangle<int> (0, 0, 280, 400));
    }

    folder.getFile().deleteRecursively();
}

TEST (Snapshot, OnADisplayTooSmallForTheWindowNamesBothSizesAtOnce)
{
    // A display of its own, smaller than the window at scale 3. Xvfb that resets
    // once its last client leaves signals xvfb-run again, which can cut short
    // xvfb-run's own clean-up and fail it; the display is used once.
    const juce::TemporaryFile picture (".png");
    const auto [exitCode, output] = runCommand ({ "xvfb-run", "--auto-servernum", "--server-args=-screen 0 800x600x24 -nolisten tcp -noreset", KR7_HOST_EXECUTABLE,
                                                  "snapshot", picture.getFile().getFullPathName(), "--scale", "3", "--plugin", KR7_VST3_BUNDLE });

    EXPECT_EQ (exitCode, 1);
    EXPECT_EQ (output, "kr7-host: the editor's window at scale 3 is 840 by 1200 pixels, larger than the display's 800 by 600; give a smaller --scale\n");
    EXPECT_FALSE (picture.getFile().exists());
}
