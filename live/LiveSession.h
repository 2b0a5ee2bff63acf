#pragma once

#include "ConnectionPlan.h"
#include "FootController.h"
#include "LivePedal.h"
#include "XrunLog.h"

#include <memory>

namespace kr7live
{
//==============================================================================
/** The pedal live on a JACK server for a whole run, over every server it
    plays on: it joins a server (or waits until one takes it), registers the
    pedal's ports, connects them as asked, plays until told to stop or the
    server goes, and when the server goes waits for it to come back and plays
    on with the same connections, each made when its port comes.

    Everything runs on the message thread; the pedal plays on JACK's.
*/
class LiveSession
{
public:
    /** What the program around the session does at its moments; the session
        asks and tells it on the message thread.
    */
    struct Listener
    {
        virtual ~Listener() = default;

        /** Whether to stop (a signal, the window closed); asked between messages. */
        virtual bool shouldStop() = 0;

        /** A line for the player: the server came, went, changed, missed a period. */
        virtual void say (const juce::String& line) = 0;

        /** On the first server, the pedal has just been prepared and plays
            from the next period: what should reach its first block goes on now.
        */
        virtual juce::Result firstPrepared() { return juce::Result::ok(); }

        /** On the first server, the pedal plays and its connections are made. */
        virtual void started (const JackClient&, const std::vector<Connection>&) {}

        /** Once a turn of the play loop, every few milliseconds. */
        virtual void poll() {}

        /** A stop has come: while the pedal still plays, before the client's
            callbacks stop, which a server that no longer answers keeps from
            returning.
        */
        virtual juce::Result stopping() { return juce::Result::ok(); }
    };

    struct Options
    {
        juce::String clientName;
        juce::String serverName; // empty: the one JACK_DEFAULT_SERVER names, or the default
        Routing routing;
        ControllerMap controllerMap;
    };

    explicit LiveSession (Options);

    /** Leaves the server; the pedal must outlive it. */
    ~LiveSession();

    /** Joins the server now; fails saying how to start one when there is none. */
    juce::Result join();

    /** Joins the server, or says so and waits until one takes it: false when a stop came first. */
    bool waitForServer (Listener&);

    /** Plays the pedal (numChannels in and out, its controls set) on the
        server joined, and on each that comes after it goes, until a stop or a
        failure. On the first server every connection asked for must be made;
        back on one that went away, each is made when its port comes. Without a
        server joined, returns at once.
    */
    juce::Result play (LivePedal&, Listener&);

    /** Leaves the server, and with it the ports and their connections. */
    void leave();

    /** Whether a server took the client. */
    bool hasJoined() const noexcept { return client != nullptr; }

    int getXrunCount() const noexcept { return xruns; }

    /** The last server's period in milliseconds; 0 before any played. */
    double getPeriodMilliseconds() const noexcept { return periodMilliseconds; }

    /** JACK's frame at the start of the first period the pedal played on the
        last server that it played on, where its sound started afresh; -1 before.
    */
    juce::int64 getStartFrame() const noexcept { return startFrame; }

    /** How often the session looks for a server while it waits for one. */
    static constexpr int serverPollMilliseconds = 250;

    /** How often the play loop looks for a stop, a lost server or a new period. */
    static constexpr int pollMilliseconds = 20;

private:
    juce::Result playOnServer (LivePedal&, Listener&, bool firstTime);
    juce::Result planConnections (const OurPorts&, Listener&, bool firstTime, std::vector<Connection>&) const;
    bool openWhenServerComes (Listener&);
    void waitUntilClosable (Listener&);

    const Options options;
    std::unique_ptr<JackClient> client;
    XrunLog xrunLog;
    int xruns = 0; // on every server so far
    double periodMilliseconds = 0.0;
    juce::int64 startFrame = -1;

    JUCE_DECLARE_NON_COPYABLE (LiveSession)
};

/** A server's format as the player reads it: "48000 Hz, periods of 64 frames (1.33 ms)". */
juce::String describeFormat (double sampleRate, int bufferSize);

} // namespace kr7live
