#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace kr7host
{
/** A few seconds of plucked-string chords played as arpeggios, in stereo: the
    clean, decaying guitar a chorus pedal is made for. The same every time.
*/
juce::AudioBuffer<float> synthesiseArpeggio (double sampleRate);

} // namespace kr7host
