// The compressed formats where the build has no decoder or encoder library
// (the Windows build): no reader or writer, so that kr7-host says it cannot
// read such a file, or write one, as of any file it does not know.
#include "AudioWriters.h"
#include "SequentialReaders.h"

namespace kr7audiofiles
{
std::unique_ptr<SequentialReader> createFlacReader (std::unique_ptr<juce::InputStream>)
{
    return {};
}

std::unique_ptr<SequentialReader> createVorbisReader (std::unique_ptr<juce::InputStream>)
{
    return {};
}

std::unique_ptr<SequentialReader> createMp3Reader (std::unique_ptr<juce::InputStream>)
{
    return {};
}

std::unique_ptr<juce::AudioFormatWriter> createFlacWriter (juce::OutputStream*, double, int, int, juce::int64)
{
    return {};
}
} // namespace kr7audiofiles
