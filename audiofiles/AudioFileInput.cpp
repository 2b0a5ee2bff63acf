#include "AudioFileInput.h"
#include "SequentialReaders.h"
#include "StandardStreams.h"

#include <limits>

#include <unistd.h>

namespace kr7audiofiles
{
namespace
{
/** The sample rates kr7-host renders at: from telephone audio to eight times
    96 kHz. The plug-in would run far beyond them, but a rate outside them in a
    file's header is a damaged header, not audio.
*/
constexpr double lowestSampleRate = 8000.0, highestSampleRate = 768000.0;

/** Why the reader cannot be read from, or ok. */
juce::Result checkReadable (const SequentialReader& reader, const juce::String& name)
{
    if (reader.getRefusal().isNotEmpty())
        return juce::Result::fail (name + " " + reader.getRefusal());

    if (! (reader.sampleRate >= lowestSampleRate && reader.sampleRate <= highestSampleRate))
        return juce::Result::fail (name + " declares a sample rate of " + juce::String::formatted ("%.0f", reader.sampleRate) + " Hz; kr7-host renders at "
                                   + juce::String (lowestSampleRate, 0) + " to " + juce::String (highestSampleRate, 0) + " Hz");

    return juce::Result::ok();
}

juce::String describeFrames (juce::int64 frames, double sampleRate)
{
    return juce::String ((double) frames / sampleRate, 2) + " s";
}
} // namespace

//==============================================================================
AudioFileInput::AudioFileInput() = default;
AudioFileInput::~AudioFileInput() = default;

juce::Result AudioFileInput::open (const AudioPath& path)
{
    if (! path.has_value())
    {
        name = "standard input";

        if (isatty (STDIN_FILENO) != 0)
            return juce::Result::fail ("standard input is a terminal; \"-\" reads a WAV piped into kr7-host");

        return open (createWavReader (std::make_unique<StandardInputStream>()), name);
    }

    name = path->getFullPathName();

    if (! path->existsAsFile())
        return juce::Result::fail ("no such file: " + name);

    auto stream = std::make_unique<juce::FileInputStream> (*path);

    if (stream->failedToOpen())
        return juce::Result::fail ("cannot read " + name + ": " + describeSystemError (stream->getStatus()));

    auto recognised = createSequentialReader (std::move (stream));

    if (recognised == nullptr)
        return juce::Result::fail ("cannot read " + name + " as audio (" + describeFormatsRead() + ")");

    return open (std::move (recognised), name);
}

juce::Result AudioFileInput::open (std::unique_ptr<SequentialReader> readerToUse, const juce::String& nameToUse)
{
    reader = std::move (readerToUse);
    name = nameToUse;
    return checkReadable (*reader, name);
}

int AudioFileInput::getNumChannels() const
{
    return (int) reader->numChannels;
}

double AudioFileInput::getSampleRate() const
{
    return reader->sampleRate;
}

juce::int64 AudioFileInput::getLengthInFrames() const
{
    return reader->isLengthKnown() ? reader->lengthInSamples : -1;
}

int AudioFileInput::read (juce::AudioBuffer<float>& buffer, int start, int numFrames)
{
    const auto wanted = (int) std::min ((juce::int64) numFrames, reader->lengthInSamples - position);

    if (status.failed() || wanted <= 0)
        return 0;

    const auto readable = reader->read (&buffer, start, wanted, position, true, true);
    const auto found = (int) (reader->getFramesFound() - position);
    position += found;

    if (! readable || reader->isDamaged())
        status = juce::Result::fail (name + " is damaged: its audio cannot be decoded after " + describeFrames (position, getSampleRate())
                                     + " (" + juce::String (position) + " frames)");
    else if (found < wanted && reader->isLengthKnown())
        status = juce::Result::fail (name + " is cut short: its audio ends after " + describeFrames (position, getSampleRate()) + " of "
                                     + describeFrames (reader->lengthInSamples, getSampleRate()) + " (" + juce::String (position)
                                     + " of " + juce::String (reader->lengthInSamples) + " frames)");
    else if (found < wanted && reader->isCutShort())
        status = juce::Result::fail (name + " is cut short: its audio ends after " + describeFrames (position, getSampleRate()) + " ("
                                     + juce::String (position) + " frames)");

    return found;
}

//==============================================================================
juce::Result readAudioFile (const juce::File& file, AudioFileContents& contents)
{
    AudioFileInput input;

    if (const auto opened = input.open (file); opened.failed())
        return opened;

    const auto length = input.getLengthInFrames();

    if (length < 0 || length > std::numeric_limits<int>::max())
        return juce::Result::fail (input.getName() + (length < 0 ? " does not give its length" : " is too long"));

    contents.samples.setSize (input.getNumChannels(), (int) length);
    contents.sampleRate = input.getSampleRate();
    input.read (contents.samples, 0, (int) length);
    return input.getStatus();
}

} // namespace kr7audiofiles
