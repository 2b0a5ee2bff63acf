#pragma once

#include <clap/events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>

namespace kr7clap
{
/** One change the face made: a gesture's begin or end, or a value, as the
    CLAP event of that type for a parameter.
*/
struct FaceChange
{
    uint16_t type; // CLAP_EVENT_PARAM_GESTURE_BEGIN, _END or CLAP_EVENT_PARAM_VALUE
    clap_id paramId;
    double value;
};

//==============================================================================
/** The face's changes on their way to the host, in the order the face made
    them: the main thread adds them, and process or flush, whichever the host
    calls next, hands them over as output events.

    Between the two threads is a ring of fixed size that neither locks nor
    allocates; what the main thread adds while the ring is full waits on the
    main thread, in order, and goes into the ring as room comes.
*/
class ChangesToHost
{
public:
    /** Main thread: adds a change after all the others. */
    void add (const FaceChange& change);

    /** Main thread: moves what waits into the ring; true if anything is still to be handed over. */
    bool moveWaiting();

    /** Process or flush (never both at once): hands over what the ring holds,
        up to the first event the host's list refuses.
    */
    void handOver (const clap_output_events& events) noexcept;

private:
    static constexpr uint32_t ringSize = 256;

    std::deque<FaceChange> waiting;
    std::array<FaceChange, ringSize> ring {};
    std::atomic<uint32_t> added { 0 }, handedOver { 0 }; // counts, each read modulo ringSize
};

} // namespace kr7clap
