// The editor in a real window on an X display, opened through the plug-in's
// VST3 view by kr7-host's hosting code and driven with real mouse input
// (xdotool), checked as the host sees the parameters and as the window shows
// the face.

#include "SharedTestHelpers.h"
#include "XvfbDisplay.h"
#include "hosting/EditorWindow.h"
#include "hosting/HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kr7host;

namespace
{
const juce::Colour litLens (0xffff5147), darkLens (0xff57120e), cream (0xfff3e2c7);
// Pixels from the top left corner of the 280 by 400 face. They serve both as mouse targets and as
// places to read in a picture, which holds only while the editor is shown at scale 1.
const juce::Point<int> ledCentre (140, 108), footswitchCentre (140, 322), rateCentre (86, 176), depthCentre (194, 176);

// Compares red, green and blue each on its own and leaves alpha out. With the tolerance of 2, 0xff
// matches 0xfd but not 0xfc.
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
    // Success means that xdotool has sent its input and exited, not that the editor has handled
    // it. The tests therefore wait for the effect in the message loop afterwards.
    return process.start (command) && process.waitForProcessToFinish (kr7test::patienceMilliseconds) && process.getExitCode() == 0;
}

/** Whether the knob's pointer, a cream line from the centre, points at this angle
    (radians clockwise from straight up).
*/
bool pointsAt (const juce::Image& picture, juce::Point<int> centre, float angle)
{
    // Sine goes to x and minus cosine to y, because y grows downwards: angle 0 at distance 12 from
    // (86, 176) reads the pixel (86, 164).
    const auto at = [&] (float distance, float theta) {
        return picture.getPixelAt ((int) std::floor ((float) centre.x + distance * std::sin (theta)),
                                   (int) std::floor ((float) centre.y - distance * std::cos (theta)));
    };

    // The pointer must be bright and the knob dark 0.6 radians to either side, about 7 pixels
    // along the arc at this distance. Without the side checks, a face that is bright all round
    // would pass for any angle.
    return at (12.0f, angle).getPerceivedBrightness() > 0.7f && at (12.0f, angle + 0.6f).getPerceivedBrightness() < 0.35f
           && at (12.0f, angle - 0.6f).getPerceivedBrightness() < 0.35f;
}

constexpr float pi = juce::MathConstants<float>::pi;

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
        // The value is the parameter's normalised one, from 0 to 1; gestures carry none and are
        // recorded with 0.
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
    std::unique_ptr<HostedPlugin> plugin;
    std::unique_ptr<EditorWindow> window;

    // A failed assertion here keeps the test's body from running, so the tests can use the plug-in
    // without checking it.
    void SetUp() override
    {
        ASSERT_TRUE (kr7test::ensureDisplay()) << "no X display and no Xvfb: is the xvfb package installed?";

        const auto loaded = HostedPlugin::load (juce::File (KR7_VST3_BUNDLE), plugin);
        ASSERT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();
    }

    void TearDown() override
    {
        window.reset(); // the editor goes before the plug-in
        plugin.reset();
    }

    // Left to each test to call, so that one can set parameters before the editor exists. Waiting
    // for the first paint keeps a test from reading the pixels of a window that is still blank.
    void openWindow()
    {
        const auto opened = EditorWindow::open (*plugin, window);
        ASSERT_TRUE (opened.wasOk()) << opened.getErrorMessage();
        ASSERT_TRUE (window->waitUntilPainted (kr7test::patienceMilliseconds));
    }

    // Normalised, from 0 to 1. The name must be one that the plug-in has, as the result of the
    // search is used unchecked.
    float hostValue (const char* name) const { return plugin->findParameter (name)->getValue(); }

    // Only the arguments that move the mouse, relative to the window. Callers append a button
    // action, so that one xdotool run moves first and then clicks or presses.
    juce::StringArray onWindow (juce::Point<int> where) const
    {
        return { "mousemove", "--window", juce::String ((juce::int64) window->getXWindow()), juce::String (where.x), juce::String (where.y) };
    }

    // Takes a new picture on each call, so it can be polled by waitUntil.
    bool ledShows (juce::Colour lens) { return near (window->grabEditor().getPixelAt (ledCentre.x, ledCentre.y), lens); }

    // Runs the message loop while it waits. A plain sleep would hold up the very messages that
    // bring the mouse input and the repaints.
    bool waitUntil (const std::function<bool()>& condition) { return runMessageLoopUntil (condition, kr7test::patienceMilliseconds); }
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
    // The corner is compared exactly, while the LED gets the tolerance of near.
    EXPECT_EQ (picture.getPixelAt (1, 1), juce::Colour (0xff101013));
    EXPECT_TRUE (near (picture.getPixelAt (ledCentre.x, ledCentre.y), litLens));
}

