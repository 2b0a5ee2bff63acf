#pragma once

#include "EmbeddedFace.h"
#include "PortTable.h"

#include <lv2/ui/ui.h>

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
/** The pedal's face in an LV2 host: the face (EmbeddedFace) in the window the
    host gives, its parameters on the control ports. What the player changes
    is written to the ports (inside a touch gesture, where the host offers
    them); what the host sets arrives by portEvent. The host's bypass
    (lv2:enabled) has no parameter: it goes to the editor, which shows it on
    the LED.

    JUCE's messages run on the host's UI thread, in idle: a host calls it from
    its own loop, or only through the idle interface.
*/
class PedalUi : private EmbeddedFace::Client
{
public:
    explicit PedalUi (const HostConnection& hostToServe);

    /** The X window the face is drawn in, a child of the host's. */
    LV2UI_Widget widget() const;

    void portEvent (uint32_t index, uint32_t bufferSize, uint32_t format, const void* buffer);

    /** Delivers JUCE's pending messages (painting, the mouse, timers). */
    void idle();

private:
    void gestureBegan (const juce::String& parameterId) override;
    void valueChanged (const juce::String& parameterId, float value) override;
    void gestureEnded (const juce::String& parameterId) override;

    /** The control port of a parameter, or numControlPorts for none. */
    static uint32_t portOf (const juce::String& parameterId);
    void touch (const juce::String& parameterId, bool grabbed) const;

    const HostConnection host;
    EmbeddedFace face;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PedalUi)
};

} // namespace kr7lv2::ui
