#pragma once

#include <juce_core/juce_core.h>

namespace kr7audiofiles
{
//==============================================================================
/** The process's standard input as a stream, read front to back as a pipe
    allows: setPosition only skips forward, and the length is unknown.
*/
class StandardInputStream : public juce::InputStream
{
public:
    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override { return exhausted; }
    juce::int64 getPosition() override { return position; }
    int read (void* destBuffer, int maxBytesToRead) override;
    bool setPosition (juce::int64 newPosition) override;

private:
    juce::int64 position = 0;
    bool exhausted = false;
};

//==============================================================================
/** A file descriptor as a stream, each write handed to the system at once (the
    writers write whole stretches). A write the system refuses keeps its errno,
    so that the message can say why: a full disk, a file too large, a closed pipe.
    Writes that the system takes only in part are carried on until all is out or
    the system refuses, which is where a full disk shows.
*/
class DescriptorOutputStream : public juce::OutputStream
{
public:
    /** canSeek: setPosition may move (a file of kr7-host's own); otherwise it only
        succeeds where the stream already is (standard output, which may be a pipe).
    */
    DescriptorOutputStream (int descriptorToWrite, bool canSeek);

    void flush() override {}
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    bool write (const void* data, size_t numBytes) override;

    bool canSeek() const noexcept { return seekable; }

    /** Puts what was written on the disk (fsync); false if the system refuses. */
    bool sync();

    /** The errno of the first write, seek or sync the system refused; 0 if none. */
    int getError() const noexcept { return error; }

private:
    bool refused (int errorNumber);

    const int descriptor;
    const bool seekable;
    juce::int64 position = 0;
    int error = 0;
};

/** The system's reason for an errno, as a message continues it: "no space left on device". */
juce::String describeSystemError (int errorNumber);

/** The system's reason in a failure of JUCE's file functions ("Permission denied"),
    written as describeSystemError writes it.
*/
juce::String describeSystemError (const juce::Result& failure);

} // namespace kr7audiofiles
