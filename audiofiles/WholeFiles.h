#pragma once

#include <juce_core/juce_core.h>

namespace kr7audiofiles
{
class UnfinishedFiles;

// Files read or written whole at once: saved states and pictures.

/** Reads a file's whole contents. */
juce::Result readBinaryFile (const juce::File& file, juce::MemoryBlock& bytes);

/** Writes the bytes as the file's whole contents. */
juce::Result writeBinaryFile (const juce::File& file, const juce::MemoryBlock& bytes, UnfinishedFiles* unfinishedFiles = nullptr);

} // namespace kr7audiofiles
