/*
 * Moves whole files between disk and memory, reporting failure as a juce::Result; writing goes
 * through an OutputFile that is opened, written, then committed.
 */
#include "WholeFiles.h"
#include "OutputFile.h"
#include "StandardStreams.h"

namespace kr7audiofiles
{
juce::Result readBinaryFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("no such file: " + file.getFullPathName());

    juce::FileInputStream stream (file);

    if (stream.failedToOpen())
        return juce::Result::fail ("cannot read " + file.getFullPathName() + ": " + describeSystemError (stream.getStatus()));

    // readIntoMemoryBlock appends, so old contents would stay in front of the file's. Clearing
    // only here leaves the caller's block untouched when the file is missing or won't open.
    bytes.reset();
    stream.readIntoMemoryBlock (bytes);

    return juce::Result::ok();
}

juce::Result writeBinaryFile (const juce::File& file, const juce::MemoryBlock& bytes, UnfinishedFiles* unfinishedFiles)
{
    OutputFile output (file, unfinishedFiles);

    if (const auto opened = output.open(); opened.failed())
        return opened;

    if (! output.getStream().write (bytes.getData(), bytes.getSize()))
        return output.failure();

    // Reached only after open and write both succeed; commit's own result goes to the caller.
    return output.commit();
}

} // namespace kr7audiofiles
