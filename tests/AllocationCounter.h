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
    ~AllocationCounter();

    int count() const;
};
} // namespace kr7test
