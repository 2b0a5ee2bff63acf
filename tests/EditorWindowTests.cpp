// The editor in a real window on an X display, opened through the plug-in's
// VST3 view by kr7-host's hosting code and driven with real mouse input
// (xdotool), checked as the host sees the parameters and as the window shows
// the face, at scale 1 and at the scales a host on a high-resolution desktop
// asks for.

#include "EditorTestHelpers.h"
#include "XvfbDisplay.h"
#include "hosting/EditorWindow.h"
#include "hosting/HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kr7host;

namespace
{
const juce::Colour litLens (0xffff5147), darkLens (0xff57120e), cream (0xfff3e2c7);
const juce::Rectangle<int> footswitchSquare (108, 290, 64, 64);
const juce::Point<int> ledCentre (140, 108), footswitchCentre (footswitchSquare.getCentre()), rateCentre (86, 176), depthCentre (194, 176);

bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    const auto off = [tolerance] (juce::uint8 x, juce::uint8 y) { return std::abs ((int) x - (int) y) > tolerance; };
    return ! (off (a.getRed(), b.getRed()) || off (a.getGreen(), b.getGreen()) || off (a.getBlue(), b.getBlue()));
}

/** Runs xdotool with these arguments on the test's display and says whether it worked. */
bool xdotool (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    juce::StringArray command ("xdotool");
    command.addArray (arguments);
    return process.start (command) && process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
}

/** Whether the knob's pointer, a cream line from the centre, points at this angle
    (radians clockwise from straight up).
*/
bool pointsAt (const juce::Image& picture, juce::Point<int> centre, float angle)
{
    const auto at = [&] (float distance, float theta)
    {
        return picture.getPixelAt ((int) std::floor ((float) centre.x + distance * std::sin (theta)),
                                   (int) std::floor ((float) centre.y - distance * std::cos (theta)));
    };

    return at (12.0f, angle).getPerceivedBrightness() > 0.7f && at (12.0f, angle + 0.6f).getPerceivedBrightness() < 0.35f
           && at (12.0f, angle - 0.6f).getPerceivedBrightness() < 0.35f;
}

constexpr float pi = juce::MathConstants<float>::pi;

/** The share of pixels, 0 to 1, of which some colour channel differs by more than tolerance. */
double shareDiffering (const juce::Image& a, const juce::Image& b, int tolerance = 8)
{
    int differing = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += near (a.getPixelAt (x, y), b.getPixelAt (x, y), tolerance) ? 0 : 1;

    return differing / (double) (a.getWidth() * a.getHeight());
}

/** A fresh editor of the pedal at its defaults, painted straight into an image
    at this scale: the face as vector drawing makes it at that resolution.
*/
juce::Image paintedAtScale (float scale)
{
    Kr7Processor processor;
    Kr7Editor editor (processor);
    return kr7test::renderComponent (editor, scale);
}

/** Runs kr7-host snapshot on the built bundle with these options and returns what it printed. */
juce::String runSnapshot (const juce::File& picture, const juce::StringArray& options)
{
    juce::ChildProcess host;
    juce::StringArray command { KR7_HOST_EXECUTABLE, "snapshot", picture.getFullPathName(), "--plugin", KR7_VST3_BUNDLE };
    command.addArray (options);
    EXPECT_TRUE (host.start (command));

    const auto output = host.readAllProcessOutput();
    EXPECT_TRUE (host.waitForProcessToFinish (30000));
    EXPECT_EQ (host.getExitCode(), 0u) << output;
    return output;
}

//==============================================================================
struct HostedEditorFixture : public ::testing::Test
{
    std::unique_ptr<HostedPlugin> plugin;
    std::unique_ptr<EditorWindow> window;

