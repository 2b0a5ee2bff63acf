#pragma once

namespace kr7test
{
/** Counts what a real-time audio thread must never do: allocate or free memory
    through any of the C allocation functions (operator new, std::vector and
    JUCE's HeapBlock all end there), or lock a mutex. It counts on the thread
    that creates it, for as long as it lives.

    The test binary replaces malloc, calloc, realloc, free, posix_memalign,
    aligned_alloc, memalign, valloc, pvalloc and pthread_mutex_lock (or, in a
    sanitizer build, hooks the sanitizer's allocator), and exports them, so
    that a plug-in module loaded with dlopen calls them too: counting covers
    the module's code, JUCE inside it and the dynamic loader's work for it.
*/
class RealtimeCounter
{
public:
    RealtimeCounter();
    ~RealtimeCounter();

    int allocations() const;
    int frees() const;
    int mutexLocks() const;

    /** Whether mutexLocks() counts: not in a sanitizer build, whose runtime
        owns pthread_mutex_lock (it then stays 0).
    */
    static bool countsMutexLocks();
};
} // namespace kr7test
