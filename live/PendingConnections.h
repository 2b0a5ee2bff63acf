#pragma once

#include "ConnectionPlan.h"

namespace kr7live
{
//==============================================================================
/** The connections of a plan not made yet. A port comes before its client is
    active, and JACK connects only ports of active clients: what a new port
    could not take yet is tried again when ports come or go, and now and then,
    until it connects.
*/
class PendingConnections
{
public:
    explicit PendingConnections (std::vector<Connection> toMake);

    /** Connects what it can and keeps the rest; fails on the first one that
        will not connect when every one must.
    */
    juce::Result connect (JackClient&, bool allMust);

    /** Tries the rest again when a port has come or gone, or retryMilliseconds
        after the last try.
    */
    void retryWhenDue (JackClient&);

    bool isEmpty() const noexcept { return pending.empty(); }

    /** How often the rest are tried again without a port coming. */
    static constexpr double retryMilliseconds = 250.0;

private:
    std::vector<Connection> pending;
    double lastTry = 0.0;
};

} // namespace kr7live
