#pragma once

#include "PluginEditor.h"
#include "hosting/MessageLoop.h"

#include <functional>
#include <vector>

namespace kr7test
{
using kr7hosting::runMessageLoop;
using kr7hosting::runMessageLoopUntil;

//==============================================================================
/** Installed as a component's cached image, it counts the repaints that the
    component asks for: whole ones (repaint()) and partial ones (a child's repaint
    or repaint (area)). It draws nothing, so take it off before rendering.
*/
struct RepaintCounter : public juce::CachedComponentImage
{
    int wholeRepaints = 0;
    std::vector<juce::Rectangle<int>> partialRepaints;
    std::function<void (juce::Rectangle<int>)> onPartialRepaint;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override {}

    int total() const { return wholeRepaints + (int) partialRepaints.size(); }
};

/** The component and its children as they paint, at the given scale. */
juce::Image renderComponent (juce::Component& component, float scale = 1.0f);

//==============================================================================
/** A clock at the rate of the editor's poll of "bypass", 15 Hz, that calls back
    on each tick. JUCE runs all its timers from one queue in the order they
    fall due, and one started now falls due after every running timer of the
    same period: so the editor's next poll runs before the clock's first tick,
    and before its k-th tick the editor has polled at least k - 1 more times,
    however late a busy machine lets the message thread get to them.
*/
class PollClock : private juce::Timer
{
public:
    explicit PollClock (std::function<void()> tickCallback);
    ~PollClock() override;

private:
    void timerCallback() override;

    std::function<void()> onTick;
};

/** Whether the X server shows the window (mapped, and all its parents too). */
bool isViewable (juce::ComponentPeer& peer);
} // namespace kr7test
