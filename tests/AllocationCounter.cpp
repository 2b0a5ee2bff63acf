/*
 * Replaces the global operator new and delete with malloc and free, and tallies the allocations of
 * each thread while an AllocationCounter is alive on it. The counter object holds nothing itself:
 * its constructors reset the thread-local tallies and switch counting on, and its destructor
 * switches it off, so a thread can use one at a time.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <dlfcn.h>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local int allocations = 0;
thread_local int sharedObjectAllocations = 0;
thread_local const void* sharedObjectBase = nullptr;

bool isInSharedObject (const void* caller)
{
    Dl_info info {};
    // Two addresses belong to the same shared object when dladdr gives the same load base. Without
    // a base, every allocation goes to the ordinary tally.
    return sharedObjectBase != nullptr && dladdr (caller, &info) != 0 && info.dli_fbase == sharedObjectBase;
}

void* allocate (std::size_t size, const void* caller)
{
    if (counting)
        ++(isInSharedObject (caller) ? sharedObjectAllocations : allocations);

    // malloc (0) may return null, which would pass for a lack of memory here.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

// Called from the code that allocates, whose address tells where it lives.
void* operator new (std::size_t size) { return allocate (size, __builtin_return_address (0)); }
void* operator new[] (std::size_t size) { return allocate (size, __builtin_return_address (0)); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace kr7test
{
AllocationCounter::AllocationCounter()
{
    allocations = 0;
    sharedObjectAllocations = 0;
    sharedObjectBase = nullptr;
    counting = true;
}

AllocationCounter::AllocationCounter (const void* addressInSharedObject)
{
    Dl_info info {};
    sharedObjectBase = dladdr (addressInSharedObject, &info) != 0 ? info.dli_fbase : nullptr;
    allocations = 0;
    sharedObjectAllocations = 0;
    counting = true;
}

AllocationCounter::~AllocationCounter() { counting = false; }

int AllocationCounter::count() const { return allocations; }

int AllocationCounter::countInSharedObject() const { return sharedObjectAllocations; }
} // namespace kr7test
