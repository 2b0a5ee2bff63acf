/*
 * Shows the editor in a window of its own and carries parameter changes between it and the client.
 * The player's edits move the processor's parameters, and the listener callbacks pass them on to
 * the client; setFromHost moves the same parameters with a flag up that mutes the value callback.
 * inGesture marks the parameters inside a gesture, so that a lone change can be wrapped in one.
 */
#include "EmbeddedFace.h"

#include <cstdint>

#include "shared/JuceCompat.h"

//==============================================================================
EmbeddedFace::EmbeddedFace (Client& clientToTell, float scaleFactor)
    : client (clientToTell)
{
    // The host calls every function of its UI on one thread: that is JUCE's message thread.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    // Sized before the listener is added, because the callbacks index it by parameter; the new
    // entries are 0, meaning no gesture is open.
    inGesture.resize ((size_t) processor.getParameters().size());
    processor.addListener (this);

    editor = std::make_unique<Kr7Editor> (processor);
    editor->setScaleFactor (scaleFactor);
    window.addAndMakeVisible (*editor);
    window.setOpaque (true);
    resizeToEditor();
}

EmbeddedFace::~EmbeddedFace()
{
    // Callbacks end before anything is torn down, and the editor goes while the processor it
    // refers to still exists.
    processor.removeListener (this);
    window.removeFromDesktop();
    window.removeAllChildren();
    editor.reset();
}

void EmbeddedFace::resizeToEditor()
{
    // The scale is a transform on the editor, whose own bounds stay 280 by 400; getLocalArea
    // applies it, so a scale of 1.5 gives a window of 420 by 600.
    const auto size = window.getLocalArea (editor.get(), editor->getLocalBounds());
    window.setSize (size.getWidth(), size.getHeight());
}

void EmbeddedFace::setScaleFactor (float scaleFactor)
{
    editor->setScaleFactor (scaleFactor);
    resizeToEditor();
}

juce::Point<int> EmbeddedFace::getSize() const
{
    return { window.getWidth(), window.getHeight() };
}

void EmbeddedFace::embedIn (unsigned long parentWindow)
{
    window.addToDesktop (0, (void*) (uintptr_t) parentWindow);
    window.setVisible (true);
}

void EmbeddedFace::setVisible (bool shouldBeVisible)
{
    window.setVisible (shouldBeVisible);
}

void* EmbeddedFace::getWindowHandle() const
{
    return window.getWindowHandle();
}

//==============================================================================
void EmbeddedFace::setFromHost (const juce::String& parameterId, float value)
{
    auto* parameter = processor.apvts.getParameter (parameterId);

    if (parameter == nullptr)
        return;

    // setValueNotifyingHost calls the listeners before it returns, so the flag is up for their
    // callback and drops back when this scope ends.
    const juce::ScopedValueSetter<bool> fromHost (takingHostValue, true);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));

    // The LED shows the host's Bypass at once, not at the editor's next poll.
    editor->repaint();
}

void EmbeddedFace::setHostBypassed (bool isHostBypassed)
{
    editor->setHostBypassed (isHostBypassed);
}

void EmbeddedFace::idle()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    while (kr7shared::dispatchNextMessage (true))
    {
    }

    kr7shared::serviceEventLoopDescriptors();
}

//==============================================================================
juce::RangedAudioParameter* EmbeddedFace::parameterAt (int parameterIndex) const
{
    const auto& all = processor.getParameters();
    // Null for an index that is negative or too large, or a parameter of another type; the
    // callbacks then do nothing, so inGesture is not indexed out of bounds.
    return juce::isPositiveAndBelow (parameterIndex, all.size()) ? dynamic_cast<juce::RangedAudioParameter*> (all[parameterIndex]) : nullptr;
}

void EmbeddedFace::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue)
{
    const auto* parameter = parameterAt (parameterIndex);

    if (takingHostValue || parameter == nullptr)
        return;

    // A change outside a gesture (the footswitch's press) is a gesture of its own.
    const auto ownGesture = inGesture[(size_t) parameterIndex] == 0;

    if (ownGesture)
        client.gestureBegan (parameter->paramID);

    client.valueChanged (parameter->paramID, parameter->convertFrom0to1 (newValue));

    // In a knob's drag the entry is already 1, so only the value goes out here, between the calls
    // the two gesture callbacks make.
    if (ownGesture)
        client.gestureEnded (parameter->paramID);
}

void EmbeddedFace::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    if (const auto* parameter = parameterAt (parameterIndex))
    {
        inGesture[(size_t) parameterIndex] = 1;
        client.gestureBegan (parameter->paramID);
    }
}

void EmbeddedFace::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
{
    if (const auto* parameter = parameterAt (parameterIndex))
    {
        inGesture[(size_t) parameterIndex] = 0;
        client.gestureEnded (parameter->paramID);
    }
}
