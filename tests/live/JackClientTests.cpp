// The JACK client on a server of the test's own that goes away under it while
// other clients of the same process are there: it closes only once it safely
// can, and the process joins the server again when it comes back.

#include "JackTestServer.h"
#include "hosting/MessageLoop.h"
#include "live/JackClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

using namespace kr7test;

namespace
{
/** A busy sanitizer run may take many seconds for what takes well under one. */
constexpr int patienceMilliseconds = 60000;

/** Each stop and start again of the server is another chance for the dying
    server's last messages to meet the clients' closing.
*/
constexpr int serverRestarts = 8;

/** Other clients of the process, which the dying server takes off one by one,
    telling the others so as it goes.
*/
constexpr int passersBy = 3;

struct Silent : public kr7live::JackClient::Callbacks
{
    void process (jack_nframes_t) noexcept override {}
};
} // namespace

TEST (JackClient, OneWhoseServerWentAwayClosesOnceItSafelyCanAndTheProcessJoinsTheServerAgain)
{
    JackTestServer server;
    ASSERT_TRUE (server.isReady()) << server.getLog();
    Silent silent;

    for (int restart = 0; restart < serverRestarts; ++restart)
    {
        SCOPED_TRACE ("restart " + juce::String (restart).toStdString());
        std::unique_ptr<kr7live::JackClient> client;
        ASSERT_TRUE (kr7live::JackClient::open ("kr7-test-client", client, server.getName()).wasOk());
        ASSERT_TRUE (client->activate (silent).wasOk());
        EXPECT_TRUE (client->canClose());

        std::array<std::unique_ptr<kr7live::JackClient>, passersBy> others;

        for (auto& other : others)
            ASSERT_TRUE (kr7live::JackClient::open ("kr7-test-passer-by", other, server.getName()).wasOk());

        ASSERT_TRUE (server.stop());
        EXPECT_TRUE (kr7hosting::runMessageLoopUntil ([&] { return client->hasServerStopped(); }, patienceMilliseconds));

        // Closed before, one of them could hang for good in libjack, and every
        // later client of the process with it.
        EXPECT_TRUE (kr7hosting::runMessageLoopUntil ([&] {
            return client->canClose() && std::all_of (others.begin(), others.end(), [] (const auto& other) { return other->canClose(); });
        },
                                                      patienceMilliseconds));

        client.reset();

        for (auto& other : others)
            other.reset();

        ASSERT_TRUE (server.start()) << server.getLog();
    }

    std::unique_ptr<kr7live::JackClient> again;
    EXPECT_TRUE (kr7live::JackClient::open ("kr7-test-client", again, server.getName()).wasOk());
}
