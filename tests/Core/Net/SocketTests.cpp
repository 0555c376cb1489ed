/*
 * Runs client socket front ends against real loopback peers inside the test process and checks
 * what their owner is told. A front end connects through the switchboard, I/O threads do the
 * network work, and the results reach its event log when the test pumps it, so a test pumps before
 * it looks at results. To show that nothing more arrives, a test pumps for a fixed time with a
 * condition that is never true. The connect time-out and the descriptor table belong to the whole
 * process, so a test that shortens the one or fills the other undoes that at its end.
 */
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Core/IO/OpenFileLimit.h"
#include "Core/Net/Sockets/ClientSocket.h"
#include "Core/Net/Sockets/SocketAddress.h"
#include "Core/Net/Sockets/SocketLibrary.h"
#include "Core/Net/Sockets/SocketSwitchboard.h"
#include "Core/Strings/String.h"
#include "Core/Net/NetTestSupport.h"
#include "Support/DescriptorShortage.h"

namespace Qorva::NetTest {
namespace {

using namespace std::chrono_literals;

// These texts are compared in full, both with what a front end's error event carries and with what
// the errno table returns, so a change of wording in the library has to be made here too.
char const* const RefusedText = "Network error: Connection refused";
char const* const ResetText = "Network error: Connection reset by peer";
char const* const TimedOutText = "Network error: Connection timed out";

class SocketTest : public ::testing::Test
{
protected:
    NetState state;
};

SocketSwitchboard& Switchboard()
{
    // Nothing is checked for null on the way, so this may be called only while a NetState is up,
    // as it is throughout a SocketTest.
    return *StaticState::GetSocketLibrary()->GetSwitchboard().ptr();
}

bool HasError(RecordingTcpFrontEnd& frontEnd)
{
    return frontEnd.log.Count(Event::Error) > 0;
}

// Connects the front end to the listener: the peer's end once the front end heard it was
// connected, or -1.
int ConnectedPeer(LoopbackListener& listener, RecordingTcpFrontEnd& frontEnd)
{
    frontEnd.Connect(String("127.0.0.1"), listener.Port());
    int peer = listener.Accept();
    // The kernel completes the handshake without the front end being pumped, which is why the
    // accept can come first. On success the caller owns the returned descriptor and has to close
    // or reset it; on failure it is closed here.
    if (peer >= 0 && !frontEnd.PumpUntil([&] { return frontEnd.log.Count(Event::Connected) == 1; })) {
        ::close(peer);
        return -1;
    }
    return peer;
}

// Lifts the soft limit on open descriptors as far as the hard limit allows, up to `wanted`.
void RaiseDescriptorLimit(rlim_t wanted)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < wanted) {
        // With a soft limit of 1024 and 4096 wanted, a hard limit of 2048 gives 2048, while one of
        // 8192 or none at all gives 4096. A soft limit that is already high enough is never
        // lowered.
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted ? wanted : limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

TEST_F(SocketTest, EchoesEveryByteInOrderOverIPv4AndIPv6OnTheOwnersThread)
{
    struct Case
    {
        char const* listenOn;
        char const* host;
    };
    for (Case const& row : {Case{"127.0.0.1", "127.0.0.1"}, Case{"::1", "::1"}, Case{"127.0.0.1", "localhost"}}) {
        SCOPED_TRACE(row.host);
        LoopbackListener listener(row.listenOn);
        std::string const payload = Pattern(300000);
        // The peer echoes on its own thread because the payload may exceed what the socket buffers
        // hold: both directions must move while the test thread sends and pumps. The lambda uses
        // locals by reference, so the thread is joined before the row's scope ends.
        std::thread echo([&] {
            int peer = listener.Accept();
            if (peer < 0)
                return;
            size_t echoed = 0;
            char chunk[65536];
            while (echoed < payload.size()) {
                pollfd waiting{peer, POLLIN, 0};
                // Ten seconds without data end the loop, so a stalled connection cannot keep the
                // join below waiting forever.
                if (::poll(&waiting, 1, 10000) != 1)
                    break;
                ssize_t got = ::recv(peer, chunk, sizeof(chunk), 0);
                if (got <= 0 || !WriteAll(peer, std::string(chunk, static_cast<size_t>(got))))
                    break;
                echoed += static_cast<size_t>(got);
            }
            ::close(peer);
        });

        RecordingTcpFrontEnd frontEnd;
        frontEnd.Connect(String(row.host), listener.Port());
        // An error ends the wait as well, so a failed connect shows at once instead of after the
        // full pumping time.
        ASSERT_TRUE(frontEnd.PumpUntil([&] { return frontEnd.log.Count(Event::Connected) == 1 || HasError(frontEnd); }));
        ASSERT_EQ(frontEnd.log.Count(Event::Connected), 1);
        // Many small and some large sends; the bytes must come back whole and in order.
        for (size_t offset = 0; offset < payload.size();) {
            // The sizes alternate: offset 0 sends 7 bytes, offset 7 sends 20000, and offset 20007
            // is divisible by 3 again. After fourteen such pairs, at 280098, come 7 bytes and a
            // last piece cut to 19895, which makes 300000.
            size_t piece = offset % 3 == 0 ? 7 : 20000;
            piece = std::min(piece, payload.size() - offset);
            frontEnd.SendText(payload.substr(offset, piece));
            offset += piece;
        }
        EXPECT_TRUE(frontEnd.PumpUntil([&] { return frontEnd.log.received.size() >= payload.size(); }));
        EXPECT_TRUE(frontEnd.log.received == payload);
        EXPECT_TRUE(frontEnd.log.AllOnThread(std::this_thread::get_id()));
        frontEnd.Close();
        echo.join();
    }
}

TEST_F(SocketTest, RefusedConnectGivesOneErrorAndCloseGivesTheSlotBack)
{
    int port = ClosedPort();
    RecordingTcpFrontEnd frontEnd;
    frontEnd.Connect(String("127.0.0.1"), port);
    ASSERT_TRUE(frontEnd.PumpUntil([&] { return HasError(frontEnd); }));
    // Anything else would arrive right behind the error.
    frontEnd.PumpUntil([] { return false; }, 300ms);
    // Counting events of all kinds also rules out a Connected event before the error.
    ASSERT_EQ(frontEnd.log.events.size(), 1u);
    EXPECT_EQ(frontEnd.log.events[0].text, RefusedText);
    EXPECT_EQ(frontEnd.log.events[0].code, 0);
    frontEnd.Close();
    EXPECT_EQ(Switchboard().GetRegisteredCount(frontEnd._bundleId), 0);
}

TEST_F(SocketTest, PeerClosingAfterSendingDeliversAllDataThenOneError)
{
    struct Case
    {
        char const* name;
        bool reset;
        bool peerClosed;
    };
    // Both endings are reported with the same text and code; only the peerClosed flag tells an
    // orderly close from a reset.
    for (Case const& row : {Case{"orderly close", false, true}, Case{"reset", true, false}}) {
        SCOPED_TRACE(row.name);
        LoopbackListener listener;
        // The reset row sends nothing, because a reset can throw away bytes that were not read
        // yet, and the comparison of received data would then depend on timing.
        std::string const payload = Pattern(row.reset ? 0 : 100000);
        RecordingTcpFrontEnd frontEnd;
        int peer = ConnectedPeer(listener, frontEnd);
        ASSERT_GE(peer, 0);
        WriteAll(peer, payload);
        if (row.reset)
            ResetConnection(peer);
        else
            ::close(peer);
        ASSERT_TRUE(frontEnd.PumpUntil([&] { return HasError(frontEnd); }));
        frontEnd.PumpUntil([] { return false; }, 300ms);
        EXPECT_TRUE(frontEnd.log.received == payload);
        ASSERT_EQ(frontEnd.log.Count(Event::Error), 1);
        // The error has to be the last event of the log, so no data may be delivered behind it.
        Event const& error = frontEnd.log.events.back();
        EXPECT_EQ(error.kind, Event::Error);
        EXPECT_EQ(error.text, ResetText);
        EXPECT_EQ(error.code, 0);
        EXPECT_EQ(error.peerClosed, row.peerClosed);
    }
}

TEST_F(SocketTest, WhatTheKernelHoldsIsReadInLargePiecesForOneWakeUp)
{
    LoopbackListener listener;
    RecordingTcpFrontEnd frontEnd;
    int peer = ConnectedPeer(listener, frontEnd);
    ASSERT_GE(peer, 0);

    // Left untaken, a full backlog stops the reading, and what the peer sends next waits in the
    // kernel until the owner takes the backlog in: then it is read at once, as one piece.
    size_t const backlog = static_cast<size_t>(ClientTcpSocketFrontEnd::ReceiveBacklogLimit);
    // Three quarters of a piece is sure to fit into a single read. A piece size of 65536, for
    // example, would give a tail of 49152 bytes.
    size_t const tail = SocketLibrary::ReceivePieceSize / 4 * 3;
    std::string const payload = Pattern(backlog + tail);
    ASSERT_TRUE(WriteAll(peer, payload.substr(0, backlog)));
    auto end = std::chrono::steady_clock::now() + 30s;
    // This loop waits without pumping. Pumping would take the backlog in, and the reading would
    // never stop as the test needs it to.
    while (frontEnd.wakesWithBacklogFull.load() == 0 && std::chrono::steady_clock::now() < end)
        frontEnd.log.wake.WaitMs(50);
    ASSERT_GT(frontEnd.wakesWithBacklogFull.load(), 0);
    // Taken before the tail is written, so that the difference checked at the end covers only the
    // wake-ups the tail causes.
    int wakesBefore = frontEnd.log.wakes.load();
    ASSERT_TRUE(WriteAll(peer, payload.substr(backlog)));
    // The whole tail must have arrived before the pumping lets the reading go on; a part still
    // under way could turn into a second piece and a second wake-up.
    ASSERT_TRUE(DeliveredToPeerKernel(peer));

    ASSERT_TRUE(frontEnd.PumpUntil([&] { return frontEnd.log.received.size() >= payload.size(); }));
    EXPECT_TRUE(frontEnd.log.received == payload);
    std::vector<std::string> tailPieces;
    size_t offset = 0;
    for (Event const& event : frontEnd.log.events) {
        if (event.kind != Event::Data)
            continue;
        if (offset >= backlog)
            tailPieces.push_back(event.text);
        // A Data event's text is its piece's byte count in decimal, so the sum gives the offset at
        // which the next piece starts. Pieces that start at or beyond the backlog size belong to
        // the tail.
        offset += std::stoul(event.text);
    }
    EXPECT_EQ(tailPieces, std::vector<std::string>{std::to_string(tail)});
    EXPECT_EQ(frontEnd.log.wakes.load() - wakesBefore, 1);
    frontEnd.Close();
    ::close(peer);
}

TEST_F(SocketTest, SendingToAResetPeerFailsOnceWithoutKillingTheProcess)
{
    LoopbackListener listener;
    RecordingTcpFrontEnd frontEnd;
    int peer = ConnectedPeer(listener, frontEnd);
    ASSERT_GE(peer, 0);
    ResetConnection(peer);
    std::string const chunk = Pattern(65536);
    // The first sends after a reset may still be accepted, so the test goes on until the error
    // shows, for at most 200 rounds of 5 ms, about a second. Writing to such a socket raises
    // SIGPIPE by default, which would end the whole test run.
    for (int i = 0; i < 200 && !HasError(frontEnd); ++i) {
        frontEnd.SendText(chunk);
        frontEnd.PumpUntil([] { return false; }, 5ms);
    }
    ASSERT_TRUE(frontEnd.PumpUntil([&] { return HasError(frontEnd); }));
    frontEnd.PumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(frontEnd.log.Count(Event::Error), 1);
    EXPECT_FALSE(frontEnd.log.First(Event::Error)->peerClosed);
}

TEST_F(SocketTest, IdleConnectionTimesOutAsSet)
{
    struct Case
    {
        int seconds;
        bool timesOut;
    };
    // Zero seconds turns the time-out off. That row pumps for four seconds, well beyond the one
    // second at which the other row's time-out is due, and expects no error.
    for (Case const& row : {Case{1, true}, Case{0, false}}) {
        SCOPED_TRACE(row.seconds);
        LoopbackListener listener;
        RecordingTcpFrontEnd frontEnd;
        int peer = ConnectedPeer(listener, frontEnd);
        ASSERT_GE(peer, 0);
        frontEnd.SetTimeout(row.seconds);
        bool failed = frontEnd.PumpUntil([&] { return HasError(frontEnd); }, row.timesOut ? 30s : 4s);
        EXPECT_EQ(failed, row.timesOut);
        if (failed) {
            EXPECT_EQ(frontEnd.log.First(Event::Error)->text, TimedOutText);
        }
        frontEnd.Close();
        ::close(peer);
    }
}

TEST_F(SocketTest, UnansweredConnectTimesOutAfterTwentySeconds)
{
    // The program's time-out is twenty seconds; the test waits for a shortened one.
    EXPECT_EQ(ClientSocket::ConnectTimeoutSeconds(), 20);
    // The time-out is a static setting shared by all client sockets. Restoring it in a destructor
    // also covers the early return of a failed ASSERT, so later tests do not run with two seconds.
    struct Shortened
    {
        Shortened() { ClientSocket::SetConnectTimeoutSeconds(2); }
        ~Shortened() { ClientSocket::SetConnectTimeoutSeconds(ClientSocket::DefaultConnectTimeoutSeconds); }
    } shortened;

    // A listener whose accept queue is full drops further connection requests unanswered.
    LoopbackListener listener("127.0.0.1", 0);
    std::vector<int> fillers;
    // The sockets are non-blocking, so connect returns at once even for those requests that get no
    // answer.
    for (int i = 0; i < 4; ++i) {
        int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<uint16_t>(listener.Port()));
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(filler, reinterpret_cast<sockaddr*>(&target), sizeof(target));
        fillers.push_back(filler);
    }
    // The first request takes the queue's one place; the others wait unanswered.
    pollfd queued{fillers.front(), POLLOUT, 0};
    // The first filler turns writable once its handshake is done. Only then is the queue known to
    // be full; a front end connecting sooner could take the place itself.
    ASSERT_EQ(::poll(&queued, 1, 30000), 1);

    RecordingTcpFrontEnd frontEnd;
    auto start = std::chrono::steady_clock::now();
    frontEnd.Connect(String("127.0.0.1"), listener.Port());
    ASSERT_TRUE(frontEnd.PumpUntil([&] { return HasError(frontEnd) || frontEnd.log.Count(Event::Connected) > 0; }, 40s));
    auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(frontEnd.log.Count(Event::Connected), 0);
    EXPECT_EQ(frontEnd.log.First(Event::Error)->text, TimedOutText);
    // An error before two seconds would have another cause than the time-out.
    EXPECT_GE(waited, 2s);
    for (int filler : fillers)
        ::close(filler);
}

TEST_F(SocketTest, TheThousandAndTwentyFourthSocketOpensASecondBundle)
{
    RaiseDescriptorLimit(4096);
    LoopbackListener listener("127.0.0.1", 2048);
    std::vector<std::unique_ptr<RecordingTcpFrontEnd>> frontEnds;
    // This fills the first bundle to its last slot. The connections are never accepted and wait in
    // the listener's queue, and the bundle count is checked without pumping, since Connect itself
    // takes the slot.
    for (int i = 0; i < SocketSwitchboardBundle::SlotCount; ++i) {
        frontEnds.push_back(std::make_unique<RecordingTcpFrontEnd>());
        frontEnds.back()->Connect(String("127.0.0.1"), listener.Port());
    }
    EXPECT_EQ(Switchboard().GetBundleCount(), 1);
    EXPECT_FALSE(state.Logged("Allocating socket switchboard bundle #2"));

    frontEnds.push_back(std::make_unique<RecordingTcpFrontEnd>());
    frontEnds.back()->Connect(String("127.0.0.1"), listener.Port());
    EXPECT_EQ(Switchboard().GetBundleCount(), 2);
    // Bundle ids count from zero while the log message counts from one, so id 1 is the bundle
    // logged as #2.
    EXPECT_EQ(frontEnds.back()->_bundleId, 1);
    EXPECT_TRUE(state.Logged("Allocating socket switchboard bundle #2"));
    EXPECT_TRUE(frontEnds.back()->PumpUntil([&] { return frontEnds.back()->log.Count(Event::Connected) == 1; }));

    // Closing one socket of the first bundle makes room there again.
    frontEnds.front()->Close();
    RecordingTcpFrontEnd again;
    again.Connect(String("127.0.0.1"), listener.Port());
    EXPECT_EQ(again._bundleId, 0);
    EXPECT_EQ(Switchboard().GetBundleCount(), 2);
}

TEST_F(SocketTest, DescriptorsAboveTheOldSelectLimitWork)
{
    RaiseDescriptorLimit(8192);
    // Push the next descriptors past 4,096.
    std::vector<int> fillers;
    int probe = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(probe, 0);
    // F_DUPFD returns the lowest free descriptor at or above its argument, so the filler lies at
    // 4100 or higher and can be the source of all further duplicates.
    int filler = ::fcntl(probe, F_DUPFD, 4100);
    ::close(probe);
    if (filler < 0)
        GTEST_FAIL() << "cannot open a descriptor above 4,100: " << errno;
    for (int fd = 0; fd < 4100; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // As fd was just found free, the duplicate normally gets that very number. If another
            // thread took it in between, the next free one comes back, and one at 4100 or above is
            // closed again because it fills no gap.
            int taken = ::fcntl(filler, F_DUPFD, fd);
            if (taken >= 0 && taken < 4100)
                fillers.push_back(taken);
            else if (taken >= 0)
                ::close(taken);
        }

    LoopbackListener listener;
    RecordingTcpFrontEnd frontEnd;
    frontEnd.Connect(String("127.0.0.1"), listener.Port());
    int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(frontEnd.PumpUntil([&] { return frontEnd.log.Count(Event::Connected) == 1 || HasError(frontEnd); }));
    ASSERT_EQ(frontEnd.log.Count(Event::Connected), 1);
    frontEnd.SendText("ping");
    EXPECT_EQ(ReadAll(peer, 30s, 4), "ping");
    WriteAll(peer, "pong");
    EXPECT_TRUE(frontEnd.PumpUntil([&] { return frontEnd.log.received == "pong"; }));
    frontEnd.Close();
    ::close(peer);
    // The fillers have to be given back, or the tests that follow in this process would get only
    // high descriptors.
    for (int fd : fillers)
        ::close(fd);
    ::close(filler);
}

TEST_F(SocketTest, ClosingOrDestroyingRightAfterConnectLeavesNothingBehind)
{
    LoopbackListener listener("127.0.0.1", 1024);
    int closedPort = ClosedPort();
    // The two remainders cover four cases, fifty rounds each: rounds 0 and 1 close explicitly,
    // towards the listener and the closed port, and rounds 2 and 3 leave it to the destructor for
    // the same two ports.
    for (int round = 0; round < 200; ++round) {
        int port = round % 2 == 0 ? listener.Port() : closedPort;
        if (round % 4 < 2) {
            auto frontEnd = std::make_unique<RecordingTcpFrontEnd>();
            frontEnd->Connect(String("127.0.0.1"), port);
            frontEnd->SendText("x");
            frontEnd->Close();
        } else {
            RecordingTcpFrontEnd frontEnd;
            frontEnd.Connect(String("127.0.0.1"), port);
        }
        int peer;
        // Taking out whatever has arrived keeps the listener's queue and the descriptors from
        // filling up over the rounds. A zero wait is enough, since a late arrival is picked up in
        // a later round.
        while ((peer = listener.Accept(0ms)) >= 0)
            ::close(peer);
    }
    // Every closed socket gave its place back.
    EXPECT_EQ(Switchboard().GetRegisteredCount(0), 0);
}

TEST_F(SocketTest, CallsBeforeConnectAndRepeatedClosesDoNothingHarmful)
{
    RecordingTcpFrontEnd frontEnd;
    // Before Connect there is no registration: Close and SetTimeout must simply return, while
    // sending logs a message and drops the text.
    frontEnd.Close();
    frontEnd.SetTimeout(5);
    frontEnd.SendText("early");
    EXPECT_TRUE(state.Logged("Calling SendData on socket that is not registered with the switchboard."));
    LoopbackListener listener;
    frontEnd.Connect(String("127.0.0.1"), listener.Port());
    frontEnd.Close();
    frontEnd.Close();
    EXPECT_EQ(Switchboard().GetRegisteredCount(frontEnd._bundleId), 0);
}

// Out of descriptors the resolver cannot read its hosts file and says the name is unknown: the
// shortage is kept as the cause, with the limit, and counted for the run to name.
TEST_F(SocketTest, AResolverShortOfDescriptorsGivesTheShortageAsItsCause)
{
    struct Case
    {
        char const* what;
        bool shortOfDescriptors;
    };
    for (Case const& row : {Case{"descriptors to spare", false}, Case{"no descriptor free", true}}) {
        SCOPED_TRACE(row.what);
        SocketAddress address(String("localhost"), 443);
        // The counter keeps its value between rows and tests, so only its growth during this row
        // means anything.
        int const shortages = DescriptorShortages();
        int limit = 0;
        {
            // The pointer lets the shortage exist in one row only and still end with this block,
            // so that descriptors are free again when the checks run.
            std::unique_ptr<Qorva::Test::DescriptorShortage> shortage;
            if (row.shortOfDescriptors) {
                shortage = std::make_unique<Qorva::Test::DescriptorShortage>(0);
                limit = shortage->Limit();
            }
            address.Resolve();
        }
        EXPECT_EQ(address._resolved, !row.shortOfDescriptors);
        EXPECT_EQ(address._resolveFailure,
                  row.shortOfDescriptors
                      ? "Too many open files (errno: 24); the open-file limit (ulimit -n) is " + std::to_string(limit)
                      : "");
        EXPECT_EQ(DescriptorShortages() > shortages, row.shortOfDescriptors);
    }
}

// Uses no fixture, because the threads must be counted before the NetState exists.
TEST(SocketStateTest, DestroyingTheStateJoinsEveryIoThread)
{
    int before = ThreadCount();
    NetState state;
    // This extra reference keeps the library object alive past Destroy, so the threads cannot end
    // merely because the last owner let go.
    Shared<SocketLibrary> heldElsewhere = StaticState::GetSocketLibrary();
    {
        LoopbackListener listener;
        RecordingTcpFrontEnd frontEnd;
        frontEnd.Connect(String("127.0.0.1"), listener.Port());
        ASSERT_TRUE(frontEnd.PumpUntil([&] { return frontEnd.log.Count(Event::Connected) == 1; }));
    }
    EXPECT_GT(ThreadCount(), before);
    // Even while someone else still holds the library, its I/O threads end with the state.
    state.Destroy();
    EXPECT_EQ(ThreadCountSettlingAt(before), before);
}

TEST(SocketErrorTextTest, ErrnoValuesMapToTheirTexts)
{
    struct Case
    {
        int error;
        char const* text;
    };
    // EPIPE and 0 stand for values without a text of their own, which fall back to the general
    // one.
    for (Case const& row : {Case{ECONNREFUSED, RefusedText}, Case{ECONNRESET, ResetText}, Case{ETIMEDOUT, TimedOutText},
                            Case{EHOSTUNREACH, "Network error: No route to host"},
                            Case{EINPROGRESS, "Network error: Operation now in progress"},
                            Case{EPIPE, "Unknown network error"}, Case{0, "Unknown network error"}})
        EXPECT_STREQ(SocketLibrary::GetErrorText(row.error), row.text) << row.error;
}

} // namespace
} // namespace Qorva::NetTest
