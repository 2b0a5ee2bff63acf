#pragma once

#include <juce_core/juce_core.h>

namespace kr7host
{
//==============================================================================
/** A one-line bar on standard error, redrawn in place as work advances. It
    draws only when standard error is a terminal, so pipes and logs stay clean.
*/
class ProgressBar
{
public:
    /** wanted: whether the work is long enough to be worth a bar. */
    explicit ProgressBar (bool wanted);
    ~ProgressBar();

    void update (double fractionDone);

private:
    const bool visible;
    int shownPercent = -1;

    JUCE_DECLARE_NON_COPYABLE (ProgressBar)
};

} // namespace kr7host