TEST_F (HostedEditorFixture, ClickOnTheFootswitchBypassesAsTheHostSeesAndDarkensTheLed)
{
    openWindow();
    ASSERT_EQ (hostValue ("Bypass"), 0.0f);
    ASSERT_TRUE (ledShows (litLens));

    auto click = onWindow (footswitchCentre);
    click.addArray ({ "click", "1" });
    ASSERT_TRUE (xdotool (click));

    // The parameter and the picture of the LED need not change at the same moment, so each is
    // waited for on its own.
    EXPECT_TRUE (waitUntil ([this] { return hostValue ("Bypass") > 0.5f; }));
    EXPECT_TRUE (waitUntil ([this] { return ledShows (darkLens); }));

    // And back on
    ASSERT_TRUE (xdotool (click));
    EXPECT_TRUE (waitUntil ([this] { return hostValue ("Bypass") < 0.5f; }));
    EXPECT_TRUE (waitUntil ([this] { return ledShows (litLens); }));
}

TEST_F (HostedEditorFixture, DragUpOnTheRateKnobRaisesRateAsTheHostSees)
{
    openWindow();
    const auto rateBefore = hostValue ("Rate");
    const auto depthBefore = hostValue ("Depth");

    HostEvents host;
    // Listens from before the press, so that the gesture's beginning is recorded too.
    plugin->getInstance().addListener (&host);

    // Each step of the drag waits for the host to hear of the last one.
    auto press = onWindow (rateCentre);
    press.addArray ({ "mousedown", "1" });
    ASSERT_TRUE (xdotool (press));
    ASSERT_TRUE (waitUntil ([&] { return host.lastIs ("begin"); }));

    // Moves the pointer from y 176 to 166, 156, 146, 136 and 126. Sent without waiting, several
    // moves could be handled as one; waiting for Rate to rise gives at least one change per step.
    // Five changes with the gesture's begin and end make the seven events required below.
    for (int step = 1; step <= 5; ++step)
    {
        SCOPED_TRACE (step);
        const auto before = hostValue ("Rate");
        ASSERT_TRUE (xdotool (onWindow (rateCentre - juce::Point<int> (0, 10 * step))));
        ASSERT_TRUE (waitUntil ([&] { return hostValue ("Rate") > before; })) << hostValue ("Rate");
    }

    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
    ASSERT_TRUE (waitUntil ([&] { return host.lastIs ("end"); }));
    // The listener is a local object and has to be detached before it goes out of scope. The
    // gesture has ended by now, so its record is complete.
    plugin->getInstance().removeListener (&host);

    // One gesture on Rate around its rising changes, and nothing else.
    ASSERT_GE (host.events.size(), 7u);
    EXPECT_EQ (host.events.front().what, "begin");
    EXPECT_EQ (host.events.back().what, "end");
    auto lastValue = rateBefore;

    for (size_t i = 0; i < host.events.size(); ++i)
    {
        const auto& event = host.events[i];
        EXPECT_EQ (event.parameter, "Rate") << "event " << i;

        // The first and last events are the gesture's begin and end, checked above. Their recorded
        // value is 0, which would break the comparison of rising values.
        if (i == 0 || i + 1 == host.events.size())
            continue;

        EXPECT_EQ (event.what, "change") << "event " << i;
        // Strictly greater, so a change that repeats the value before it fails as well. The first
        // change is measured against Rate as it was before the drag.
        EXPECT_GT (event.value, lastValue) << "event " << i;
        lastValue = event.value;
    }

    // Asks for a clear move over the 50 pixels, more than 0.05 of the normalised range, without
    // fixing the knob's exact sensitivity.
    EXPECT_GT (hostValue ("Rate"), rateBefore + 0.05f);
    EXPECT_EQ (hostValue ("Depth"), depthBefore);
    EXPECT_EQ (hostValue ("Bypass"), 0.0f);
}

