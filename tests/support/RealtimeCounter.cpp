/*
 * Counts one thread's allocations, frees and mutex locks between a counter's construction and its
 * destruction. The constructor does its setup, zeroes the thread's totals and then raises the
 * thread-local flag that the note functions test; the destructor lowers it. In an ordinary build,
 * calls arrive through replacements of the C functions, which note the call and pass it on to
 * glibc. In a sanitizer build they arrive through hooks in its allocator, and locks are not seen.
 * The totals belong to the thread, not to the object, so a second counter on the same thread
 * restarts them.
 */
#include "RealtimeCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KR7_SANITIZER_OWNS_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KR7_SANITIZER_OWNS_MALLOC 1
#endif

namespace
{
// The executable's own thread-local storage, which every thread has from its
// start: touching it allocates nothing, so it may be counted from inside malloc.
thread_local bool counting = false;
thread_local int allocationCount = 0;
thread_local int freeCount = 0;
thread_local int mutexLockCount = 0;

void noteAllocation()
{
    if (counting)
        ++allocationCount;
}

void noteFree (const volatile void* block)
{
    // free (nullptr) releases nothing, so it is not counted.
    if (counting && block != nullptr)
        ++freeCount;
}
} // namespace

#if KR7_SANITIZER_OWNS_MALLOC
// From the sanitizers' <sanitizer/allocator_interface.h>, which GCC does not ship.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*onMalloc) (const volatile void*, std::size_t),
                                                          void (*onFree) (const volatile void*));

namespace
{
// The sanitizer's runtime defines malloc and its kin; it calls these for every
// block it hands out or takes back, whichever function was used.
void onMalloc (const volatile void*, std::size_t) { noteAllocation(); }
void onFree (const volatile void* block) { noteFree (block); }

void startCounting()
{
    // The static runs the installation once per process, however many counters are made; a second
    // registration would count each block twice.
    [[maybe_unused]] static const auto installed = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree);
}
} // namespace

#else
// glibc's allocator under its other names, which its own malloc and kin use too.
extern "C" void* __libc_malloc (std::size_t) noexcept;
extern "C" void* __libc_calloc (std::size_t, std::size_t) noexcept;
extern "C" void* __libc_realloc (void*, std::size_t) noexcept;
extern "C" void __libc_free (void*) noexcept;
extern "C" void* __libc_memalign (std::size_t, std::size_t) noexcept;
extern "C" void* __libc_valloc (std::size_t) noexcept;
extern "C" void* __libc_pvalloc (std::size_t) noexcept;

namespace
{
using MutexLockFunction = int (*) (pthread_mutex_t*);
std::atomic<MutexLockFunction> libcMutexLock { nullptr };

MutexLockFunction findLibcMutexLock()
{
    // Threads may race to the first lookup, but they all store the same address, so no lock is
    // needed, and taking one here would recurse.
    auto lock = libcMutexLock.load();

    if (lock == nullptr)
    {
        // RTLD_NEXT skips the replacement below and finds the next definition in search order; a
        // plain lookup could return the replacement, which would then call itself without end.
        lock = reinterpret_cast<MutexLockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        libcMutexLock.store (lock);
    }

    return lock;
}

bool isPowerOfTwoOfPointers (std::size_t alignment)
{
    // With 8-byte pointers, 16 passes (16 & 15 is 0) and 24 fails (24 & 23 is 16). Zero passes the
    // first two tests, hence the third.
    return alignment % sizeof (void*) == 0 && (alignment & (alignment - 1)) == 0 && alignment != 0;
}

// Outside any counted stretch, so that looking it up is never counted.
void startCounting() { findLibcMutexLock(); }
} // namespace

extern "C"
{
    void* malloc (std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* block, std::size_t size) noexcept
    {
        // Counts as one allocation even when the old block is moved or released, since glibc does
        // that inside this call and not through free below.
        noteAllocation();
        return __libc_realloc (block, size);
    }

    void free (void* block) noexcept
    {
        noteFree (block);
        __libc_free (block);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
    {
        // Noted before the checks, so a call that fails counts too. Errors are returned as codes,
        // and *result is then left as it was.
        noteAllocation();

        if (! isPowerOfTwoOfPointers (alignment))
            return EINVAL;

        auto* block = __libc_memalign (alignment, size);

        if (block == nullptr)
            return ENOMEM;

        *result = block;
        return 0;
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* valloc (std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_valloc (size);
    }

    void* pvalloc (std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_pvalloc (size);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
    {
        if (counting)
            ++mutexLockCount;

        // Threads that never made a counter lock through here too, perhaps before any exists, so
        // the address is looked up on demand.
        return findLibcMutexLock() (mutex);
    }
}
#endif

namespace kr7test
{
RealtimeCounter::RealtimeCounter()
{
    // Must come before the flag is raised, or the setup's own work could be counted.
    startCounting();
    allocationCount = 0;
    freeCount = 0;
    mutexLockCount = 0;
    counting = true;
}

RealtimeCounter::~RealtimeCounter() { counting = false; }

int RealtimeCounter::allocations() const { return allocationCount; }
int RealtimeCounter::frees() const { return freeCount; }
int RealtimeCounter::mutexLocks() const { return mutexLockCount; }

bool RealtimeCounter::countsMutexLocks()
{
#if KR7_SANITIZER_OWNS_MALLOC
    return false;
#else
    return true;
#endif
}
} // namespace kr7test
