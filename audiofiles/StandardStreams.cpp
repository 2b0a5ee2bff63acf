#include "StandardStreams.h"
#include "PosixOnWindows.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace kr7audiofiles
{
//==============================================================================
int StandardInputStream::read (void* destBuffer, int maxBytesToRead)
{
    auto* dest = static_cast<char*> (destBuffer);
    int total = 0;

    // A pipe hands over what its writer has written so far: keep reading until
    // the request is met or the writer has closed its end.
    while (total < maxBytesToRead && ! exhausted)
    {
        const auto got = ::read (STDIN_FILENO, dest + total, (unsigned int) (maxBytesToRead - total));

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
            exhausted = true;
        else
            total += (int) got;
    }

    position += total;
    return total;
}

bool StandardInputStream::setPosition (juce::int64 newPosition)
{
    if (newPosition < position)
        return false;

    skipNextBytes (newPosition - position);
    return position == newPosition;
}

//==============================================================================
DescriptorOutputStream::DescriptorOutputStream (int descriptorToWrite, bool canSeek)
    : descriptor (descriptorToWrite)
    , seekable (canSeek)
{
}

bool DescriptorOutputStream::setPosition (juce::int64 newPosition)
{
    if (newPosition == position)
        return true;

    if (! seekable)
        return false;

    if (::lseek (descriptor, (off_t) newPosition, SEEK_SET) < 0)
        return refused (errno);

    position = newPosition;
    return true;
}

bool DescriptorOutputStream::write (const void* data, size_t numBytes)
{
    const auto* source = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        const auto written = ::write (descriptor, source, numBytes);

        if (written < 0 && errno == EINTR)
            continue;

        // errno is read at once, before anything else can change it.
        if (written < 0)
            return refused (errno);

        if (written == 0)
            return refused (EIO);

        source += written;
        numBytes -= (size_t) written;
        position += written;
    }

    return true;
}

bool DescriptorOutputStream::sync()
{
    return ::fsync (descriptor) == 0 || refused (errno);
}

bool DescriptorOutputStream::refused (int errorNumber)
{
    // The first reason is the one that counts: a writer that fails often tries
    // to put its header right after, which fails for the same reason or another.
    if (error == 0)
        error = errorNumber;

    return false;
}

juce::String describeSystemError (int errorNumber)
{
    return describeSystemError (juce::Result::fail (std::strerror (errorNumber)));
}

juce::String describeSystemError (const juce::Result& failure)
{
    // glibc's text ("No space left on device"), or Windows's sentence with its
    // line end ("File already exists.\r\n"), to follow a colon in a message.
    auto text = failure.getErrorMessage().trimEnd();

    if (text.endsWithChar ('.'))
        text = text.dropLastCharacters (1);

    return text.substring (0, 1).toLowerCase() + text.substring (1);
}

} // namespace kr7audiofiles
