/*
 * Pads a signal with leading silence, runs it through the hosted plug-in and returns only the part
 * after the silence. Timed settings become block boundaries, because a change is addressed by
 * block number, not by frame. A saved state is restored before the render that applies the
 * settings.
 */
#include "OfflinePedal.h"

#include "JackTestServer.h"

namespace kr7test
{
OfflinePedal::OfflinePedal (std::vector<Change> settingsToUse, juce::MemoryBlock stateToLoad)
    : settings (std::move (settingsToUse))
    , state (std::move (stateToLoad))
{
}

juce::AudioBuffer<float> OfflinePedal::render (const juce::AudioBuffer<float>& signal, int silentFrames, int length, const std::vector<TimedSetting>& timed)
{
    const auto total = silentFrames + length;
    juce::AudioBuffer<float> audio (signal.getNumChannels(), total);
    audio.clear();

    for (int ch = 0; ch < signal.getNumChannels(); ++ch)
        audio.copyFrom (ch, silentFrames, signal, ch, 0, length);

    // One block up to each timed setting's frame, then the rest in one.
    std::vector<int> blocks;
    auto changes = settings;
    int blockStart = 0;

    for (const auto& setting : timed)
    {
        const auto frame = silentFrames + setting.frame;

        // A setting at the current boundary opens no new block: with 100 silent frames, length 200
        // and settings at 0, 50 and 50, the blocks are 100, 50 and 150, and the changes go to
        // blocks 1, 2 and 2.
        if (frame > blockStart)
        {
            blocks.push_back (frame - blockStart);
            blockStart = frame;
        }

        changes.push_back ({ (int) blocks.size(), setting.name, setting.value });
    }

    // A setting at the very end leaves no frames over, yet the size stays positive.
    blocks.push_back (juce::jmax (1, total - blockStart));

    if (plugin != nullptr)
    {
        if (! state.isEmpty())
            plugin->restoreState (state);

        const kr7hosting::RenderOptions options { kr7hosting::BlockPattern (blocks), toHostChanges (*plugin, changes), {} };
        EXPECT_TRUE (kr7hosting::render (*plugin, audio, JackTestServer::sampleRate, options).wasOk());
    }

    return excerpt (audio, silentFrames, length);
}

} // namespace kr7test
