#pragma once

#include "HostedBundleTesting.h"

#include <vector>

namespace kr7test
{
/** A control's new value from a frame of the signal on, as a foot controller sets it. */
struct TimedSetting
{
    int frame;
    const char* name;
    float value;
};

/** The bundle that kr7-host live plays, rendered offline: a fresh instance
    with a saved state and the settings a host gives before the first block,
    and timed settings each set at the start of a block that starts at its frame.
*/
class OfflinePedal
{
public:
    OfflinePedal (std::vector<Change> settingsToUse, juce::MemoryBlock stateToLoad = {});

    /** The signal after some frames of silence, rendered in blocks split at the
        timed settings' frames (in order), from the frame where the signal starts.
    */
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& signal, int silentFrames, int length, const std::vector<TimedSetting>& timed = {});

private:
    std::unique_ptr<kr7hosting::HostedPlugin> plugin = loadBuiltBundle();
    const std::vector<Change> settings;
    const juce::MemoryBlock state;
};

} // namespace kr7test
