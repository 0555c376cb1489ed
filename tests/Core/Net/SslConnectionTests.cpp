/*
 * Runs the client's TLS connection against live servers on the loopback interface and checks what
 * both ends saw. A test connects, pumps the connection until its log shows that it connected or
 * ended, and compares the recorded events. Where the Python peer is the server, the test then
 * closes the connection and reads the peer's JSON line, which is written only once a connection
 * has finished. Two servers that run on threads of the test process cover the cases where the test
 * must choose the moment at which bytes go out. Connections alive at the same time share one
 * SslManager and its session cache, so session counts depend on which objects still exist.
 */
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Net/Ssl/SslManager.h"
#include "Core/Strings/String.h"
#include "Core/Net/NetTestSupport.h"
#include "Support/PeerProcess.h"
#include "Support/TestCertificates.h"
#include "Support/TestFiles.h"

namespace Qorva::NetTest {
namespace {

using namespace std::chrono_literals;
using Qorva::Test::PeerProcess;
using Qorva::Test::TestCertificate;
using Qorva::Test::TestCertificates;

TestCertificates const& Certificates()
{
    return TestCertificates::Shared();
}

// The Python TLS server of the test peers, logging one JSON line per finished connection.
struct TlsPeer
{
    // `log` is passed to Start() while the members are still being initialised, so this relies on
    // the declaration order below: directory, then log, then process.
    TlsPeer(TestCertificate const& certificate, std::vector<std::string> options = {}, char const* host = "127.0.0.1")
        : directory("net-tls"), log(directory.File("connections.jsonl")),
          process(Start(certificate, std::move(options), host, log))
    {
    }

    // Static because it runs inside the constructor's initialiser list, before the object is
    // complete.
    static PeerProcess Start(TestCertificate const& certificate, std::vector<std::string> options, char const* host,
                             std::string const& log)
    {
        std::vector<std::string> args{"--host", host, "--cert", certificate.certificatePath, "--key",
                                      certificate.keyPath, "--log", log};
        // The extra options go after the fixed ones, so a test adds only what differs, such as the
        // mode or the TLS version.
        args.insert(args.end(), options.begin(), options.end());
        return PeerProcess::Python("tls_server.py", args);
    }

    // The JSON line of each finished connection.
    std::vector<std::string> Connections(size_t count) { return Qorva::Test::WaitForLines(log, count); }

    // Destruction runs in reverse order: the process object goes first and the directory with its
    // log last, so the peer's log path outlives the object that manages the peer.
    Qorva::Test::TemporaryDirectory directory;
    std::string log;
    PeerProcess process;
};

// Gives each test its own NetState. As a fixture member it is built before the test body and
// destroyed after it, so it outlives every connection that a body declares.
class SslTest : public ::testing::Test
{
protected:
    NetState state;

