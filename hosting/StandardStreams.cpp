/*
 * Moves bytes between JUCE's streams and the process's standard input and output, repeating
 * partial or interrupted system calls and counting the bytes itself, since a pipe has no position
 * to ask for.
 */
#include "StandardStreams.h"

#include <cerrno>

#include <unistd.h>

namespace kr7host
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
        const auto got = ::read (STDIN_FILENO, dest + total, (size_t) (maxBytesToRead - total));

        if (got < 0 && errno == EINTR)
            continue;

        // Zero is the end of the input; an error counts as the end too, so the caller gets a short
        // count.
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

    // Skipping reads and discards through read(), which advances position; input that ends too
    // soon leaves it short of newPosition.
    skipNextBytes (newPosition - position);
    return position == newPosition;
}

//==============================================================================
bool StandardOutputStream::write (const void* data, size_t numBytes)
{
    const auto* source = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        const auto written = ::write (STDOUT_FILENO, source, numBytes);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        // A pipe may take only part: 4096 of 10000 bytes leaves 5904 for the next pass.
        source += written;
        numBytes -= (size_t) written;
        position += written;
    }

    return true;
}

} // namespace kr7host
