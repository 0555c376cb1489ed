// A request and its reply are judged by their pace, not by their total time: the rate floor's
// arithmetic, and sessions against a loopback peer that moves in step with the session's clock.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Core/Net/Http/HttpFailure.h"
#include "Core/Net/Http/RateFloor.h"
#include "Core/Net/Http/ReplyClock.h"
#include "HttpTestSupport.h"

using namespace Qorva;
using namespace Qorva::HttpTest;

namespace {

// ---- The floor's arithmetic: counts seen at given times (ms), one row a pace.

struct Seen
{
    int64_t ms;
    int64_t count;
};

// The time of the first look at which the watch gave up; -1 when it kept every look.
int64_t GivenUpAt(std::vector<Seen> const& seen)
{
    RateFloorWatch watch(UsableRate);
    watch.Begin(seen.front().ms, seen.front().count);
    for (Seen const& look : seen)
        if (!watch.Keeps(look.ms, look.count))
            return look.ms;
    return -1;
}

// A look every `stepMs` from 0 to `untilMs`, the count given by `count(ms)`.
template <class Count> std::vector<Seen> Looks(int64_t stepMs, int64_t untilMs, Count const& count)
{
    std::vector<Seen> seen;
    for (int64_t ms = 0; ms <= untilMs; ms += stepMs)
        seen.push_back({ms, count(ms)});
    return seen;
}

} // namespace

TEST(RateFloorTest, APaceAtTheFloorIsKeptForeverAndOneBelowItIsGivenUpWithinAWindowAndALook)
{
    int64_t const hour = 3600 * 1000;
    struct Row
    {
        char const* name;
        std::vector<Seen> seen;
        // -1: kept; otherwise the latest time it may be given up at.
        int64_t givenUpBy;
        // The earliest.
        int64_t notBefore;
    };
    Row const rows[] = {
        {"exactly 1 KB a second for an hour", Looks(1000, hour, [](int64_t ms) { return ms * 1024 / 1000; }), -1, 0},
        // Looks at odd times: the window judged is never shorter than a minute.
        {"1 KB a second, looked at every 1.7 s", Looks(1700, hour, [](int64_t ms) { return ms * 1024 / 1000; }), -1, 0},
        {"a burst of 200 KB every 45 s", Looks(1000, hour, [](int64_t ms) { return (ms / 45000 + 1) * 200 * 1024; }), -1,
         0},
        {"a byte a second", Looks(1000, hour, [](int64_t ms) { return ms / 1000; }), 61000, 60000},
        {"1023 bytes a second", Looks(1000, hour, [](int64_t ms) { return ms * 1023 / 1000; }), 61000, 60000},
        {"nothing from the start", Looks(1000, hour, [](int64_t) { return int64_t(0); }), 61000, 60000},
        // Fast for ten minutes, then stalled: given up a minute (and a look) after it stopped.
        {"10 MB in ten minutes, then a stall",
         Looks(1000, hour, [](int64_t ms) { return std::min<int64_t>(ms, 600000) * 17; }), 661000, 600000},
        {"sparse looks on a stall", Looks(30000, hour, [](int64_t) { return int64_t(10240); }), 90000, 60000},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        int64_t const at = GivenUpAt(row.seen);
        if (row.givenUpBy < 0) {
            EXPECT_EQ(at, -1);
        } else {
            EXPECT_GE(at, row.notBefore);
            EXPECT_LE(at, row.givenUpBy);
        }
    }
}

namespace {

// A reply clock that moves a step at every look and lets a peer wait for the session's next look:
// the peer sends what the session should see in that step, so the pace the session judges is the
// pace scripted, however fast or slow the machine.
class LookingClock final : public ReplyClock
{
public:
    explicit LookingClock(int64_t stepMs) : _stepMs(stepMs) {}

