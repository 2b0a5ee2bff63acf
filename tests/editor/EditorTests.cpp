// The editor as a host shows it: size, knobs bound to their parameters, the
// footswitch pressed through a real window, the bypass poll and the teardown.

#include "EditorTestHelpers.h"
#include "ProcessorParameters.h"
#include "shared/JuceCompat.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kr7test;

namespace
{
/** Somewhere on the footswitch and somewhere on the Rate knob, for the tests of what a press does. */
const auto onFootswitch = Kr7FaceLayout::footswitchSquare.getCentre();
const auto onRateKnob = Kr7FaceLayout::rateKnob.getCentre();

struct EditorFixture : public ::testing::Test
{
    Kr7Processor processor;
    std::unique_ptr<Kr7Editor> editor { dynamic_cast<Kr7Editor*> (processor.createEditor()) };
    RepaintCounter* repaints = nullptr;

    void SetUp() override
    {
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        repaints = new RepaintCounter();
        editor->setCachedComponentImage (repaints); // the editor owns it from here
        repaints->wholeRepaints = 0; // installing it asked for one
    }

    juce::Slider& knob (int index) { return *dynamic_cast<juce::Slider*> (editor->getChildComponent (index)); }

    bool bypassed() { return rawValue (processor, "bypass") > 0.5f; }

    /** The editor's whole repaints so far, as counted at each of the next
        numTicks ticks of a PollClock started now.
    */
    std::vector<int> repaintsAtTicks (int numTicks)
    {
        std::vector<int> counts;

        const PollClock clock ([&] {
            if ((int) counts.size() < numTicks)
                counts.push_back (repaints->wholeRepaints);
        });

        EXPECT_TRUE (runMessageLoopUntil ([&] { return (int) counts.size() == numTicks; }, patienceMilliseconds));
        return counts;
    }
};

/** The editor in its own window on the display, pressed with the mouse as a user does. */
struct WindowFixture : public EditorFixture
{
    juce::int64 eventTime = juce::Time::currentTimeMillis();

    void SetUp() override
    {
        EditorFixture::SetUp();
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar); // decorated, as a host's window is
        ASSERT_NE (editor->getPeer(), nullptr);
        ASSERT_TRUE (runMessageLoopUntil ([this] { return isViewable (*editor->getPeer()); }, patienceMilliseconds));
        repaints->wholeRepaints = 0;
        repaints->partialRepaints.clear();
    }

    void mouse (juce::Point<int> where, juce::ModifierKeys buttons)
    {
        editor->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where.toFloat(), buttons,
                                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                             eventTime);
    }

    /** A click: press and release, the next one well after a double-click's time unless told otherwise. */
    void click (juce::Point<int> where, juce::ModifierKeys::Flags button = juce::ModifierKeys::leftButtonModifier, int millisecondsLater = 2000)
    {
        eventTime += millisecondsLater;
        mouse (where, button);
        eventTime += 30;
        mouse (where, {});
    }
};
} // namespace

//==============================================================================
TEST_F (EditorFixture, IsAFixedSizePedalWithTwoRotaryKnobs)
{
    EXPECT_EQ (editor->getWidth(), 280);
    EXPECT_EQ (editor->getHeight(), 400);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_EQ (editor->footswitchArea(), juce::Rectangle<int> (108, 290, 64, 64));

    ASSERT_EQ (editor->getNumChildComponents(), 2);
    const juce::Rectangle<int> bounds[] { { 48, 138, 76, 76 }, { 156, 138, 76, 76 } };

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (i);
        auto& slider = knob (i);
        EXPECT_EQ (slider.getBounds(), bounds[i]);
        EXPECT_TRUE (slider.isVisible());
        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_NE (dynamic_cast<PedalLookAndFeel*> (&slider.getLookAndFeel()), nullptr);
        EXPECT_EQ (slider.getMinimum(), 0.0);
        EXPECT_EQ (slider.getMaximum(), 1.0);
        EXPECT_EQ (slider.getInterval(), (double) 0.001f);
    }

    EXPECT_NEAR (knob (0).getValue(), 0.35, 1.0e-6);
    EXPECT_NEAR (knob (1).getValue(), 0.5, 1.0e-6);

    // Both knobs share one look, which the editor itself does not use.
    EXPECT_EQ (&knob (0).getLookAndFeel(), &knob (1).getLookAndFeel());
    EXPECT_NE (&editor->getLookAndFeel(), &knob (0).getLookAndFeel());
}

