#pragma once

#include "ChildProgram.h"

#include <memory>

namespace kr7test
{
//==============================================================================
/** A JACK 2 server of the test's own: jackd with the dummy driver (no sound
    card) at 48 kHz, without real-time scheduling, in synchronous mode, under a
    name no other test run uses, so that runs side by side never meet.

    It stops when this goes, and with the test process however that ends,
    always with SIGTERM: a jackd that is killed outright keeps its place in
    JACK's registry of servers, which has room for eight.
*/
class JackTestServer
{
public:
    /** The dummy driver's sample rate, in Hz, and its period unless told another, in frames. */
    static constexpr int sampleRate = 48000;
    static constexpr int defaultPeriod = 64;

    /** Starts the server and waits until it takes clients; check isReady(). */
    explicit JackTestServer (int periodFrames = defaultPeriod);
    ~JackTestServer();

    bool isReady() const noexcept { return ready; }
    const juce::String& getName() const noexcept { return name; }

    /** "JACK_DEFAULT_SERVER=name", for the environment of a program that should use it. */
    juce::String getEnvironmentEntry() const { return "JACK_DEFAULT_SERVER=" + name; }

    /** Stops the server's process where it is (SIGSTOP), so that it answers no
        client, or lets it go on (SIGCONT).
    */
    bool pause();
    bool resume();

    /** Stops the server as its user would (SIGTERM) and waits until it has gone. */
    bool stop();

    /** Starts the server again under the same name, after stop(), and waits
        until it takes clients, as when its user starts it again.
    */
    bool start();

    /** What jackd printed, for a failure message. */
    juce::String getLog() const;

private:
    const juce::String name;
    const int periodFrames;
    std::unique_ptr<ChildProgram> jackd;
    bool ready = false;
};

} // namespace kr7test
