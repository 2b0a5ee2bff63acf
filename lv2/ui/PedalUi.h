#pragma once

#include "PedalPorts.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <lv2/ui/ui.h>

#include <array>

namespace kr7lv2::ui
{
//==============================================================================
/** What the UI was given by its host: where to write ports, the window to
    embed into, and the features it may use (any of them may be missing but
    the parent window).
*/
struct HostConnection
{
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    unsigned long parentWindow = 0;
    const LV2UI_Touch* touch = nullptr;
    const LV2UI_Resize* resize = nullptr;
    float scaleFactor = 1.0f;
};

//==============================================================================
/** The pedal's face in an LV2 host: the VST3's editor, embedded in the
    window the host gives. The UI has no access to the plug-in instance: it
    keeps its own parameters in a Kr7Processor that never plays, which the
    editor is attached to. What the player changes there is written to the
    control ports (a knob's turn inside a touch gesture, where the host offers
    them); what the host sets arrives by portEvent and moves the same
    parameters, and is never written back. The host's bypass (lv2:enabled)
    has no parameter: it goes to the editor, which shows it on the LED.

    JUCE's messages run on the host's UI thread, in idle: a host calls it from
    its own loop, or only through the idle interface.
*/
class PedalUi : private juce::AudioProcessorListener
{
public:
    explicit PedalUi (const HostConnection& hostToServe);
    ~PedalUi() override;

    /** The X window the face is drawn in, a child of the host's. */
    LV2UI_Widget widget() const;

    void portEvent (uint32_t index, uint32_t bufferSize, uint32_t format, const void* buffer);

    /** Delivers JUCE's pending messages (painting, the mouse, timers). */
    void idle();

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;

    /** The control port of a processor's parameter, or numControlPorts for none. */
    uint32_t portOf (int parameterIndex) const;
    void touch (uint32_t port, bool grabbed) const;

    // JUCE's message manager and shared services, for as long as a UI is open:
    // the first UI of the module starts them, the last one shuts them down.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const HostConnection host;
    Kr7Processor processor;
    std::array<juce::RangedAudioParameter*, numControlPorts> parameters {}; // none for "enabled"
    std::array<bool, numControlPorts> inGesture {};
    bool takingHostValue = false; // while portEvent sets a parameter, which is not written back

    juce::Component window; // on the host's window: the editor, at the host's scale
    std::unique_ptr<Kr7Editor> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalUi)
};

} // namespace kr7lv2::ui