TEST_F (EditorFixture, KnobsFollowTheHostAndMoveTheirParameters)
{
    // From the message thread the attachment updates at once...
    setParameter (processor, "rate", 0.8f);
    EXPECT_NEAR (knob (0).getValue(), 0.8, 1.0e-6);

    // ...from another thread (a host's automation) at the next message.
    std::thread host ([this] { setParameter (processor, "depth", 0.125f); });
    host.join();
    EXPECT_TRUE (runMessageLoopUntil ([this] { return std::abs (knob (1).getValue() - 0.125) < 1.0e-6; }, patienceMilliseconds));

    knob (0).setValue (0.2, juce::sendNotificationSync);
    EXPECT_NEAR (rawValue (processor, "rate"), 0.2f, 1.0e-6f);
    knob (1).setValue (0.9, juce::sendNotificationSync);
    EXPECT_NEAR (rawValue (processor, "depth"), 0.9f, 1.0e-6f);

    // The knobs move no repaint of the face.
    EXPECT_EQ (repaints->wholeRepaints, 0);
}

//==============================================================================
TEST_F (WindowFixture, FootswitchSquareTogglesOnlyInsideItsEdges)
{
    struct Press
    {
        juce::Point<int> where;
        bool toggles;
    };

    const Press presses[] {
        { { 108, 290 }, true }, // top-left corner is inside
        { { 171, 353 }, true }, // bottom-right corner is inside
        { { 140, 322 }, true }, // centre
        { { 107, 300 }, false }, // one left of the square
        { { 172, 300 }, false }, // one right of it
        { { 140, 289 }, false }, // one above
        { { 140, 354 }, false }, // one below
        { { 20, 20 }, false }, // a screw
    };

    for (const auto& press : presses)
    {
        SCOPED_TRACE (press.where.toString());
        const auto wasBypassed = bypassed();
        const auto repaintsBefore = repaints->total();

        click (press.where);

        EXPECT_EQ (bypassed(), press.toggles ? ! wasBypassed : wasBypassed);
        EXPECT_EQ (repaints->total() - repaintsBefore, press.toggles ? 1 : 0);
    }
}

TEST_F (WindowFixture, AnyButtonToggles)
{
    click (onFootswitch, juce::ModifierKeys::rightButtonModifier);
    EXPECT_TRUE (bypassed());
    click (onFootswitch, juce::ModifierKeys::middleButtonModifier);
    EXPECT_FALSE (bypassed());
    EXPECT_EQ (repaints->wholeRepaints, 2);
}

TEST_F (WindowFixture, DoubleClickTogglesTwiceWithARepaintEach)
{
    std::vector<bool> states;
    // The second press comes 100 ms after the first: a double click.
    click (onFootswitch);
    states.push_back (bypassed());
    click (onFootswitch + juce::Point<int> (1, 1), juce::ModifierKeys::leftButtonModifier, 100);
    states.push_back (bypassed());

    EXPECT_EQ (states, (std::vector<bool> { true, false }));
    EXPECT_EQ (repaints->wholeRepaints, 2);
}

TEST_F (WindowFixture, PressOnAKnobGoesToTheKnob)
{
    click (onRateKnob);
    EXPECT_FALSE (bypassed());
    EXPECT_EQ (repaints->wholeRepaints, 0);
}

TEST_F (WindowFixture, RawBypassOfExactlyHalfCountsAsActiveSoAPressBypasses)
{
    processor.apvts.getRawParameterValue ("bypass")->store (0.5f);
    EXPECT_FALSE (editor->isBypassed());

    click (onFootswitch);
    EXPECT_EQ (rawValue (processor, "bypass"), 1.0f);
}