    int64_t NowMs() const override
    {
        std::lock_guard<std::mutex> guard(_lock);
        ++_looks;
        _looked.notify_all();
        return _looks * _stepMs;
    }
    int64_t Looks() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _looks;
    }
    // Until the session has looked more than `looks` times; false when told to stop first. With
    // `patience`, also once that long went by without a look: a session that awaits its reply no
    // longer looks while the last of its request is on the wire.
    bool AwaitLookAfter(int64_t looks, std::atomic<bool> const& stop,
                        std::chrono::milliseconds patience = std::chrono::hours(24)) const
    {
        auto const start = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> guard(_lock);
        while (_looks <= looks) {
            if (stop.load())
                return false;
            if (std::chrono::steady_clock::now() - start >= patience)
                return true;
            _looked.wait_for(guard, std::chrono::milliseconds(50));
        }
        return true;
    }
    int64_t StepMs() const { return _stepMs; }

private:
    mutable std::mutex _lock;
    mutable std::condition_variable _looked;
    mutable int64_t _looks = 0;
    int64_t _stepMs;
};

// One connection on the loopback: reads the request's head, then its body at `readPerLook` bytes
// a look of the session (-1: at once; 0: never), then sends each step's bytes and waits for the
// session's next `looks` looks after it; then holds the connection until the session closes it.
class PacedPeer
{
public:
    struct Step
    {
        std::string bytes;
        int looks;
    };

