#pragma once

#include "StandardStreams.h"

#include <memory>
#include <mutex>
#include <vector>

namespace kr7audiofiles
{
//==============================================================================
/** The hidden files a command is writing, so that a command stopped by a
    signal can take them away from another thread before it ends. Every
    OutputFile that is given one lists its hidden file here until it is put in
    place or dropped.
*/
class UnfinishedFiles
{
public:
    /** Removes every hidden file still listed and, from then on, lets no file be
        put in place: called once, as a stopped command ends. Returns how many
        files had been put in place before.
    */
    int abandon();

private:
    friend class OutputFile;

    void add (const juce::File& hiddenFile);
    void forget (const juce::File& hiddenFile);

    /** Renames the hidden file over its destination: 0, or the system's errno.
        Once abandon() has come, it waits for good, as the command is ending.
    */
    int putInPlace (const juce::File& hiddenFile, const juce::File& destination);

    std::mutex lock;
    std::vector<juce::File> files;
    int filesPutInPlace = 0;
};

//==============================================================================
/** A file kr7-host writes, handled by what the name is:

    - a regular file, or a name that does not exist yet: written through a hidden
      file beside it and renamed over it only when every byte is out, so it is
      never left half-written: it holds either its old contents or the new ones;
    - a symbolic link: the file it points to is replaced so, and the link stays a
      link (a dangling link gets its target made);
    - a character device or a named pipe (/dev/null, /dev/stdout, a pipe some
      program reads): written straight through, in order, and never replaced;
    - a folder, a socket or a block device: refused by checkWritable().

    A failure says the system's reason.
*/
class OutputFile
{
public:
    explicit OutputFile (const juce::File& destination, UnfinishedFiles* unfinishedFiles = nullptr);
    ~OutputFile();

    juce::Result open();

    DescriptorOutputStream& getStream() noexcept { return *stream; }

    /** Puts the file in place once all of it is out (for a device or a pipe: once
        the system took all of it).
    */
    juce::Result commit();

    /** The stream's failure, with the reason the system gave for it. */
    juce::Result failure() const;

private:
    juce::Result failure (int errorNumber) const;

    const juce::File destination;
    UnfinishedFiles* const unfinishedFiles;
    juce::File target; // the file replaced: the destination, or where its links lead
    std::unique_ptr<juce::TemporaryFile> hiddenFile; // none when written straight through
    int descriptor = -1;
    std::unique_ptr<DescriptorOutputStream> stream;

    JUCE_DECLARE_NON_COPYABLE (OutputFile)
};

/** "could not write NAME", and the system's reason when it gave one (errorNumber not 0). */
juce::Result writeFailure (const juce::String& name, int errorNumber);

/** Fails with a reason when the file could not be written where it is: its folder
    is missing or read-only, or the name is a folder, a socket or a block device.
    Lets a command refuse before hours of work rather than after.
*/
juce::Result checkWritable (const juce::File& file);

/** Whether the name is a character device or a named pipe, which OutputFile
    writes straight through.
*/
bool isWrittenStraightThrough (const juce::File& file);

} // namespace kr7audiofiles
