#include "AuditedXServer.h"

#include "PatienceAndTemporaries.h"

namespace kr7test
{
namespace
{
/** What Xvfb's audit log says of each client it accepts. */
constexpr auto connectedLine = ": client ";
constexpr auto connectedWords = " connected from ";
} // namespace

AuditedXServer::AuditedXServer()
    // -displayfd 1: the display number it chose, on standard output, once it
    // takes clients; a screen large enough for the editor at three times its size
    : xvfb ({ "Xvfb", "-displayfd", "1", "-noreset", "-audit", "4", "-nolisten", "tcp", "-screen", "0", "2048x1536x24" })
{
    if (xvfb.waitForOutput ("\n", patienceMilliseconds))
        displayName = ":" + xvfb.getOutput().trim();
}

int AuditedXServer::countConnections() const
{
    int count = 0;

    for (const auto& line : juce::StringArray::fromLines (xvfb.getErrors()))
        if (line.contains (connectedLine) && line.contains (connectedWords))
            ++count;

    return count;
}

bool AuditedXServer::kill()
{
    return xvfb.sendSignal (ChildProgram::killSignal) && xvfb.waitForExit (patienceMilliseconds);
}

} // namespace kr7test
