/*
 * Turns a growing xrun total into occasional log lines; a total held back shows in a later one.
 */
#include "XrunLog.h"

namespace kr7live
{
juce::String XrunLog::update (int xruns, double nowMilliseconds)
{
    // After a line for 3 at 0 ms, a total of 5 gives nothing at 400 ms but a line at 1000 ms.
    if (xruns <= logged || (lastLog.has_value() && nowMilliseconds - *lastLog < logMilliseconds))
        return {};

    logged = xruns;
    lastLog = nowMilliseconds;
    return "Xrun: the JACK server missed a period (" + juce::String (xruns) + " so far)";
}

} // namespace kr7live
