/*
 * Carries values both ways between the host's control ports and the face. Port events are looked
 * up by index and handed to the face; the face's gestures and changes return by parameter ID,
 * become a port index and leave through the host's callbacks. The host connection must stay
 * declared before the face, whose construction reads the scale from it.
 */
#include "PedalUi.h"

namespace kr7lv2::ui
{
//==============================================================================
PedalUi::PedalUi (const HostConnection& hostToServe)
    : host (hostToServe)
    , face (*this, host.scaleFactor)
{
    face.embedIn (host.parentWindow);
    const auto size = face.getSize();

    if (host.resize != nullptr && host.resize->ui_resize != nullptr)
        host.resize->ui_resize (host.resize->handle, size.x, size.y);
}

LV2UI_Widget PedalUi::widget() const
{
    return face.getWindowHandle();
}

//==============================================================================
void PedalUi::portEvent (uint32_t index, uint32_t bufferSize, uint32_t format, const void* buffer)
{
    // Control ports come as one float each (format 0); nothing else is shown.
    if (format != 0 || bufferSize != sizeof (float) || buffer == nullptr || index >= numControlPorts)
        return;

    const auto& port = controlPorts[index];
    const auto value = port.valueOf (*static_cast<const float*> (buffer));

    if (! value.has_value())
        return;

    // The port's sense is the reverse of bypass: with a maximum of 1, a value of 0 gives bypassed
    // and 1 gives not bypassed.
    if (port.role == ControlRole::enabled)
        face.setHostBypassed (*value < port.maximum);
    else
        face.setFromHost (port.symbol, *value);
}

void PedalUi::idle()
{
    face.idle();
}

//==============================================================================
uint32_t PedalUi::portOf (const juce::String& parameterId)
{
    // Skipping the enabled port means no parameter ID resolves to it, so the face's callbacks
    // never touch or write it.
    for (uint32_t index = 0; index < numControlPorts; ++index)
        if (controlPorts[index].role != ControlRole::enabled && parameterId == controlPorts[index].symbol)
            return index;

    return numControlPorts;
}

void PedalUi::touch (const juce::String& parameterId, bool grabbed) const
{
    if (const auto port = portOf (parameterId); port != numControlPorts && host.touch != nullptr && host.touch->touch != nullptr)
        host.touch->touch (host.touch->handle, port, grabbed);
}

void PedalUi::gestureBegan (const juce::String& parameterId)
{
    touch (parameterId, true);
}

void PedalUi::gestureEnded (const juce::String& parameterId)
{
    touch (parameterId, false);
}

void PedalUi::valueChanged (const juce::String& parameterId, float value)
{
    // The host gets a pointer to this call's own argument, which is gone once the call returns.
    if (const auto port = portOf (parameterId); port != numControlPorts && host.write != nullptr)
        host.write (host.controller, port, sizeof (float), 0, &value);
}

} // namespace kr7lv2::ui