    // Pumps until the handshake is reported or the connection ends. False if it ended first, if
    // the pumping gave up, or if Connected was reported more than once.
    bool Connected(RecordingSslConnection& connection)
    {
        return connection.PumpUntil([&] { return connection.log.Count(Event::Connected) > 0 || connection.Ended(); }) &&
               connection.log.Count(Event::Connected) == 1;
    }
};

// Makes a JSON array comparable whatever spacing its writer uses: "[1, 2]" becomes "[1,2]".
std::string WithoutBlanks(std::string text)
{
    std::erase(text, ' ');
    return text;
}

TEST_F(SslTest, TrustedServerCompletesTheHandshakeAndDataFlowsBothWays)
{
    // `listenOn` is the address the peer binds and `host` is what the client is told to connect
    // to; they differ in the row that goes through a name.
    struct Case
    {
        char const* listenOn;
        char const* host;
    };
    for (Case const& row : {Case{"127.0.0.1", "127.0.0.1"}, Case{"127.0.0.1", "localhost"}, Case{"::1", "::1"}}) {
        SCOPED_TRACE(row.host);
        TlsPeer peer(Certificates().Server(), {"--mode", "echo"}, row.listenOn);
        RecordingSslConnection connection;
        connection.Connect(String(row.host), peer.process.Port());
        ASSERT_TRUE(Connected(connection));
        // Longer than three write pieces (3 * 16384 = 49152, leaving 848), so the echo also proves
        // that pieces are joined in order.
        std::string const payload = Pattern(50000);
        connection.SendText(payload);
        EXPECT_TRUE(connection.PumpUntil([&] { return connection.log.received.size() >= payload.size(); }));
        // Compared inside EXPECT_TRUE, so a mismatch does not print both 50000-byte strings.
        EXPECT_TRUE(connection.log.received == payload);
        EXPECT_EQ(connection.log.Count(Event::Error), 0);
        // Events must be delivered on the thread that pumps, which here is the test's own.
        EXPECT_TRUE(connection.log.AllOnThread(std::this_thread::get_id()));
        // Closing comes before reading the log: the peer writes its line only when the connection
        // is finished.
        connection.Close();
        std::string line = peer.Connections(1)[0];
        EXPECT_EQ(Qorva::Test::JsonField(line, "received"), "50000");
        EXPECT_EQ(Qorva::Test::JsonField(line, "error"), "null");
    }
}

TEST_F(SslTest, CertificatesThatFailVerificationEndTheConnectionUnlessOverridden)
{
    // `certificate` refers into the shared certificate set, and `subject` is null in the
    // overridden rows, which never read it.
    struct Case
    {
        char const* name;
        TestCertificate const& certificate;
        char const* subject;
        bool acceptInvalid;
    };
    Case const rows[] = {
        {"self-signed", Certificates().Untrusted(), "Subject: localhost", false},
        {"trusted issuer, other host", Certificates().OtherHost(), "Subject: other.qorva.test", false},
        {"self-signed, overridden", Certificates().Untrusted(), nullptr, true},
        {"other host, overridden", Certificates().OtherHost(), nullptr, true},
    };
    for (Case const& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, lines logged by an earlier row could satisfy this row's Logged() checks.
        state.ClearLog();
        TlsPeer peer(row.certificate, {"--mode", "echo"});
        RecordingSslConnection connection;
        connection._acceptInvalidCertificate = row.acceptInvalid;
        connection.Connect(String("127.0.0.1"), peer.process.Port());
        // Connected() does not fit here, since ending without a connection is the expected result
        // of half the rows.
        connection.PumpUntil([&] { return connection.log.Count(Event::Connected) > 0 || connection.Ended(); });
        if (row.acceptInvalid) {
            EXPECT_EQ(connection.log.Count(Event::Connected), 1);
            EXPECT_EQ(connection.log.Count(Event::Error), 0);
            EXPECT_TRUE(state.Logged("[WARN ] Server certificate verification is overridden for 127.0.0.1:"));
            connection.SendText("still talking");
            EXPECT_TRUE(connection.PumpUntil([&] { return connection.log.received == "still talking"; }));
            continue;
        }
        // The condition is never true, so this pumps for the full 300 ms. A second error or a late
        // Connected would be recorded in that time and break the count of one event below.
        connection.PumpUntil([] { return false; }, 300ms);
        EXPECT_EQ(connection.log.Count(Event::Connected), 0);
        // Asserted rather than expected, because the next lines index the first event.
        ASSERT_EQ(connection.log.events.size(), 1u);
        EXPECT_EQ(connection.log.events[0].text, "Invalid SSL Certificate");
        EXPECT_EQ(connection.log.events[0].code, 1000);
        EXPECT_TRUE(state.Logged("[ERROR] Pre-verification of server SSL certificate failed."));
        EXPECT_TRUE(state.Logged("[INFO ] Issuer: "));
        EXPECT_TRUE(state.Logged(row.subject));
    }
}

TEST_F(SslTest, ServerNameIsSentOnlyWhenEnabled)
{
    struct Case
    {
        int noSni;
        char const* sni;
    };
    // Each row has a peer of its own, so the first log line belongs to that row. A handshake
    // without a server name is logged as JSON null.
    for (Case const& row : {Case{1, "null"}, Case{0, "localhost"}}) {
        SCOPED_TRACE(row.noSni);
        TlsPeer peer(Certificates().Server(), {"--mode", "echo"});
        RecordingSslConnection connection;
        // Must be set before Connect(), since the name travels in the client's first handshake
        // message.
        connection._noSni = row.noSni;
        connection.Connect(String("localhost"), peer.process.Port());
        EXPECT_TRUE(Connected(connection));
        connection.Close();
        EXPECT_EQ(Qorva::Test::JsonField(peer.Connections(1)[0], "sni"), row.sni);
    }
}

TEST_F(SslTest, SecondConnectionToTheSameHostAndPortResumesTheSession)
{
    // With TLS 1.2 the session is complete when the handshake is, so the first connection can
    // close at once. With TLS 1.3 the tickets arrive only afterwards and would have to be waited
    // for.
    TlsPeer peer(Certificates().Server(), {"--mode", "echo", "--tls-version", "1.2"});
    RecordingSslConnection first;
    first.Connect(String("127.0.0.1"), peer.process.Port());
    ASSERT_TRUE(Connected(first));
    // Nothing can be offered yet: no session has been made with this peer.
    EXPECT_FALSE(first.WasSessionOffered());
    first.Close();

    // The first connection object still holds the manager, and with it the cache.
    RecordingSslConnection second;
    second.Connect(String("127.0.0.1"), peer.process.Port());
    ASSERT_TRUE(Connected(second));
    EXPECT_TRUE(second.WasSessionOffered());
    EXPECT_TRUE(second.WasSessionReused());
    EXPECT_EQ(second.GetManager(), first.GetManager());
    // Both connections went to one host and port, so the cache holds one entry, not one per
    // connection.
    EXPECT_EQ(second.GetManager()->GetSessionCount(), 1);
    second.Close();
    // The server logs a connection when it ends, so the lines need not come in connection order.
    std::vector<std::string> lines = peer.Connections(2);
    // The map sorts by connection id, which undoes the order in which the lines were logged.
    std::map<std::string, std::string> reusedByConnection;
    for (std::string const& line : lines)
        reusedByConnection[Qorva::Test::JsonField(line, "connection")] = Qorva::Test::JsonField(line, "session_reused");
    ASSERT_EQ(reusedByConnection.size(), 2u);
    // The two values joined in id order: "false" for the full handshake of the first connection,
    // then "true" for the resumed second one.
    EXPECT_EQ(reusedByConnection.begin()->second + std::next(reusedByConnection.begin())->second, "falsetrue");
}

TEST_F(SslTest, PlaintextIsWrittenInPiecesOfSixteenKilobytes)
{
    TlsPeer peer(Certificates().Server(), {"--mode", "silent"});
    RecordingSslConnection connection;
    // Taken after the connection object exists, which keeps the manager alive, and before
    // Connect(), so that any growth comes from this connection's tickets.
    int const sessions = StaticState::GetSslManager()->GetSessionCount();
    connection.Connect(String("127.0.0.1"), peer.process.Port());
    ASSERT_TRUE(Connected(connection));
    // Session tickets that arrive after the handshake must be read before the close, or the close
    // becomes a reset that can discard what the server has not read yet; a ticket read is cached.
    ASSERT_TRUE(connection.PumpUntil([&] { return StaticState::GetSslManager()->GetSessionCount() > sessions; }));
    connection.SendText(Pattern(40000));
    // Waits until the socket has passed everything on, so that the close does not cut off queued
    // data.
    ASSERT_TRUE(connection.PumpUntil([&] { return connection._tcpSocket.UnsentBytes() == 0; }));
    connection.Close();
    // 40000 bytes split as 16384 + 16384 + 7232, and the server sees each piece as a read of its
    // own.
    EXPECT_EQ(WithoutBlanks(Qorva::Test::JsonField(peer.Connections(1)[0], "reads")), "[16384,16384,7232]");
}

TEST_F(SslTest, ServerDemandingAClientCertificate)
{
    struct Case
    {
        char const* name;
        bool withCertificate;
    };
    for (Case const& row : {Case{"none installed", false}, Case{"the meta tag's", true}}) {
        SCOPED_TRACE(row.name);
        // TLS 1.2 matters here: the server judges the client certificate within the handshake, so
        // a refusal comes before the client is connected. In TLS 1.3 the client can finish first
        // and learn of the refusal later.
        TlsPeer peer(Certificates().Server(), {"--mode", "echo", "--tls-version", "1.2", "--client-ca",
                                               Certificates().ClientCa().certificatePath, "--client-cert", "required"});
        RecordingSslConnection connection;
        // The connection is given a pointer into the fixture's state, which stays alive until
        // after the connection is destroyed.
        if (row.withCertificate)
            connection._clientCertificate = &state.MetaTag()->_clientCertificate;
        connection.Connect(String("127.0.0.1"), peer.process.Port());
        connection.PumpUntil([&] { return connection.log.Count(Event::Connected) > 0 || connection.Ended(); });
        if (row.withCertificate) {
            EXPECT_EQ(connection.log.Count(Event::Connected), 1);
            connection.Close();
            EXPECT_EQ(Qorva::Test::JsonField(peer.Connections(1)[0], "client_certificate"), "Qorva Test Collector");
            continue;
        }
        // Keeps pumping for 300 ms, so that a general error following the certificate error would
        // be caught by the counts below.
        connection.PumpUntil([] { return false; }, 300ms);
        EXPECT_EQ(connection.log.Count(Event::ClientCertificateError), 1);
        EXPECT_EQ(connection.log.Count(Event::Error), 0);
        EXPECT_EQ(connection.log.Count(Event::Connected), 0);
        EXPECT_TRUE(connection.IsClientCertificateRequested());
    }
}

TEST_F(SslTest, DataSentBeforeTheHandshakeIsDroppedWithALogLine)
{
    TlsPeer peer(Certificates().Server(), {"--mode", "silent"});
    RecordingSslConnection connection;
    connection.Connect(String("127.0.0.1"), peer.process.Port());
    // Nothing has been pumped since Connect(), so the handshake cannot be complete at this point.
    connection.SendText("too early");
    EXPECT_TRUE(state.Logged("[ERROR] SSL Handshake not complete!"));
    ASSERT_TRUE(Connected(connection));
    connection.Close();
    // Zero bytes at the server shows that the early text was dropped for good, not queued and sent
    // after the handshake.
    EXPECT_EQ(Qorva::Test::JsonField(peer.Connections(1)[0], "received"), "0");
}

TEST_F(SslTest, ServerClosingAfterSendingDeliversEverythingThenAnOrderlyCloseError)
{
    TlsPeer peer(Certificates().Server(), {"--mode", "send", "--send-bytes", "70000"});
    RecordingSslConnection connection;
    connection.Connect(String("127.0.0.1"), peer.process.Port());
    ASSERT_TRUE(connection.PumpUntil([&] { return connection.Ended(); }));
    // Gives a duplicate error event 300 ms to show up before the events are counted.
    connection.PumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(connection.log.received.size(), 70000u);
    // The peer's byte i has the value i % 256, so byte 256 is 0 again. Only the first difference
    // is reported, not up to 70000 of them.
    for (size_t i = 0; i < connection.log.received.size(); ++i)
        if (static_cast<unsigned char>(connection.log.received[i]) != i % 256) {
            ADD_FAILURE() << "byte " << i << " differs";
            break;
        }
    ASSERT_EQ(connection.log.Count(Event::Error), 1);
    Event const& error = *connection.log.First(Event::Error);
    // The text is that of a reset although all the data arrived; `peerClosed` is what tells the
    // owner that the server ended the connection.
    EXPECT_EQ(error.text, "Network error: Connection reset by peer");
    EXPECT_EQ(error.code, 0);
    EXPECT_TRUE(error.peerClosed);
}

// A TLS server that completes the handshake and then sends a record the client cannot
// decrypt, which leaves the client's TLS session failed for good.
class CorruptingTlsServer
{
public:
    // The thread starts using the other members at once, so `_thread` has to stay the last one
    // declared.
    CorruptingTlsServer() : _thread([this] { Serve(); }) {}
    // The flag is set before the join: the accept, corrupt and drain loops in Serve() each check
    // it at least every 100 ms or so.
    ~CorruptingTlsServer()
    {
        _stop = true;
        _thread.join();
    }
    int Port() const { return _listener.Port(); }
    // The corrupt record goes out once the test has seen the session established: sent at once,
    // it could meet the client's handshake in one read on a busy machine.
    void Corrupt() { _corrupt = true; }

private:
    // Runs on the server thread: accepts one client, completes the handshake, waits for Corrupt(),
    // sends the bad record and then keeps the socket open until the client leaves or the server is
    // destroyed.
    void Serve()
    {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(context, Certificates().ServerChainPath().c_str());
        SSL_CTX_use_PrivateKey_file(context, Certificates().Server().keyPath.c_str(), SSL_FILETYPE_PEM);
        int descriptor = -1;
        // Accepts in slices of 100 ms, so a test that fails before connecting can still destroy
        // the server.
        while (descriptor < 0 && !_stop)
            descriptor = _listener.Accept(100ms);
        if (descriptor >= 0) {
            SSL* ssl = SSL_new(context);
            SSL_set_fd(ssl, descriptor);
            if (SSL_accept(ssl) == 1) {
                while (!_corrupt && !_stop)
                    std::this_thread::sleep_for(10ms);
                // A record header (application data, version 0x0303, length 0x0020 = 32) and 32
                // bytes that were never encrypted with the session's keys. It goes straight to the
                // socket, past the SSL object, which would have encrypted it. The literal is split
                // because a hex escape takes in every hex digit that follows, so "\x20" would
                // swallow the "0123". The size leaves out the terminating zero.
                static char const junk[] = "\x17\x03\x03\x00\x20"
                                           "0123456789abcdef0123456789abcdef";
                ::send(descriptor, junk, sizeof(junk) - 1, MSG_NOSIGNAL);
            }
            // The socket stays open and drained, so that the client's later write fails because of
            // its broken session and not because the server hung up.
            while (!_stop) {
                pollfd waiting{descriptor, POLLIN, 0};
                char sink[4096];
                if (::poll(&waiting, 1, 100) == 1 && ::recv(descriptor, sink, sizeof(sink), 0) <= 0)
                    break;
            }
            // SSL_set_fd() leaves the descriptor with the caller, so it is closed separately.
            SSL_free(ssl);
            ::close(descriptor);
        }
        SSL_CTX_free(context);
        ERR_clear_error();
    }