    PacedPeer(LookingClock const& clock, std::vector<Step> steps, int64_t readPerLook = -1)
        : _clock(clock), _steps(std::move(steps)), _readPerLook(readPerLook)
    {
        _listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Little of a request waits in this side's buffer: the pace of its reads is the pace the
        // session sees.
        int const small = 65536;
        ::setsockopt(_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        EXPECT_EQ(::bind(_listener, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(_listener, 1), 0);
        EXPECT_EQ(::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        _port = ntohs(address.sin_port);
        _thread = std::thread([this] { Serve(); });
    }
    ~PacedPeer()
    {
        _stop.store(true);
        ::shutdown(_listener, SHUT_RDWR);
        if (int const connection = _connection.load(); connection >= 0)
            ::shutdown(connection, SHUT_RDWR);
        _thread.join();
        if (_connection.load() >= 0)
            ::close(_connection.load());
        ::close(_listener);
    }
    PacedPeer(PacedPeer const&) = delete;
    PacedPeer& operator=(PacedPeer const&) = delete;

    std::string Address() const { return "http://127.0.0.1:" + std::to_string(_port) + "/pace"; }
    // The bytes of the steps that went out.
    int64_t Sent() const { return _sent.load(); }

private:
    void Serve()
    {
        int const connection = ::accept(_listener, nullptr, nullptr);
        if (connection < 0)
            return;
        _connection.store(connection);
        std::string head;
        char byte = 0;
        while (head.find("\r\n\r\n") == std::string::npos && ::recv(connection, &byte, 1, 0) == 1)
            head += byte;
        int64_t body = 0;
        std::smatch length;
        if (std::regex_search(head, length, std::regex("Content-Length: ([0-9]+)")))
            body = std::stoll(length[1].str());
        if (_readPerLook != 0 && !ReadBody(connection, body))
            return;
        for (Step const& step : _steps) {
            int64_t const looks = _clock.Looks();
            if (!step.bytes.empty() &&
                ::send(connection, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(step.bytes.size()))
                return;
            _sent += static_cast<int64_t>(step.bytes.size());
            for (int i = 0; i < step.looks; ++i)
                if (!_clock.AwaitLookAfter(looks + i, _stop))
                    return;
        }
        // A peer that takes none of the body reads nothing more at all.
        if (_readPerLook == 0)
            _clock.AwaitLookAfter(std::numeric_limits<int64_t>::max(), _stop);
        while (!_stop.load() && ::recv(connection, &byte, 1, 0) > 0) {
        }
    }
    bool ReadBody(int connection, int64_t body)
    {
        std::vector<char> buffer(65536);
        int64_t read = 0;
        while (read < body) {
            int64_t const looks = _clock.Looks();
            int64_t const piece = _readPerLook < 0 ? body - read : std::min(_readPerLook, body - read);
            for (int64_t got = 0; got < piece;) {
                ssize_t const n = ::recv(connection, buffer.data(),
                                         static_cast<size_t>(std::min<int64_t>(piece - got, 65536)), 0);
                if (n <= 0)
                    return false;
                got += n;
            }
            read += piece;
            if (_readPerLook > 0 && read < body && !_clock.AwaitLookAfter(looks, _stop, std::chrono::milliseconds(300)))
                return false;
        }
        return true;
    }

    LookingClock const& _clock;
    std::vector<Step> _steps;
    int64_t _readPerLook;
    int _listener = -1;
    int _port = 0;
    std::atomic<int> _connection{-1};
    std::atomic<int64_t> _sent{0};
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

std::string Head(int64_t length)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) +
           "\r\n\r\n";
}

// `count` pieces of `size` bytes, each followed by `looks` looks.
std::vector<PacedPeer::Step> Pieces(int count, size_t size, int looks)
{
    return std::vector<PacedPeer::Step>(static_cast<size_t>(count), PacedPeer::Step{std::string(size, 'x'), looks});
}

std::vector<PacedPeer::Step> Reply(int64_t length, std::vector<PacedPeer::Step> const& body)
{
    std::vector<PacedPeer::Step> steps{{Head(length), 1}};
    steps.insert(steps.end(), body.begin(), body.end());
    return steps;
}

class HttpPaceTest : public HttpFixture
{
protected:
    // A GET of the peer's reply, as a chain, its pace judged by the clock.
    void Get(LookingClock const& clock, PacedPeer const& peer, Http::WebResult& result, int idleSeconds = 30)
    {
        Shared<Http::Session> session = Session(peer.Address());
        session->_clock = &clock;
        session->_timeoutSeconds = idleSeconds;
        result._returnAsChain = true;
        session->Get(result, String("*/*"), String());
    }
};

} // namespace

// The old whole-reply deadlines were 600 s at most: a reply moving at the floor takes longer on
// the session's clock, and the idle time-out (3 s) is never what ends a reply whose bytes came.
TEST_F(HttpPaceTest, AReplyStillMovingAtTheFloorIsTakenHoweverLongItTakes)
{
    struct Row
    {
        char const* name;
        int64_t stepMs;
        std::vector<PacedPeer::Step> steps;
        size_t length;
        int64_t clockAtLeastMs;
    };
    Row const rows[] = {
        {"1.4 MB at 2 KB a second for 700 s", 1000, Reply(700 * 2048, Pieces(700, 2048, 1)), 700 * 2048, 600000},
        // A pause of four looks, each a second of real time too: longer than the idle time-out.
        {"bursts of 400 KB with a pause of 60 s", 15000, Reply(2 * 409600, Pieces(2, 409600, 4)), 2 * 409600, 60000},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        LookingClock clock(row.stepMs);
        PacedPeer peer(clock, row.steps);
        Http::WebResult result;
        Get(clock, peer, result, 3);
        EXPECT_EQ(result._status, 200) << Text(HttpFailureCause(result));
        EXPECT_EQ(ChainBytes(result).size(), row.length);
        EXPECT_GT(clock.Looks() * clock.StepMs(), row.clockAtLeastMs);
    }
}

TEST_F(HttpPaceTest, AReplyBelowTheFloorIsGivenUpWithinNinetySecondsWithWhatItSent)
{
    std::string const head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Array-Node: a\r\n"
                             "X-Array-Region: b\r\nContent-Length: 100\r\n\r\n";
    std::vector<PacedPeer::Step> headByteByByte;
    for (char c : head)
        headByteByByte.push_back({std::string(1, c), 1});
    struct Row
    {
        char const* name;
        int64_t stepMs;
        std::vector<PacedPeer::Step> steps;
        // The most bytes the peer may have sent before the session gave up.
        int64_t sentAtMost;
    };
    Row const rows[] = {
        {"a body a byte a second", 1000, Reply(100000, Pieces(100000, 1, 1)), static_cast<int64_t>(Head(100000).size()) + 91},
        {"header lines a byte a second", 1000, headByteByByte, 91},
        {"10 KB, then nothing", 30000, Reply(1 << 20, Pieces(1, 10240, 0)), static_cast<int64_t>(Head(1 << 20).size()) + 10240},
        {"500 KB at once, then nothing", 30000, Reply(1 << 20, Pieces(1, 512000, 0)),
         static_cast<int64_t>(Head(1 << 20).size()) + 512000},
    };
    std::regex const words("^its reply slowed below 1 KB a second: it sent ([0-9]+) bytes in the last ([0-9]+) s$");
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        LookingClock clock(row.stepMs);
        PacedPeer peer(clock, row.steps);
        Http::WebResult result;
        Get(clock, peer, result);
        EXPECT_EQ(result._status, Http::WebResult::StatusNoResponse);
        EXPECT_EQ(result._refusal, HttpReplyRefusal::BelowRateFloor);
        std::string const cause = Text(HttpFailureCause(result));
        std::smatch said;
        ASSERT_TRUE(std::regex_match(cause, said, words)) << cause;
        EXPECT_LT(std::stoll(said[1].str()), 60 * 1024);
        EXPECT_GE(std::stoi(said[2].str()), 60);
        EXPECT_LE(std::stoi(said[2].str()), 90);
        EXPECT_LE(peer.Sent(), row.sentAtMost);
        // A slow link may be quicker next time: the reply is tried again where the kind retries.
        EXPECT_FALSE(IsHttpRefusal(result));
    }
}

// The send side: a large body the server takes slowly but steadily goes out whole, one it
// stopped taking is said as a stalled request, not as a reply that never came.
TEST_F(HttpPaceTest, ARequestIsJudgedByThePaceTheServerTakesIt)
{
    struct Row
    {
        char const* name;
        int64_t readPerLook;
        // A window is six looks of the first (a busy machine's slow look does not stall it) and
        // two of the second.
        int64_t stepMs;
        int status;
        HttpReplyRefusal refusal;
    };
    Row const rows[] = {
        {"32 MB taken 1 MB each 10 s", 1 << 20, 10000, 200, HttpReplyRefusal::None},
        {"32 MB of which the server takes none", 0, 30000, Http::WebResult::StatusNoResponse,
         HttpReplyRefusal::SendStalled},
    };
    int const length = 32 << 20;
    Buffer body;
    body.Reallocate(length);
    std::memset(body._data, 'b', static_cast<size_t>(length));
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        LookingClock clock(row.stepMs);
        // A server that takes none of the body never answers either.
        std::vector<PacedPeer::Step> reply;
        if (row.readPerLook != 0)
            reply.push_back({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 0});
        PacedPeer peer(clock, reply, row.readPerLook);
        Shared<Http::Session> session = Session(peer.Address());
        session->_clock = &clock;
        Http::WebResult result;
        session->Post(result, body, length, String());
        EXPECT_EQ(result._status, row.status) << Text(HttpFailureCause(result));
        EXPECT_EQ(result._refusal, row.refusal);
        if (row.refusal == HttpReplyRefusal::SendStalled) {
            std::string const cause = Text(HttpFailureCause(result));
            EXPECT_TRUE(std::regex_match(cause, std::regex("^it stopped taking the request: it took [0-9]+ bytes of it in "
                                                           "the last (6[0-9]|[78][0-9]|90) s, below the 1 KB a second "
                                                           "the collector waits for$")))
                << cause;
            EXPECT_FALSE(IsHttpRefusal(result));
        } else {
            // Longer than a window on the session's clock: the floor judged it on the way.
            EXPECT_GT(clock.Looks() * clock.StepMs(), 60000);
        }
    }
}
