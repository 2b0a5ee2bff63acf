#pragma once

#include "PedalParameters.h"
#include "engine/Chorus.h"

#include <clap/events.h>
#include <clap/process.h>
#include <clap/stream.h>

#include <array>
#include <atomic>

namespace kr7clap
{
//==============================================================================
/** One CLAP plug-in instance: the chorus engine driven as the VST3's processor
    drives it, with nothing of JUCE, its parameters changed at the frame each
    event names.

    The held values are what the host reads back and the state keeps; the
    audio thread sets them from events and the main thread from a loaded
    state or the face, so they are atomics. A modulation is the audio thread's alone: it
    adds to a knob's held value, within the knob's range, and is never read
    back.
*/
class Pedal
{
public:
    explicit Pedal (int numChannelsToPlay);

    Pedal (const Pedal&) = delete;
    Pedal& operator= (const Pedal&) = delete;

    int getNumChannels() const noexcept { return numChannels; }

    /** Prepares the voices at the host's rate (or the last usable one). */
    void activate (double hostSampleRate);

    /** Runs a block, split at each event's frame. */
    clap_process_status process (const clap_process& block) noexcept;

    /** Takes the events' values while not processing. */
    void flush (const clap_input_events& events) noexcept;

    /** Main thread: sets a parameter, by index, as an event of the host's would. */
    void setValue (uint32_t index, double value) noexcept;

    /** The value a host reads back for a parameter, by index. */
    double valueAt (uint32_t index) const noexcept { return held[index].load(); }

    /** Writes the held values (see docs/clap.md for the bytes). */
    bool save (const clap_ostream& stream) const;

    /** Reads the held values, or refuses a damaged or truncated stream and
        leaves everything as it was.
    */
    bool load (const clap_istream& stream);

private:
    void apply (const clap_event_header& event) noexcept;
    /** Runs frames start to end of the channels at the values as they stand. */
    void runEngine (float* const* channels, uint32_t start, uint32_t end) noexcept;
    float effectiveValue (uint32_t index) const noexcept;

    const int numChannels;

    kr7engine::Voices voices;
    double sampleRate = kr7engine::defaultSampleRate;
    kr7engine::LfoSine lfoSine; // looks up the vector sine once, here, never on the audio thread
    kr7engine::BlockSettingsCache blockSettings;
    kr7engine::FiniteSettings finiteSettings;

    std::array<std::atomic<float>, numParameters> held;
    std::array<double, numParameters> modulation {};
};

} // namespace kr7clap