    LoopbackListener _listener;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _corrupt{false};
    // Last, so that the listener and both flags exist before Serve() runs.
    std::thread _thread;
};

// A TLS server that sends a backlog of records when told to, then a tail when told to, and says
// when the client's kernel holds the whole tail.
class BurstTlsServer
{
public:
    BurstTlsServer(std::string backlog, std::string tail)
        : _backlog(std::move(backlog)), _tail(std::move(tail)), _thread([this] { Serve(); })
    {
    }
    // Gives every signal that Serve() may be waiting for, so the join does not sit out the
    // 30-second waits when a test stops early.
    ~BurstTlsServer()
    {
        Signal(_sendBacklog);
        Signal(_sendTail);
        Signal(_finished);
        _thread.join();
    }
    int Port() const { return _listener.Port(); }
    void SendBacklog() { Signal(_sendBacklog); }
    // To be called once, as a promise hands out its future only once. It blocks the caller without
    // pumping the connection, so the tail stays in the client's kernel. False on a timeout, a
    // failed handshake or a failed write.
    bool SendTail()
    {
        Signal(_sendTail);
        std::future<bool> delivered = _tailDelivered.get_future();
        return delivered.wait_for(30s) == std::future_status::ready && delivered.get();
    }

private:
    // A second set_value() on a promise throws. Swallowing that lets the destructor repeat signals
    // the test has already given.
    static void Signal(std::promise<void>& promise)
    {
        try {
            promise.set_value();
        } catch (std::future_error const&) {
        }
    }

