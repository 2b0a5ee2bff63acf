#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kr7host
{
/** Reads a file that --state names and checks that it holds the pedal's saved
    settings, as --save-state writes them or a VST3 host keeps them: the block the
    plug-in's getStateInformation writes (JUCE's binary wrapper round XML whose
    root is kr7shared::stateRootTag), optionally followed by the data JUCE's VST3 wrapper adds.
    Fails naming the file and what is wrong with it, so that a command refuses
    it before any work: the plug-in itself ignores a block that is not its own
    without a word, and would play at its defaults. Without a file (no --state)
    there is no state to read, and none is given.
*/
juce::Result readStateFile (const std::optional<juce::File>& file, std::optional<juce::MemoryBlock>& state);

} // namespace kr7host
