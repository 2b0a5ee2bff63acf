#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kr7live
{
//==============================================================================
/** The lines that tell of xruns as they come: one when the count has grown,
    at most once in logMilliseconds, so that a burst of them does not flood
    the log.
*/
class XrunLog
{
public:
    /** The line to log now that there have been this many xruns in all; empty when none is due. */
    juce::String update (int xruns, double nowMilliseconds);

    static constexpr double logMilliseconds = 1000.0;

private:
    int logged = 0;
    std::optional<double> lastLog;
};

} // namespace kr7live
