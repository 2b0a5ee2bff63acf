#pragma once

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <vector>

//==============================================================================
/** The pedal's face in a host that is not JUCE's own (an LV2 UI, a CLAP
    plug-in's GUI): the VST3's editor, in a window embedded in one of the
    host's, on the host's thread.

    The face has no access to a playing processor: it keeps its own
    parameters in a Kr7Processor that never plays, which the editor is
    attached to. What the player changes there goes to the client, always
    inside a gesture (the footswitch's press, which the editor makes without
    one, is a gesture of its own); what the host sets comes in through
    setFromHost and moves the same parameters, and is never handed back.

    JUCE's messages run only when the host calls idle(): nothing of JUCE runs
    on a thread of its own but its timer's, which the last face to close
    ends.
*/
class EmbeddedFace : private juce::AudioProcessorListener
{
public:
    /** What a face tells its host, each by the parameter's ID. */
    struct Client
    {
        virtual ~Client() = default;
        virtual void gestureBegan (const juce::String& parameterId) = 0;
        virtual void valueChanged (const juce::String& parameterId, float value) = 0;
        virtual void gestureEnded (const juce::String& parameterId) = 0;
    };

    EmbeddedFace (Client& clientToTell, float scaleFactor);
    ~EmbeddedFace() override;

    /** Draws the face afresh at the host's scale, its window resized to match. */
    void setScaleFactor (float scaleFactor);

    /** The window's size in the host's pixels: 280 by 400 times the scale. */
    juce::Point<int> getSize() const;

    /** Puts the face's window into the host's X window, visible. */
    void embedIn (unsigned long parentWindow);

    void setVisible (bool shouldBeVisible);

    /** The X window the face is drawn in, once embedded. */
    void* getWindowHandle() const;

    /** A value the host sets, in the parameter's own range, not told back. */
    void setFromHost (const juce::String& parameterId, float value);

    /** The host's bypass, apart from the footswitch's: see Kr7Editor. */
    void setHostBypassed (bool isHostBypassed);

    /** Delivers JUCE's pending messages (painting, the mouse, timers). */
    void idle();

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;

    juce::RangedAudioParameter* parameterAt (int parameterIndex) const;
    void resizeToEditor();

    // JUCE's message manager and shared services, for as long as a face is open:
    // the first face of the process starts them, the last one shuts them down.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    Client& client;
    Kr7Processor processor;
    std::vector<int> inGesture; // by the processor's parameter index
    bool takingHostValue = false; // while setFromHost sets a parameter, which is not told back

    juce::Component window; // on the host's window: the editor, at the host's scale
    std::unique_ptr<Kr7Editor> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedFace)
};
