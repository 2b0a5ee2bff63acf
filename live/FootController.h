#pragma once

#include "shared/Presets.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace kr7live
{
//==============================================================================
/** What a MIDI foot controller reaches on the pedal. */
enum class PedalControl
{
    rate,
    depth,
    bypass
};

constexpr int numPedalControls = 3;

/** A control's new value from a frame of the period on, or a preset's values
    for every control.
*/
struct ControlChange
{
    int frame = 0;
    PedalControl control = PedalControl::rate;
    float value = 0.0f; // normalised, 0 to 1
    bool toggles = false; // instead of the value: the opposite of the control's value when it applies
    const kr7shared::presets::Preset* preset = nullptr; // instead of all that: its Rate, its Depth and the footswitch off
};

/** The control changes of one period, in the order of their frames. */
struct ControlChanges
{
    virtual ~ControlChanges() = default;

    /** The next change into change; false when there are no more. */
    virtual bool next (ControlChange& change) noexcept = 0;
};

//==============================================================================
/** Which MIDI control change numbers move which control, and how. */
struct ControllerMap
{
    /** Controller numbers 20 to 22: in MIDI's block of numbers that have no
        assigned meaning, clear of what foot controllers and expression pedals
        send by default (1 modulation, 4 foot controller, 7 volume, 11
        expression, 64 to 69 the sustain and other pedals' switches).
    */
    std::array<int, numPedalControls> numbers { 20, 21, 22 }; // by PedalControl

    int channel = 0; // 1 to 16, or 0 for every channel

    /** Bypass on a momentary switch: each press toggles it. Otherwise a
        latching switch sets it: on from 64 up, off below.
    */
    bool bypassToggles = false;
};

constexpr int highestControllerNumber = 127;
constexpr int highestMidiChannel = 16;

/** A switch counts as down from this value up, as MIDI's switch controllers do. */
constexpr int switchOnValue = 64;

//==============================================================================
/** Reads the control changes that a ControllerMap names out of raw MIDI
    messages, one whole message at a time, as JACK delivers them. Whatever else
    comes (notes, other channels, other controllers, system exclusive, a running
    status or a message cut short) does nothing. A Program Change n on the
    map's channel selects the factory preset n (0 the first, in the table's
    order); one beyond the last preset does nothing. Real-time safe: it
    allocates and locks nothing.
*/
class FootController
{
public:
    explicit FootController (const ControllerMap& mapToUse = {})
        : map (mapToUse)
    {
    }

    /** The change a message makes at a frame into change; false for a message that makes none. */
    bool read (const std::uint8_t* data, size_t size, int frame, ControlChange& change) noexcept;

private:
    const ControllerMap map;
    bool switchDown = false; // the bypass switch's last value, for toggling on a press
};

} // namespace kr7live