    static bool Write(SSL* ssl, std::string const& bytes)
    {
        return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    }

    // The steps follow the promises: handshake, backlog on the first signal, tail on the second,
    // then the connection is held until the third. Each wait is limited to 30 seconds and its
    // result ignored, so a missing signal delays the thread but does not hang it there.
    void Serve()
    {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(context, Certificates().ServerChainPath().c_str());
        SSL_CTX_use_PrivateKey_file(context, Certificates().Server().keyPath.c_str(), SSL_FILETYPE_PEM);
        int descriptor = _listener.Accept();
        bool delivered = false;
        SSL* ssl = nullptr;
        if (descriptor >= 0) {
            ssl = SSL_new(context);
            SSL_set_fd(ssl, descriptor);
            if (SSL_accept(ssl) == 1) {
                _sendBacklog.get_future().wait_for(30s);
                if (Write(ssl, _backlog)) {
                    _sendTail.get_future().wait_for(30s);
                    delivered = Write(ssl, _tail) && DeliveredToPeerKernel(descriptor);
                }
            }
        }
        // Set on the failure paths too, so SendTail() gets an answer even when no client came or
        // the handshake failed.
        _tailDelivered.set_value(delivered);
        // Closing any earlier would let the client see the end of the connection while the test is
        // still counting pieces.
        _finished.get_future().wait_for(30s);
        // Still null when no client was accepted, which SSL_free() accepts.
        SSL_free(ssl);
        if (descriptor >= 0)
            ::close(descriptor);
        SSL_CTX_free(context);
        ERR_clear_error();
    }

