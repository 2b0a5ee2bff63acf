#include "JackTestServer.h"

#include "hosting/MessageLoop.h"

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kr7test
{
namespace
{
juce::String uniqueServerName()
{
    return "kr7-test-" + juce::String ((int) getpid()) + "-" + juce::String::toHexString (juce::Random().nextInt());
}

/** Starting a server takes well under a second; a busy sanitizer run may take many. */
constexpr int startMilliseconds = 30000;
constexpr int stopMilliseconds = 15000;

/** Whether the server listens for clients, found as libjack's own server check
    finds it: a connection to its socket, closed again. A client's visit would
    overlap a client that joins meanwhile (kr7-host coming back), and libjack
    misses a client that leaves while another opens: the one given its number
    next is never woken.
*/
bool listensForClients (const juce::String& serverName)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = "/dev/shm/jack_" + serverName + "_" + juce::String ((int) getuid()) + "_0";
    path.copyToUTF8 (address.sun_path, sizeof (address.sun_path));

    const auto socketHandle = socket (AF_UNIX, SOCK_STREAM, 0);
    const auto connected = socketHandle >= 0 && connect (socketHandle, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;

    if (socketHandle >= 0)
        close (socketHandle);

    return connected;
}
} // namespace

JackTestServer::JackTestServer (int period)
    : name (uniqueServerName())
    , periodFrames (period)
{
    start();
}

bool JackTestServer::start()
{
    // Synchronous: on a busy machine a late client delays the period instead
    // of being left out of it, so that every period's audio goes through the
    // whole graph, as the tests compare it. A client that dies holds the
    // server up for the timeout, which is still far longer than any period's work.
    jackd = std::make_unique<ChildProgram> (juce::StringArray { "jackd", "--no-realtime", "--sync", "--timeout", "3000", "--name", name,
                                                                "-d", "dummy", "--rate", juce::String (sampleRate), "--period", juce::String (periodFrames) },
                                            juce::StringArray(), SIGTERM);

    ready = jackd->hasStarted()
            && kr7hosting::runMessageLoopUntil ([this] { return ! jackd->isRunning() || listensForClients (name); }, startMilliseconds)
            && jackd->isRunning();
    return ready;
}

JackTestServer::~JackTestServer()
{
    stop();
}

bool JackTestServer::pause()
{
    return jackd->sendSignal (SIGSTOP);
}

bool JackTestServer::resume()
{
    return jackd->sendSignal (SIGCONT);
}

bool JackTestServer::stop()
{
    ready = false;

    if (jackd->isRunning())
    {
        resume(); // a paused server would take SIGTERM only once it goes on
        jackd->sendSignal (SIGTERM);

        if (! jackd->waitForExit (stopMilliseconds))
            return false;
    }

    // A client still there when the server stopped leaves its semaphore behind.
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/dev/shm"), false, "jack_sem.*_" + name + "_*"))
        entry.getFile().deleteFile();

    return true;
}

juce::String JackTestServer::getLog() const
{
    return jackd->getOutput() + jackd->getErrors();
}

} // namespace kr7test
