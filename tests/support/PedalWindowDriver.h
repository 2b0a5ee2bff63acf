#pragma once

#include "PatienceAndTemporaries.h"
#include "Source/EditorLayout.h"

#include <juce_graphics/juce_graphics.h>

// Real mouse input on the pedal's window, through xdotool on the test's X
// display, for every test that drives the window a host opens: in the test
// process or in kr7-host.
namespace kr7test
{
/** Where the face's controls lie in the window at scale 1, as the editor lays them out. */
using Kr7FaceLayout::footswitchSquare, Kr7FaceLayout::ledCentre;
const juce::Point<int> footswitchCentre = footswitchSquare.getCentre(), rateCentre = Kr7FaceLayout::rateKnob.getCentre(),
                       depthCentre = Kr7FaceLayout::depthKnob.getCentre();

/** Runs xdotool with these arguments and says whether it worked; what it
    printed goes to output when one is given.
*/
inline bool xdotool (const juce::StringArray& arguments, juce::String* output = nullptr)
{
    juce::ChildProcess process;
    juce::StringArray command ("xdotool");
    command.addArray (arguments);

    if (! process.start (command))
        return false;

    const auto printed = process.readAllProcessOutput();

    if (output != nullptr)
        *output = printed;

    return process.waitForProcessToFinish (patienceMilliseconds) && process.getExitCode() == 0;
}

/** xdotool's arguments that move the pointer to a point of an X window, in the window's pixels. */
inline juce::StringArray pointerOnWindow (unsigned long window, juce::Point<int> where)
{
    return { "mousemove", "--window", juce::String ((juce::int64) window), juce::String (where.x), juce::String (where.y) };
}

/** Clicks the left button at a point of an X window. */
inline bool clickOnWindow (unsigned long window, juce::Point<int> where)
{
    auto command = pointerOnWindow (window, where);
    command.addArray ({ "click", "1" });
    return xdotool (command);
}
} // namespace kr7test
