#include "Display.h"

#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <iostream>

#include <unistd.h>

namespace kr7host
{
namespace
{
/** The one DisplayLoss in force. Xlib's handler takes no user data, and its
    handler is the process's, so the watch it reaches is too.
*/
std::atomic<DisplayLoss*>& activeLoss()
{
    static std::atomic<DisplayLoss*> active { nullptr };
    return active;
}
} // namespace

//==============================================================================
DisplayLoss::DisplayLoss (const juce::String& commandNameToSay, kr7audiofiles::UnfinishedFiles* filesBeingWritten, std::function<void()> toDoBeforeEnding)
    : commandName (commandNameToSay)
    , unfinishedFiles (filesBeingWritten)
    , beforeEnding (std::move (toDoBeforeEnding))
{
    jassert (activeLoss().load() == nullptr);
    activeLoss().store (this);
    previousHandler = reinterpret_cast<void*> (XSetIOErrorHandler ([] (Display* display) { return handleIOError (display); }));
}

DisplayLoss::~DisplayLoss()
{
    // A thread that found its display gone waits in the handler for this.
    if (lost.load())
        end (true);

    XSetIOErrorHandler (reinterpret_cast<XIOErrorHandler> (previousHandler));
    activeLoss().store (nullptr);
}

void DisplayLoss::endIfLost()
{
    if (lost.load())
        end (true);
}

int DisplayLoss::handleIOError (void*)
{
    auto* loss = activeLoss().load();
    loss->lost.store (true);

    const auto onMessageThread = juce::MessageManager::existsAndIsCurrentThread();

    if (onMessageThread || ! loss->beforeEnding)
        loss->end (onMessageThread);

    // Xlib ends the process as soon as this returns: the message thread ends it instead.
    for (;;)
        ::pause();
}

void DisplayLoss::end (bool onMessageThread)
{
    if (onMessageThread && beforeEnding)
        beforeEnding();

    const auto filesWritten = unfinishedFiles != nullptr ? unfinishedFiles->abandon() : 0;

    std::cerr << "kr7-host: " << commandName << " ended: the X display went away"
              << (unfinishedFiles == nullptr ? "" : (filesWritten == 0 ? "; nothing was written" : "; nothing more was written")) << std::endl;
    std::_Exit (1);
}

} // namespace kr7host
