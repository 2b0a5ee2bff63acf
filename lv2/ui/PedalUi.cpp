#include "PedalUi.h"
#include "shared/JuceCompat.h"

namespace kr7lv2::ui
{
//==============================================================================
PedalUi::PedalUi (const HostConnection& hostToServe)
    : host (hostToServe)
{
    // The host calls every UI function on its UI thread: that is JUCE's message thread.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    for (uint32_t index = 0; index < numControlPorts; ++index)
        if (controlPorts[index].role != ControlRole::enabled)
            parameters[index] = processor.apvts.getParameter (controlPorts[index].symbol);

    processor.addListener (this);

    editor = std::make_unique<Kr7Editor> (processor);
    editor->setScaleFactor (host.scaleFactor);
    window.addAndMakeVisible (*editor);
    const auto size = window.getLocalArea (editor.get(), editor->getLocalBounds());
    window.setSize (size.getWidth(), size.getHeight());
    window.setOpaque (true);
    window.addToDesktop (0, (void*) host.parentWindow);
    window.setVisible (true);

    if (host.resize != nullptr && host.resize->ui_resize != nullptr)
        host.resize->ui_resize (host.resize->handle, window.getWidth(), window.getHeight());
}

PedalUi::~PedalUi()
{
    processor.removeListener (this);
    window.removeFromDesktop();
    window.removeAllChildren();
    editor.reset();
}

LV2UI_Widget PedalUi::widget() const
{
    return window.getWindowHandle();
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

    if (port.role == ControlRole::enabled)
    {
        editor->setHostBypassed (*value < port.maximum);
        return;
    }

    const juce::ScopedValueSetter<bool> fromHost (takingHostValue, true);
    auto& parameter = *parameters[index];
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (*value));

    // The LED shows the host's Bypass at once, not at the editor's next poll.
    if (port.role == ControlRole::footswitch)
        editor->repaint();
}

void PedalUi::idle()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    while (kr7shared::dispatchNextMessage (true))
    {
    }

    kr7shared::serviceEventLoopDescriptors();
}

//==============================================================================
uint32_t PedalUi::portOf (int parameterIndex) const
{
    const auto* parameter = juce::isPositiveAndBelow (parameterIndex, processor.getParameters().size()) ? processor.getParameters()[parameterIndex] : nullptr;
    const auto found = std::find (parameters.begin(), parameters.end(), parameter);
    return parameter != nullptr && found != parameters.end() ? (uint32_t) std::distance (parameters.begin(), found) : numControlPorts;
}

void PedalUi::touch (uint32_t port, bool grabbed) const
{
    if (host.touch != nullptr && host.touch->touch != nullptr)
        host.touch->touch (host.touch->handle, port, grabbed);
}

void PedalUi::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue)
{
    const auto port = portOf (parameterIndex);

    if (takingHostValue || port == numControlPorts || host.write == nullptr)
        return;

    const auto value = parameters[port]->convertFrom0to1 (newValue);

    // A change outside a gesture (the footswitch's press) is a gesture of its own.
    const auto ownGesture = ! inGesture[port];

    if (ownGesture)
        touch (port, true);

    host.write (host.controller, port, sizeof (float), 0, &value);

    if (ownGesture)
        touch (port, false);
}

void PedalUi::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    if (const auto port = portOf (parameterIndex); port != numControlPorts)
    {
        inGesture[port] = true;
        touch (port, true);
    }
}

void PedalUi::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
{
    if (const auto port = portOf (parameterIndex); port != numControlPorts)
    {
        inGesture[port] = false;
        touch (port, false);
    }
}

} // namespace kr7lv2::ui
