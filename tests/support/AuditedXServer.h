#pragma once

#include "ChildProgram.h"

namespace kr7test
{
//==============================================================================
/** An Xvfb of the test's own that logs every client as it connects (-audit),
    for tests that count what reaches a display, or take the display away
    from under a program as a desktop session that ends or a crashed server
    does. It ends with the test, however the test ends.
*/
class AuditedXServer
{
public:
    /** Starts the server on the first free display number and waits until it takes clients; check isReady(). */
    AuditedXServer();

    bool isReady() const noexcept { return displayName.isNotEmpty(); }

    /** "DISPLAY=:N", for the environment of a program that should use it. */
    juce::String getEnvironmentEntry() const { return "DISPLAY=" + displayName; }

    /** How many clients have connected since the server started. */
    int countConnections() const;

    /** Ends the server outright (SIGKILL): every client's connection breaks. */
    bool kill();

private:
    ChildProgram xvfb;
    juce::String displayName;
};

} // namespace kr7test
