// RealtimeCounter where the C library's functions cannot be interposed (the
// Windows build): it counts nothing, so its counts are -1, which no test
// takes for "none"; the tests that count are left out there.
#include "RealtimeCounter.h"

namespace kr7test
{
RealtimeCounter::RealtimeCounter() = default;
RealtimeCounter::~RealtimeCounter() = default;

int RealtimeCounter::allocations() const
{
    return -1;
}

int RealtimeCounter::frees() const
{
    return -1;
}

int RealtimeCounter::mutexLocks() const
{
    return -1;
}

bool RealtimeCounter::countsMutexLocks()
{
    return false;
}
} // namespace kr7test
