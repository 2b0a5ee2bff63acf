// The counter that the real-time tests rely on: were it to miss a kind of
// call (a sanitizer build's hooks not installed, a function not replaced), those
// tests would pass whatever the audio thread did.

#include "RealtimeCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#if defined(_WIN32)
#include <malloc.h>
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

using kr7test::RealtimeCounter;

namespace
{
// Each block goes through here, so that the compiler cannot drop an
// allocation that is freed at once.
void* volatile passedThrough = nullptr;

void* through (void* block)
{
    passedThrough = block;
    return passedThrough;
}

/** Allocations, frees and mutex locks, in that order. */
using Counts = std::array<int, 3>;

/** An allocation function of the platform's own, with its free. */
struct PlatformAllocation
{
    const char* what;
    void (*call)();
};

#if defined(_WIN32)
const PlatformAllocation platformAllocations[] {
    { "_aligned_malloc and _aligned_free", [] { _aligned_free (through (_aligned_malloc (100, 64))); } },
    { "HeapAlloc and HeapFree", [] { HeapFree (GetProcessHeap(), 0, through (HeapAlloc (GetProcessHeap(), 0, 100))); } },
};
#else
const PlatformAllocation platformAllocations[] {
    { "posix_memalign and free", [] {
         void* block = nullptr;
         if (posix_memalign (&block, 64, 100) == 0)
             std::free (through (block));
     } },
    { "aligned_alloc and free", [] { std::free (through (std::aligned_alloc (64, 128))); } },
};
#endif

Counts countedWhile (const std::function<void()>& call)
{
    RealtimeCounter counter;
    call();
    return { counter.allocations(), counter.frees(), counter.mutexLocks() };
}
} // namespace

TEST (RealtimeCounter, CountsEveryAllocationFunctionFreeAndMutexLockOnItsThread)
{
    const auto locks = RealtimeCounter::countsMutexLocks() ? 1 : 0;

    // Locked once before: Windows' threads library sets a mutex up, allocating,
    // at its first lock
    std::mutex mutex;
    mutex.lock();
    mutex.unlock();

    struct Case
    {
        const char* what;
        std::function<void()> call;
        Counts expected;
    };

    const Case cases[] {
        { "malloc and free", [] { std::free (through (std::malloc (100))); }, { 1, 1, 0 } },
        { "calloc and free", [] { std::free (through (std::calloc (10, 10))); }, { 1, 1, 0 } },
        { "realloc of nothing and free", [] { std::free (through (std::realloc (nullptr, 100))); }, { 1, 1, 0 } },
        { platformAllocations[0].what, platformAllocations[0].call, { 1, 1, 0 } },
        { platformAllocations[1].what, platformAllocations[1].call, { 1, 1, 0 } },
        { "new and delete", [] { delete[] static_cast<char*> (through (new char[100])); }, { 1, 1, 0 } },
        { "an AudioBuffer sized and gone", [] { juce::AudioBuffer<float> buffer (2, 512); }, { 1, 1, 0 } },
        { "a mutex locked", [&] { std::lock_guard<std::mutex> lock (mutex); }, { 0, 0, locks } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (countedWhile (c.call), c.expected);
    }

    // Only the counting thread's calls count: a hundred allocations, frees and
    // locks on another thread do not show beside the few that starting and
    // joining a thread costs this one.
    const auto withAnotherThread = countedWhile ([&] {
        std::thread ([&] {
            for (int i = 0; i < 100; ++i)
            {
                std::free (through (std::malloc (100)));
                std::lock_guard<std::mutex> lock (mutex);
            }
        })
            .join();
    });

    for (const auto count : withAnotherThread)
        EXPECT_LT (count, 100);
}