TEST_F (HostedEditorFixture, FaceShowsWhatTheHostSetBeforeOpening)
{
    // Set while no editor exists, so the face has to pick up the current values when it opens; no
    // later change will tell it.
    plugin->findParameter ("Rate")->setValueNotifyingHost (0.0f);
    plugin->findParameter ("Depth")->setValueNotifyingHost (1.0f);
    plugin->findParameter ("Bypass")->setValueNotifyingHost (1.0f);
    openWindow();

    const auto showsTheSettings = [] (const juce::Image& picture) {
        // The pointer sweeps from 1.2 pi at 0 to 2.8 pi at 1, clockwise from straight up: Rate at
        // 0 points to the lower left (216 degrees), Depth at 1 to the lower right (504, or 144
        // degrees).
        return near (picture.getPixelAt (ledCentre.x, ledCentre.y), darkLens) && pointsAt (picture, rateCentre, 1.2f * pi)
               && pointsAt (picture, depthCentre, 2.8f * pi);
    };

    // Each try grabs one picture, and all three settings must show in that same picture.
    EXPECT_TRUE (waitUntil ([&] { return showsTheSettings (window->grabEditor()); }));
}

//==============================================================================
TEST (Snapshot, WritesTheEditorAsTheWindowShowsIt)
{
    ASSERT_TRUE (kr7test::ensureDisplay());
    // The files are deleted when these objects go out of scope, so the pictures are loaded before
    // the test ends.
    const juce::TemporaryFile active (".png"), bypassed (".png");

    for (const auto& [file, extra] : { std::pair<const juce::File*, juce::StringArray> { &active.getFile(), { "--rate", "0.5" } },
                                       { &bypassed.getFile(), { "--bypass", "--rate", "1" } } })
    {
        juce::ChildProcess host;
        juce::StringArray command { KR7_HOST_EXECUTABLE, "snapshot", file->getFullPathName(), "--plugin", KR7_VST3_BUNDLE };
        command.addArray (extra);
        ASSERT_TRUE (host.start (command));
        // Reads until the process closes its output, before waiting for it to exit: a process
        // blocked on a full pipe would never finish. The text then explains a failing exit code.
        const auto output = host.readAllProcessOutput();
        ASSERT_TRUE (host.waitForProcessToFinish (30000));
        ASSERT_EQ (host.getExitCode(), 0u) << output;
    }

    const auto activePicture = juce::ImageFileFormat::loadFrom (active.getFile());
    const auto bypassedPicture = juce::ImageFileFormat::loadFrom (bypassed.getFile());
    // A picture that could not be loaded has empty bounds, so it stops the test here, before any
    // pixel is read.
    ASSERT_EQ (activePicture.getBounds(), juce::Rectangle<int> (0, 0, 280, 400));
    ASSERT_EQ (bypassedPicture.getBounds(), juce::Rectangle<int> (0, 0, 280, 400));

    EXPECT_TRUE (near (activePicture.getPixelAt (ledCentre.x, ledCentre.y), litLens));
    EXPECT_TRUE (near (bypassedPicture.getPixelAt (ledCentre.x, ledCentre.y), darkLens));
    // Halfway along the sweep: 1.2 pi + 0.5 * 1.6 pi = 2 pi, straight up. The bypassed picture has
    // Rate at 1 and so ends at 2.8 pi.
    EXPECT_TRUE (pointsAt (activePicture, rateCentre, 2.0f * pi));
    EXPECT_TRUE (pointsAt (bypassedPicture, rateCentre, 2.8f * pi));
    EXPECT_TRUE (pointsAt (activePicture, depthCentre, 2.0f * pi)); // the default 0.5
}