    void SetUp() override
    {
        ASSERT_TRUE (kr7test::ensureDisplay()) << "no X display and no Xvfb: is the xvfb package installed?";

        juce::String error;
        plugin = HostedPlugin::load (juce::File (KR7_VST3_BUNDLE), error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    void TearDown() override
    {
        window.reset(); // the editor goes before the plug-in
        plugin.reset();
    }

    void openWindow (float scale = 1.0f)
    {
        juce::String error;
        window = EditorWindow::open (*plugin, error, scale);
        ASSERT_NE (window, nullptr) << error;
        ASSERT_TRUE (window->waitUntilPainted());
    }

    float hostValue (const char* name) const { return plugin->findParameter (name)->getValue(); }

    juce::StringArray onWindow (juce::Point<int> where) const
    {
        return { "mousemove", "--window", juce::String ((juce::int64) window->getXWindow()), juce::String (where.x), juce::String (where.y) };
    }

    bool click (juce::Point<int> where) const
    {
        auto command = onWindow (where);
        command.addArray ({ "click", "1" });
        return xdotool (command);
    }

    /** Presses at from, moves up in five steps of step pixels and lets go. */
    bool dragUp (juce::Point<int> from, int step) const
    {
        auto drag = onWindow (from);
        drag.addArray ({ "mousedown", "1" });

        for (int k = 1; k <= 5; ++k)
        {
            drag.addArray (onWindow (from - juce::Point<int> (0, step * k)));
            drag.addArray ({ "sleep", "0.05" });
        }

        drag.addArray ({ "mouseup", "1" });
        return xdotool (drag);
    }

    bool ledShows (juce::Colour lens) { return near (window->grabEditor().getPixelAt (ledCentre.x, ledCentre.y), lens); }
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

    EXPECT_TRUE (runMessageLoopUntil ([this] { return hostValue ("Bypass") > 0.5f; }, 5000));
    EXPECT_TRUE (runMessageLoopUntil ([this] { return ledShows (darkLens); }, 5000));

    // And back on
    ASSERT_TRUE (click (footswitchCentre));
    EXPECT_TRUE (runMessageLoopUntil ([this] { return hostValue ("Bypass") < 0.5f; }, 5000));
    EXPECT_TRUE (runMessageLoopUntil ([this] { return ledShows (litLens); }, 5000));
}

TEST_F (HostedEditorFixture, DragUpOnTheRateKnobRaisesRateAsTheHostSees)
{
    openWindow();
    const auto rateBefore = hostValue ("Rate");
    const auto depthBefore = hostValue ("Depth");

    ASSERT_TRUE (dragUp (rateCentre, 10));

    EXPECT_TRUE (runMessageLoopUntil ([&] { return hostValue ("Rate") > rateBefore + 0.05f; }, 5000)) << hostValue ("Rate");
    EXPECT_EQ (hostValue ("Depth"), depthBefore);
    EXPECT_EQ (hostValue ("Bypass"), 0.0f);
}

TEST_F (HostedEditorFixture, FaceShowsWhatTheHostSetBeforeOpening)
{
    plugin->findParameter ("Rate")->setValueNotifyingHost (0.0f);
    plugin->findParameter ("Depth")->setValueNotifyingHost (1.0f);
    plugin->findParameter ("Bypass")->setValueNotifyingHost (1.0f);
    openWindow();

    const auto picture = window->grabEditor();
    EXPECT_TRUE (near (picture.getPixelAt (ledCentre.x, ledCentre.y), darkLens));
    EXPECT_TRUE (pointsAt (picture, rateCentre, 1.2f * pi));
    EXPECT_TRUE (pointsAt (picture, depthCentre, 2.8f * pi));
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

INSTANTIATE_TEST_SUITE_P (HighResolution, ScaledEditorFixture, ::testing::Values (1.5f, 2.0f),
                          [] (const auto& scale) { return "Scale" + juce::String (scale.param).replaceCharacter ('.', '_').toStdString(); });

TEST_P (ScaledEditorFixture, WindowIsTheFaceDrawnAtFullResolution)
{
    openWindow (scale());
    const auto picture = window->grabEditor();

    ASSERT_EQ (window->getEditorArea().getWidth(), juce::roundToInt (280 * scale()));
    ASSERT_EQ (window->getEditorArea().getHeight(), juce::roundToInt (400 * scale()));
    ASSERT_EQ (picture.getBounds(), window->getEditorArea().withZeroOrigin());

    // The face as vector drawing makes it at this scale, against the face drawn
    // at 280 by 400 and blown up, as a host enlarges the picture of a plug-in
    // that cannot scale. Lettering, rims and ticks are sharp only in the first.
    const auto painted = paintedAtScale (scale());
    const auto blownUp = paintedAtScale (1.0f).rescaled (picture.getWidth(), picture.getHeight(), juce::Graphics::highResamplingQuality);

    const auto offPainted = shareDiffering (picture, painted);
    const auto offBlownUp = shareDiffering (picture, blownUp);
    EXPECT_LT (offPainted, 0.001);
    EXPECT_GT (offBlownUp, 0.02); // about one pixel in twenty, at the edges of everything drawn
}

TEST_P (ScaledEditorFixture, FootswitchTakesPressesInItsScaledSquareOnlyAndKnobsStillTurn)
{
    openWindow (scale());
    const auto square = (footswitchSquare.toFloat() * scale()).toNearestInt();
    const auto middle = square.getCentreY();

    // Two window pixels outside each side of the square
    for (const auto outside : { juce::Point<int> (square.getX() - 2, middle), juce::Point<int> (square.getRight() + 1, middle),
                                juce::Point<int> (square.getCentreX(), square.getY() - 2), juce::Point<int> (square.getCentreX(), square.getBottom() + 1) })
        ASSERT_TRUE (click (outside)) << outside.toString();

    // The window handles its input in order: once the drag has turned the knob,
    // the clicks before it have been handled too.
    const auto rateBefore = hostValue ("Rate");
    ASSERT_TRUE (dragUp (scaled (rateCentre), juce::roundToInt (10 * scale())));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return hostValue ("Rate") > rateBefore + 0.05f; }, 5000)) << hostValue ("Rate");
    EXPECT_EQ (hostValue ("Bypass"), 0.0f);

