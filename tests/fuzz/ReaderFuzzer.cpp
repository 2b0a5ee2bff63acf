// libFuzzer target: any bytes, read as kr7-host render reads an audio file of
// any format: the header, then the audio a stretch at a time to its end,
// through the same AudioFileInput. Nothing may
// crash, hang or leak, and the input keeps its word: no more frames than its
// length, and none once it has stopped.

#include "LibFuzzer.h"
#include "audiofiles/AudioFileInput.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
void check (bool condition, const char* what)
{
    if (! condition)
    {
        fprintf (stderr, "reader fuzzer: %s\n", what);
        abort();
    }
}

/** The stretch kr7-host render reads ahead is far larger; small ones cross
    every boundary of the decoders' own blocks.
*/
constexpr int stretch = 1000;

/** Enough channels for anything a header may claim: the render refuses more
    than two after opening, and the reader fills what it is given.
*/
constexpr int channelsGiven = 2;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    kr7audiofiles::AudioFileInput input;

    if (input.open (std::make_unique<juce::MemoryInputStream> (data, size, false), "fuzz").failed())
        return 0;

    check (input.getNumChannels() > 0, "no channels");
    juce::AudioBuffer<float> buffer (channelsGiven, stretch);
    const auto length = input.getLengthInFrames();
    juce::int64 framesRead = 0;

    for (;;)
    {
        const auto got = input.read (buffer, 0, stretch);
        check (got >= 0 && got <= stretch, "read more than asked");
        framesRead += got;

        if (got < stretch)
            break;
    }

    check (length < 0 || framesRead <= length, "read beyond the length");
    check (input.read (buffer, 0, stretch) == 0, "read on after the end");
    return 0;
}
