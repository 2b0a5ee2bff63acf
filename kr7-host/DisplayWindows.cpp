// Windows has no X display to keep from or to lose: a window's desktop stays
// while the process runs, so there is nothing to hide and nothing to watch.
#include "Display.h"

#include <cstdlib>

namespace kr7host
{
DisplayLoss::DisplayLoss (const juce::String& commandNameToSay, kr7audiofiles::UnfinishedFiles* filesBeingWritten, std::function<void()> toDoBeforeEnding)
    : commandName (commandNameToSay)
    , unfinishedFiles (filesBeingWritten)
    , beforeEnding (std::move (toDoBeforeEnding))
{
}

DisplayLoss::~DisplayLoss() = default;

void DisplayLoss::endIfLost() {}

int DisplayLoss::handleIOError (void*)
{
    return 0;
}

// Never reached: no display is ever lost here.
void DisplayLoss::end (bool)
{
    std::_Exit (1);
}
} // namespace kr7host
