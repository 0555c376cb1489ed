// Loopback peers, a shared state trusting the run's test CA, and front ends that record
// every event they hear, for the socket and TLS tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Core/Framework/Reference/Shared.h"
#include "Core/Framework/StaticState.h"
#include "Core/Net/Sockets/ClientTcpSocketFrontEnd.h"
#include "Core/Net/Ssl/SslConnection.h"
#include "Core/Threading/AutoResetEvent.h"
#include "Support/CapturingTrace.h"

namespace Qorva::NetTest {


// A shared state whose logger keeps its lines and whose meta tag trusts the test CA
// (and carries the test client certificate).
class NetState
{
public:
    NetState();
    ~NetState();

    Qorva::Test::CapturingTrace& Trace() { return *_trace; }
    // Waits for the logger's queue to be written, then looks for the text.
    bool Logged(std::string const& part) const;
    void ClearLog();
    Shared<OstivMetaTag> const& MetaTag() const { return _metaTag; }
    // Ends the state now (the destructor then does nothing more).
    void Destroy();

private:
    Qorva::Test::CapturingTrace* _trace;
    Shared<ITrace> _logger;
    Shared<OstivMetaTag> _metaTag;
    Shared<StaticState> _state;
};

// A listening socket on the loopback; port 0 lets the system choose.
class LoopbackListener
{
public:
    explicit LoopbackListener(char const* address = "127.0.0.1", int backlog = 64);
    ~LoopbackListener();

    int Port() const { return _port; }
    int Descriptor() const { return _descriptor; }
    // The next connection, or -1 after the time-out.
    int Accept(std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    int _descriptor;
    int _port;
};

// A port on which nothing listens.
int ClosedPort();
// Reads until the peer closes, at least `enough` bytes have come or the time-out passes.
std::string ReadAll(int descriptor, std::chrono::milliseconds timeout = std::chrono::seconds(30),
                    size_t enough = SIZE_MAX);
bool WriteAll(int descriptor, std::string const& bytes);
// Waits until the other end's kernel has taken every byte written to the socket (nothing left
// unacknowledged); false after the time-out.
bool DeliveredToPeerKernel(int descriptor, std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Closes with a reset instead of an orderly close.
void ResetConnection(int descriptor);
std::string Pattern(size_t length);
// Threads of this process.
int ThreadCount();
// The thread count once it reads `expected`, or what it reads after 30 s. A joined thread can
// stay listed in /proc/self/task for a moment after the join returns (longer on a busy machine).
int ThreadCountSettlingAt(int expected);

// What a front end heard, in order, and on which thread.
struct Event
{
    enum Kind { Connected, Data, Error, ClientCertificateError };
    Kind kind;
    std::string text;
    int code;
    bool peerClosed;
    std::thread::id thread;
};

class EventLog
{
public:
    std::vector<Event> events;
    std::string received;
    AutoResetEvent wake;
    // Times the I/O thread woke the owner.
    std::atomic<int> wakes{0};

    int Count(Event::Kind kind) const;
    Event const* First(Event::Kind kind) const;
    bool AllOnThread(std::thread::id thread) const;
};

class RecordingTcpFrontEnd : public ClientTcpSocketFrontEnd
{
public:
    ~RecordingTcpFrontEnd() override { Close(); }

    void OnNewMessage() override;
    void OnConnected() override;
    void OnReceivedData(NeverNullTransfer<SocketBuffer> const& buffer) override;
    void OnSocketError(IString const& text, int code) override;

    // Runs the queued events on this thread until the condition holds or the time runs out.
    bool PumpUntil(std::function<bool()> const& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    void SendText(std::string const& text);

    EventLog log;
    // Wake-ups that came while the owner's backlog was full, so that reading had stopped.
    std::atomic<int> wakesWithBacklogFull{0};
};

class RecordingSslConnection : public SslConnection
{
public:
    ~RecordingSslConnection() override { Close(); }

    void OnNewMessage() override
    {
        ++log.wakes;
        log.wake.Set();
    }
    void OnConnected() override;
    void OnReceivedData(NeverNullTransfer<SocketBuffer> const& buffer) override;
    void OnSocketError(IString const& text, int code) override;
    void OnClientCertificateError() override;

    bool PumpUntil(std::function<bool()> const& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    void SendText(std::string const& text);
    bool Ended() const { return log.Count(Event::Error) + log.Count(Event::ClientCertificateError) > 0; }

    EventLog log;
};

} // namespace Qorva::NetTest