    ASSERT_TRUE (click (scaled (footswitchCentre)));
    EXPECT_TRUE (runMessageLoopUntil ([this] { return hostValue ("Bypass") > 0.5f; }, 5000));

    const auto led = scaled (ledCentre);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return near (window->grabEditor().getPixelAt (led.x, led.y), darkLens); }, 5000));
}

//==============================================================================
TEST (Snapshot, WritesTheEditorAsTheWindowShowsIt)
{
    ASSERT_TRUE (kr7test::ensureDisplay());
    const juce::TemporaryFile active (".png"), bypassed (".png");

    runSnapshot (active.getFile(), { "--rate", "0.5" });
    runSnapshot (bypassed.getFile(), { "--bypass", "--rate", "1" });

    const auto activePicture = juce::ImageFileFormat::loadFrom (active.getFile());
    const auto bypassedPicture = juce::ImageFileFormat::loadFrom (bypassed.getFile());
    ASSERT_EQ (activePicture.getBounds(), juce::Rectangle<int> (0, 0, 280, 400));
    ASSERT_EQ (bypassedPicture.getBounds(), juce::Rectangle<int> (0, 0, 280, 400));

    EXPECT_TRUE (near (activePicture.getPixelAt (ledCentre.x, ledCentre.y), litLens));
    EXPECT_TRUE (near (bypassedPicture.getPixelAt (ledCentre.x, ledCentre.y), darkLens));
    EXPECT_TRUE (pointsAt (activePicture, rateCentre, 2.0f * pi));
    EXPECT_TRUE (pointsAt (bypassedPicture, rateCentre, 2.8f * pi));
    EXPECT_TRUE (pointsAt (activePicture, depthCentre, 2.0f * pi)); // the default 0.5
}

TEST (Snapshot, AtScale2WritesTheFaceDrawnAt560By800)
{
    ASSERT_TRUE (kr7test::ensureDisplay());
    const juce::TemporaryFile file (".png");

    const auto output = runSnapshot (file.getFile(), { "--scale", "2" });
    EXPECT_TRUE (output.contains ("560 by 800 pixels")) << output;

    const auto picture = juce::ImageFileFormat::loadFrom (file.getFile());
    ASSERT_EQ (picture.getBounds(), juce::Rectangle<int> (0, 0, 560, 800));
    EXPECT_LT (shareDiffering (picture, paintedAtScale (2.0f)), 0.001);
}