    LoopbackListener _listener;
    std::string _backlog;
    std::string _tail;
    std::promise<void> _sendBacklog;
    std::promise<void> _sendTail;
    std::promise<bool> _tailDelivered;
    std::promise<void> _finished;
    std::thread _thread;
};

TEST_F(SslTest, RecordsThatArriveTogetherAreHandedOnAsOnePiece)
{
    // Left untaken, a full backlog stops the reading, and the tail's ten records wait in the
    // kernel until the owner takes the backlog in: then they are read at once and their
    // plaintext handed on together.
    size_t const backlog = static_cast<size_t>(ClientTcpSocketFrontEnd::ReceiveBacklogLimit);
    size_t const tail = 10 * SslConnection::PieceSize;
    // One pattern cut in two, so the received bytes can be compared as a whole and a swap or loss
    // at the seam shows.
    std::string const payload = Pattern(backlog + tail);
    BurstTlsServer server(payload.substr(0, backlog), payload.substr(backlog));
    RecordingSslConnection connection;
    connection.Connect(String("localhost"), server.Port());
    ASSERT_TRUE(Connected(connection));
    server.SendBacklog();
    auto end = std::chrono::steady_clock::now() + 30s;
    // Only waits and does not pump: pumping would take the backlog in and start the reading again.
    while (connection._tcpSocket.WantsMoreData() && std::chrono::steady_clock::now() < end)
        connection.log.wake.WaitMs(50);
    ASSERT_FALSE(connection._tcpSocket.WantsMoreData());
    ASSERT_TRUE(server.SendTail());

    ASSERT_TRUE(connection.PumpUntil([&] { return connection.log.received.size() >= payload.size(); }));
    EXPECT_TRUE(connection.log.received == payload);
    // Counts the data events that reach past the backlog. An event ending exactly at the backlog
    // does not count; if the ten records of the tail came one by one, the count would be 10
    // instead of 1.
    int piecesWithTail = 0;
    size_t offset = 0;
    for (Event const& event : connection.log.events) {
        if (event.kind != Event::Data)
            continue;
        // The text of a data event is its length in decimal.
        offset += std::stoul(event.text);
        if (offset > backlog)
            ++piecesWithTail;
    }
    EXPECT_EQ(piecesWithTail, 1);
    connection.Close();
}

TEST_F(SslTest, WriteThatCannotBeCompletedEndsTheConnectionWithAnError)
{
    CorruptingTlsServer server;
    RecordingSslConnection connection;
    connection.Connect(String("localhost"), server.Port());
    ASSERT_TRUE(Connected(connection));
    // Establishes that the state is clear first, so the wait below can only be satisfied by the
    // corrupt record.
    ASSERT_EQ(SSL_in_init(connection._ssl), 0);
    server.Corrupt();
    // The corrupt record fails the session without a report of its own: the library's state says it.
    ASSERT_TRUE(connection.PumpUntil([&] { return SSL_in_init(connection._ssl) != 0; }));
    connection.SendText("lost unless reported");
    // The failed write must end the connection, or the owner would never learn that its text was
    // lost.
    ASSERT_TRUE(connection.PumpUntil([&] { return connection.Ended(); }));
    ASSERT_EQ(connection.log.Count(Event::Error), 1);
    // rfind() from position 0 is a prefix check; what follows "error=" is left open.
    EXPECT_EQ(connection.log.First(Event::Error)->text.rfind("SSL_write() failed error=", 0), 0u);
    EXPECT_EQ(connection.log.First(Event::Error)->code, 0);
}

TEST_F(SslTest, ManagerLivesExactlyWhileConnectionsHoldIt)
{
    // Held by pointer, so the test can destroy the connection at a chosen point.
    auto first = std::make_unique<RecordingSslConnection>();
    Shared<SslManager> same = StaticState::GetSslManager();
    EXPECT_EQ(same.ptr(), first->GetManager());
    // Both holders have to go, this reference and the connection; with either left,
    // GetSslManager() would return the same manager again.
    same.reset();
    first.reset();
    // A new one is built when none is alive; its cache starts empty.
    Shared<SslManager> fresh = StaticState::GetSslManager();
    EXPECT_TRUE(fresh);
    EXPECT_EQ(fresh->GetSessionCount(), 0);
}

} // namespace
} // namespace Qorva::NetTest
