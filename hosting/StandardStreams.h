#pragma once

#include <juce_core/juce_core.h>

namespace kr7host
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
/** The process's standard output as a stream, written front to back: it may
    be a pipe, so setPosition only succeeds where the stream already is.
*/
class StandardOutputStream : public juce::OutputStream
{
public:
    void flush() override {}
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override { return newPosition == position; }
    bool write (const void* data, size_t numBytes) override;

private:
    juce::int64 position = 0;
};

} // namespace kr7host
