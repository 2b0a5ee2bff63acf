#pragma once

#include <atomic>

namespace kr7test
{
/** Counts every global operator new on the thread that created it, for as long
    as it lives. The test binary replaces the global allocation functions.
*/
class AllocationCounter
{
public:
    AllocationCounter();

    /** Counts apart the allocations made by the code of the shared object that
        holds this address (a plug-in's bundle, loaded with dlopen), so that a
        host's own allocations can be told from those the plug-in makes inside
        its own code.
    */
    explicit AllocationCounter (const void* addressInSharedObject);

    ~AllocationCounter();

    /** The allocations counted, apart from those of the shared object given. */
    int count() const;

    /** The allocations made by the shared object's own code. */
    int countInSharedObject() const;
};
} // namespace kr7test
