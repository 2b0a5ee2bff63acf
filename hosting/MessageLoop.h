#pragma once

#include "shared/JuceCompat.h"

#include <functional>

namespace kr7hosting
{
// The message loop, run on this thread, the message thread: editors, their
// timers and their window events all run on it. Header-only, so that programs
// on either JUCE build (the plug-in's tests as well as the hosting library's
// users) pump their messages the same way.

/** A time limit that starts when it is made, for a wait on a condition. */
class Deadline
{
public:
    explicit Deadline (int milliseconds)
        : end (juce::Time::getMillisecondCounterHiRes() + milliseconds)
    {
    }

    bool hasPassed() const { return juce::Time::getMillisecondCounterHiRes() >= end; }

private:
    double end;
};

/** Runs the message loop until the condition holds or the time is up; says
    whether it held. The condition is checked between messages.
*/
inline bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const Deadline deadline (timeoutMilliseconds);

    while (! condition())
    {
        if (deadline.hasPassed())
            return false;

        if (! kr7shared::dispatchNextMessage (true))
            juce::Thread::sleep (1);
    }

    return true;
}

/** Runs the message loop for a while. */
inline void runMessageLoop (int milliseconds)
{
    runMessageLoopUntil ([] { return false; }, milliseconds);
}
} // namespace kr7hosting