TEST_F (WindowFixture, AHostValueInBetweenShowsAndPressesAsThePositionItGives)
{
    struct Case
    {
        float value;
        bool bypassed;
    };

    const Case cases[] { { 0.7f, true }, { 0.213f, false }, { 0.826f, true }, { 0.5f, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        setParameter (processor, "bypass", c.value);
        EXPECT_EQ (editor->isBypassed(), c.bypassed);
        EXPECT_EQ (rawValue (processor, "bypass"), c.bypassed ? 1.0f : 0.0f);

        // A press moves the switch from that position to the other.
        click (onFootswitch);
        EXPECT_EQ (editor->isBypassed(), ! c.bypassed);
        EXPECT_EQ (rawValue (processor, "bypass"), c.bypassed ? 0.0f : 1.0f);
    }
}

TEST_F (WindowFixture, PressSetsBypassThroughTheHostWithoutAGesture)
{
    struct HostSide : public juce::AudioProcessorListener
    {
        std::vector<std::pair<int, float>> changes;
        int gestures = 0;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { changes.push_back ({ index, value }); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }
    } host;

    processor.addListener (&host);
    click (onFootswitch);
    click (onFootswitch);
    processor.removeListener (&host);

    EXPECT_EQ (host.changes, (std::vector<std::pair<int, float>> { { 2, 1.0f }, { 2, 0.0f } }));
    EXPECT_EQ (host.gestures, 0);
}

//==============================================================================
// A second of the poll is 15 ticks.
TEST_F (WindowFixture, PressRepaintsAtOnceAndOnceMoreAtTheNextTickThenIdles)
{
    click (onFootswitch);
    EXPECT_EQ (repaints->wholeRepaints, 1);
    EXPECT_EQ (repaintsAtTicks (15), std::vector<int> (15, 2));
}

TEST_F (EditorFixture, IdleEditorDoesNotRepaint)
{
    EXPECT_EQ (repaintsAtTicks (15), std::vector<int> (15, 0));
    EXPECT_EQ (repaints->total(), 0);
}

TEST_F (EditorFixture, HostChangesOfBypassShowWithinOneTick)
{
    for (const auto value : { 1.0f, 0.0f, 1.0f })
    {
        SCOPED_TRACE (value);
        const auto before = repaints->wholeRepaints;
        setParameter (processor, "bypass", value);

        // Repainted by the first tick after the change, and only then.
        EXPECT_EQ (repaintsAtTicks (3), std::vector<int> (3, before + 1));
    }
}

TEST_F (EditorFixture, HostChangeAndBackBetweenTicksRepaintsNothing)
{
    setParameter (processor, "bypass", 1.0f);
    setParameter (processor, "bypass", 0.0f);
    EXPECT_EQ (repaintsAtTicks (5), std::vector<int> (5, 0));
}

//==============================================================================
TEST (EditorLifetime, DetachesTheLookThenDropsAttachmentsKnobsAndLookInThatOrder)
{
    Kr7Processor processor;
    auto editor = std::make_unique<Kr7Editor> (processor);
    editor->setVisible (true);
    auto* repaints = new RepaintCounter();
    editor->setCachedComponentImage (repaints);
    repaints->partialRepaints.clear();

    auto* rate = dynamic_cast<juce::Slider*> (editor->getChildComponent (0));
    auto* depth = dynamic_cast<juce::Slider*> (editor->getChildComponent (1));
    const juce::WeakReference<juce::LookAndFeel> pedalLook (&rate->getLookAndFeel());
    ASSERT_NE (dynamic_cast<PedalLookAndFeel*> (pedalLook.get()), nullptr);

    // Probes that touch only what is still alive at each step.
    bool probing = false;
    const auto follows = [&] (juce::Slider& slider, const char* id) {
        const juce::ScopedValueSetter<bool> guard (probing, true);
        const auto before = rawValue (processor, id);
        setParameter (processor, id, before > 0.5f ? 0.25f : 0.75f);
        const auto moved = std::abs (slider.getValue() - before) > 0.1;
        setParameter (processor, id, before);
        return moved ? "attached" : "detached";
    };
    const auto look = [&] (juce::Slider& slider) { return &slider.getLookAndFeel() == pedalLook.get() ? "pedal look" : "default look"; };

    std::vector<std::string> events;
    const auto log = [&events] (const std::string& event) {
        if (events.empty() || events.back() != event) // a knob may repaint more than once per change
            events.push_back (event);
    };

    repaints->onPartialRepaint = [&] (juce::Rectangle<int> area) {
        if (probing || depth == nullptr)
            return;

        auto* slider = area == rate->getBounds() ? rate : depth;
        const auto* id = slider == rate ? "rate" : "depth";
        log (std::string (id) + " repainted: " + look (*slider) + ", " + follows (*slider, id));
    };

    // A knob's listeners hear of its deletion once the slider itself is gone.
    struct DeletionWatcher : public juce::ComponentListener
    {
        std::function<void (juce::Component&)> onDeletion;
        void componentBeingDeleted (juce::Component& c) override { onDeletion (c); }
    } watcher;

    watcher.onDeletion = [&] (juce::Component& knob) {
        const auto lookState = std::string (pedalLook != nullptr ? "look alive" : "look gone");

        if (&knob == depth)
        {
            depth = nullptr;
            log ("depth knob deleted: rate " + std::string (look (*rate)) + ", " + follows (*rate, "rate") + ", " + lookState);
        }
        else
        {
            log ("rate knob deleted: " + lookState);
        }
    };

    rate->addComponentListener (&watcher);
    depth->addComponentListener (&watcher);

    editor.reset();
    events.push_back (std::string ("editor gone: look ") + (pedalLook != nullptr ? "alive" : "gone"));

    EXPECT_EQ (events, (std::vector<std::string> {
                           "rate repainted: default look, attached",
                           "depth repainted: default look, attached",
                           "depth knob deleted: rate default look, detached, look alive",
                           "rate knob deleted: look alive",
                           "editor gone: look gone",
                       }));
}

/* A press with "bypass" missing only repaints. Kr7Processor always builds its
   three parameters and JUCE offers no way to take one out of a tree, so no
   editor can be made over a processor without it; isBypassed and mouseDown
   guard the missing case all the same. */

//==============================================================================
TEST_F (EditorFixture, LetteringIsDrawnWithTheTypefacesCompiledIn)
{
    // The no-fonts runs point JUCE at an empty font folder: there is nothing
    // else to find (JUCE 8 lists the typefaces compiled in, which it registers).
    if (juce::SystemStats::getEnvironmentVariable ("JUCE_FONT_PATH", {}).isNotEmpty())
    {
        for (const auto& name : juce::Font::findAllTypefaceNames())
            EXPECT_EQ (name, "DejaVu Sans");
    }

    const struct
    {
        int styleFlags;
        const char* style;
    } weights[] { { juce::Font::plain, "Book" }, { juce::Font::bold, "Bold" } };

    for (const auto& weight : weights)
    {
        SCOPED_TRACE (weight.style);
        const auto typeface = kr7shared::makeFont (11.0f, weight.styleFlags).getTypefacePtr();
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), "DejaVu Sans");
        EXPECT_EQ (typeface->getStyle(), weight.style);
    }

    // The maker's name at the top is white ink on the blue enclosure: letters, not gaps or boxes.
    editor->setCachedComponentImage (nullptr);
    const auto face = renderComponent (*editor);
    int inked = 0;

    for (int y = 16; y < 36; ++y)
        for (int x = 0; x < face.getWidth(); ++x)
            inked += face.getPixelAt (x, y).getPerceivedBrightness() > 0.9f ? 1 : 0;

    EXPECT_GT (inked, 150);
}
