/*
 * Draws a text progress bar on standard error, redrawing only when the whole percentage changes,
 * and blanks it on destruction.
 */
#include "ProgressBar.h"

#include <iostream>

#include <unistd.h>

namespace kr7host
{
namespace
{
constexpr int barWidth = 40;
}

ProgressBar::ProgressBar (bool wanted)
    : visible (wanted && isatty (STDERR_FILENO) != 0)
{
}

ProgressBar::~ProgressBar()
{
    // The drawn line takes 1 + 40 + 2 + 3 + 1 = 47 columns, so 48 spaces cover it.
    if (visible && shownPercent >= 0)
        std::cerr << "\r" << juce::String::repeatedString (" ", barWidth + 8) << "\r" << std::flush;
}

void ProgressBar::update (double fractionDone)
{
    const auto percent = juce::jlimit (0, 100, (int) (fractionDone * 100.0));

    if (! visible || percent == shownPercent)
        return;

    shownPercent = percent;
    // Rounds down: 99 percent gives 39 marks, and only 100 fills all 40.
    const auto filled = percent * barWidth / 100;

    std::cerr << "\r[" << juce::String::repeatedString ("#", filled) << juce::String::repeatedString ("-", barWidth - filled)
              << "] " << juce::String (percent).paddedLeft (' ', 3) << "%" << std::flush;
}

} // namespace kr7host
