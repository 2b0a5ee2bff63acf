/*
 * Works through the list of connections still to make, dropping each one as it succeeds.
 */
#include "PendingConnections.h"

namespace kr7live
{
PendingConnections::PendingConnections (std::vector<Connection> toMake)
    : pending (std::move (toMake))
{
}

juce::Result PendingConnections::connect (JackClient& client, bool allMust)
{
    // Set before the attempts, so even a failed try starts the wait afresh.
    lastTry = juce::Time::getMillisecondCounterHiRes();

    for (auto it = pending.begin(); it != pending.end();)
    {
        const auto connected = client.connect (it->source, it->destination, it->type);

        // The failed connection and those after it stay pending.
        if (connected.failed() && allMust)
            return connected;

        // erase returns the element after the removed one, so none is skipped.
        it = connected.wasOk() ? pending.erase (it) : std::next (it);
    }

    return juce::Result::ok();
}

void PendingConnections::retryWhenDue (JackClient& client)
{
    if (! pending.empty() && (client.havePortsChanged() || juce::Time::getMillisecondCounterHiRes() - lastTry >= retryMilliseconds))
        connect (client, false);
}

} // namespace kr7live
