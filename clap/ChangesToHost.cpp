/*
 * Passes changes from an overflow queue into a ring with one writer and one reader. add and
 * moveWaiting fill slots and advance added, while handOver reads slots and advances handedOver, so
 * neither side writes the other's count. Each count is stored with release once its slot is done
 * with and loaded with acquire by the other thread, so a slot is not read before it is filled or
 * refilled before it is read.
 */
#include "ChangesToHost.h"

namespace kr7clap
{
void ChangesToHost::add (const FaceChange& change)
{
    waiting.push_back (change);
    moveWaiting();
}

bool ChangesToHost::moveWaiting()
{
    auto end = added.load (std::memory_order_relaxed);

    // The counts wrap as uint32_t, and their unsigned difference is still the number of filled
    // slots. With added at 300 and handedOver at 44 it is 256: full.
    while (! waiting.empty() && end - handedOver.load (std::memory_order_acquire) < ringSize)
    {
        ring[end % ringSize] = waiting.front();
        waiting.pop_front();
        added.store (++end, std::memory_order_release);
    }

    return end != handedOver.load (std::memory_order_acquire) || ! waiting.empty();
}

void ChangesToHost::handOver (const clap_output_events& events) noexcept
{
    const auto end = added.load (std::memory_order_acquire);

    for (auto next = handedOver.load (std::memory_order_relaxed); next != end; ++next)
    {
        const auto& change = ring[next % ringSize];
        bool taken = false;

        if (change.type == CLAP_EVENT_PARAM_VALUE)
        {
            const clap_event_param_value event { { sizeof (clap_event_param_value), 0, CLAP_CORE_EVENT_SPACE_ID, change.type, 0 },
                                                 change.paramId,
                                                 nullptr,
                                                 -1,
                                                 -1,
                                                 -1,
                                                 -1,
                                                 change.value };
            taken = events.try_push (&events, &event.header);
        }
        else
        {
            const clap_event_param_gesture event { { sizeof (clap_event_param_gesture), 0, CLAP_CORE_EVENT_SPACE_ID, change.type, 0 }, change.paramId };
            taken = events.try_push (&events, &event.header);
        }

        if (! taken)
            return;

        handedOver.store (next + 1, std::memory_order_release);
    }
}

} // namespace kr7clap
