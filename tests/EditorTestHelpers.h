#pragma once

#include "PluginEditor.h"
#include "hosting/MessageLoop.h"

#include <functional>
#include <vector>

namespace kr7test
{
using kr7host::runMessageLoop;
using kr7host::runMessageLoopUntil;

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
} // namespace kr7test
