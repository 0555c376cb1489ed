// The HTTP engine: its thread, and sessions that come and go while socket wake-ups are in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Core/Framework/StaticState.h"
#include "HttpTestSupport.h"

using namespace Qorva;
using namespace Qorva::HttpTest;

// Checks the engine's lifetime by counting the process's threads, and its use by sessions that end
// early or run side by side. An engine lives as long as its last holder, and a session counts as
// one. The other tests talk to a scripted peer and judge the replies by status and payload.
class HttpEngineTest : public HttpFixture {};

TEST_F(HttpEngineTest, EveryEngineHasItsOwnThreadUntilItsLastHolderLetsGo)
{
    int before = NetTest::ThreadCount();
    Shared<Http> first = StaticState::GetHttp();
    Shared<Http> second = StaticState::GetHttp();
    EXPECT_NE(first.ptr(), second.ptr());
    EXPECT_EQ(NetTest::ThreadCount(), before + 2);

    // A session keeps its engine alive after the creator has let it go.
    Shared<Http::Session> session(new Http::Session(Url(String("http://127.0.0.1/x")), first));
    // The session still holds the first engine, while nothing else holds the second. Dropping both
    // handles therefore ends one thread of the two, and the count falls from before + 2 to before
    // + 1.
    first.reset();
    second.reset();
    EXPECT_EQ(NetTest::ThreadCountSettlingAt(before + 1), before + 1);
    session.reset();
    EXPECT_EQ(NetTest::ThreadCountSettlingAt(before), before);
    EXPECT_TRUE(Logged("[INFO ] Deleting HTTP engine."));
}

TEST_F(HttpEngineTest, SessionsDestroyedWhileTheirConnectionIsStillTalking)
{
    // Each reply is followed by more bytes a moment later, whose wake-ups arrive after the
    // session is gone.
    HttpPeer peer(R"({"responses": [{"steps": [{"send": "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
                                               {"pause": 0.02}, {"send": "late bytes"}, {"pause": 0.02},
                                               {"send": "more late bytes"}]}],
                     "repeat_last": true})");
    for (int i = 0; i < 15; ++i) {
        Shared<Http::Session> session = Session(peer.Address("/x"));
        Http::WebResult result;
        session->Get(result, String(), String());
        EXPECT_EQ(result._status, 200);
        EXPECT_EQ(Payload(result), "ok");
    }
    // The last session's late bytes are still to come, about 20 and 40 ms after its reply. The
    // wait lets them arrive while the peer is still there.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST_F(HttpEngineTest, OneEngineServesSessionsOnSeveralThreads)
{
    HttpPeer peer(R"({"responses": [{"status": 200, "body": "same for all", "write_size": 3}], "repeat_last": true})");
    std::atomic<int> completed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            Shared<Http::Session> session = Session(peer.Address("/x"));
            Http::WebResult result;
            for (int i = 0; i < 10; ++i) {
                // The same result is filled ten times, so each reply must replace the payload of
                // the one before it.
                session->Get(result, String(), String());
                if (result._status == 200 && Payload(result) == "same for all")
                    ++completed;
            }
        });
    }
    // The threads use the peer and the counter by reference, so they must end before either goes
    // away and before the total, 4 times 10, is read.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(completed.load(), 40);
}
