// Loopback throughput of the socket layer and TLS handshake rates of the TLS client.
//
// net_loopback [--connections N] [--handshakes H] [--seconds S]
// Part 1: N connections (default 1,000) to an epoll echo server each send 1 MB and read it
// back. Reports wall time, throughput, process CPU, the number of I/O threads, and the CPU the
// process burns in S seconds (default 3) while the connections sit idle.
// Part 2: TLS 1.2 handshakes per second against an in-process OpenSSL server, full (server
// keeps no sessions, 300 unless H is given) and resumed (1,000 unless H is given), next to
// `openssl s_time -new` and `-reuse` against the same server for S seconds each.
// Exit status 1 when a connection failed or a handshake of ours did not complete.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "Core/Buffers/Buffer.h"
#include "Core/Buffers/SocketBuffer.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceBase.h"
#include "Core/Net/Sockets/ClientTcpSocketFrontEnd.h"
#include "Core/Net/Sockets/SocketLibrary.h"
#include "Core/Net/Sockets/SocketSwitchboard.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Net/Ssl/SslConnection.h"
#include "Core/Strings/String.h"
#include "Core/Threading/AutoResetEvent.h"
#include "BenchSupport.h"
#include "Support/Subprocess.h"
#include "Support/TestCertificates.h"

using namespace Qorva;
using Clock = std::chrono::steady_clock;

namespace {

// Measures this process talking to itself over loopback: an in-process server runs on its own
// thread, while the main thread drives the clients and prints the figures. The clients do no work
// in their wake-up callback; it sets an event, and the waiting loop then calls the connection's
// message processing, which leads to the callbacks that count bytes or set flags. The static state
// and the CA in its meta tag must be in place before the first connection. The echo run goes
// first, then one TLS server that cannot resume sessions and one that can, each also timed with
// the openssl command.
struct Sizes
{
    int connections = 1000;
    int fullHandshakes = 300;
    int resumedHandshakes = 1000;
    int seconds = 3;
};
constexpr size_t BytesEach = 1 << 20;
constexpr size_t Chunk = 64 * 1024;
constexpr size_t Window = 128 * 1024;

// User plus system time of the whole process, so a difference of two calls covers the server
// thread and the I/O threads as well as the caller.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

int ListenLoopback(int backlog)
{
    int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    // The port stays zero, so the kernel picks a free one at bind and PortOf reads it back. Runs
    // therefore never collide on a fixed port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(descriptor, backlog) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    return descriptor;
}

int PortOf(int descriptor)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// One-thread epoll echo server; ends when `stop` is set.
class EchoServer
{
public:
    EchoServer() : _listener(ListenLoopback(4096)), _thread([this] { Run(); }) {}
    ~EchoServer()
    {
        // The thread looks at the flag at least every 100 ms, when epoll_wait times out, so the
        // join is short. The listener is closed only after the join because the thread still
        // accepts on it.
        _stop = true;
        _thread.join();
        ::close(_listener);
    }
    int Port() const { return PortOf(_listener); }

private:
    struct Peer
    {
        // Bytes received but not yet sent back. No more is read from the peer until this is empty,
        // so it holds at most one Chunk.
        std::string pending;
    };

    void Run()
    {
        int poller = epoll_create1(0);
        // The accept loop below runs until accept4 finds nobody waiting. On a blocking listener
        // that last call would hang the only thread and stall every peer.
        fcntl(_listener, F_SETFL, O_NONBLOCK);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = _listener;
        epoll_ctl(poller, EPOLL_CTL_ADD, _listener, &event);
        std::unordered_map<int, Peer> peers;
        std::vector<char> chunk(Chunk);
        epoll_event ready[256];
        while (!_stop) {
            int count = epoll_wait(poller, ready, 256, 100);
            for (int i = 0; i < count; ++i) {
                int fd = ready[i].data.fd;
                if (fd == _listener) {
                    int peer;
                    while ((peer = ::accept4(_listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0) {
                        epoll_event add{};
                        add.events = EPOLLIN;
                        add.data.fd = peer;
                        epoll_ctl(poller, EPOLL_CTL_ADD, peer, &add);
                        // Creates the empty entry at once, so that a peer that never sends
                        // anything is still closed by the loop at the end.
                        peers[peer];
                    }
                    continue;
                }
                Peer& peer = peers[fd];
                bool closed = false;
                // EPOLLHUP and EPOLLERR arrive without being asked for. Reading on them lets recv
                // return 0 or an error, which is what marks the peer closed.
                if (peer.pending.empty() && (ready[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
                    ssize_t got = ::recv(fd, chunk.data(), chunk.size(), 0);
                    if (got == 0 || (got < 0 && errno != EAGAIN))
                        closed = true;
                    else if (got > 0)
                        peer.pending.assign(chunk.data(), static_cast<size_t>(got));
                }
                // Tries to send straight away instead of waiting for another round of epoll. If
                // 65,536 bytes came in and the kernel takes 40,000, the other 25,536 stay in
                // pending until the socket is writable.
                if (!closed && !peer.pending.empty()) {
                    ssize_t sent = ::send(fd, peer.pending.data(), peer.pending.size(), MSG_NOSIGNAL);
                    if (sent < 0 && errno != EAGAIN)
                        closed = true;
                    else if (sent > 0)
                        peer.pending.erase(0, static_cast<size_t>(sent));
                }
                if (closed) {
                    epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
                    ::close(fd);
                    peers.erase(fd);
                    continue;
                }
                epoll_event change{};
                // Waits for one direction at a time. The polling is level-triggered, so asking for
                // EPOLLIN while unread input waits behind pending bytes would make epoll_wait
                // return at once, over and over; EPOLLOUT with nothing to send would do the same.
                change.events = peer.pending.empty() ? EPOLLIN : EPOLLOUT;
                change.data.fd = fd;
                epoll_ctl(poller, EPOLL_CTL_MOD, fd, &change);
            }
        }
        for (auto& entry : peers)
            ::close(entry.first);
        ::close(poller);
    }

    int _listener;
    std::atomic<bool> _stop{false};
    // Declared last because members are initialised in this order: the thread starts running at
    // once and uses both the listener and the stop flag.
    std::thread _thread;
};

// Shared by all the echo clients, so a wake does not tell which of them has messages; the loop in
// LoopbackThroughput goes through them all.
AutoResetEvent g_wake;

// Allocates a buffer full of one letter. The content does not matter, since the receiving side
// counts bytes and does not compare them.
SocketBuffer* Bytes(size_t count)
{
    Buffer* buffer = new Buffer(static_cast<int>(count));
    std::memset(buffer->_data, 'q', count);
    return new SocketBuffer(NeverNullTransfer<Buffer>(buffer));
}

class CountingFrontEnd : public ClientTcpSocketFrontEnd
{
public:
    // Closes here, while the overrides of this class still exist; from a base destructor, virtual
    // calls would no longer reach them.
    ~CountingFrontEnd() override { Close(); }
    void OnNewMessage() override { g_wake.Set(); }
    void OnConnected() override
    {
        connected = true;
        Pump();
    }
    void OnReceivedData(NeverNullTransfer<SocketBuffer> const& buffer) override
    {
        // The size has to be read before the delete, and the count raised before Pump, which works
        // out from it how much room the window has.
        received += static_cast<size_t>(buffer->Unconsumed());
        delete buffer.ptr();
        Pump();
    }
    void OnSocketError(IString const& text, int) override
    {
        std::fprintf(stderr, "connection error: %s\n", text.GetPtr());
        failed = true;
    }
    // Keeps at most a window of bytes in flight.
    void Pump()
    {
        // The test comes before the send, so a piece may overshoot the window. At first two pieces
        // go out and 131,072 in flight stops the loop; once 10,000 bytes are back, 121,072 is
        // below the window and a whole further 65,536 is sent. The bound is thus just under Window
        // plus Chunk.
        while (sent < BytesEach && sent - received < Window) {
            size_t piece = std::min(Chunk, BytesEach - sent);
            SendData(NeverNullTransfer<SocketBuffer>(Bytes(piece)));
            sent += piece;
        }
    }
    // A failed connection counts as done, otherwise a single failure would keep the loop waiting
    // for its 300-second limit.
    bool Done() const { return failed || received >= BytesEach; }

    bool connected = false;
    bool failed = false;
    size_t sent = 0;
    size_t received = 0;
};

// The number of connections that failed or did not finish.
size_t LoopbackThroughput(int connections, int idleSeconds)
{
    // Both ends of each connection live in this process, so 1,000 connections need over 2,000
    // descriptors, more than the common soft limit of 1,024. A process may raise its soft limit up
    // to the hard one without privilege; with a hard limit below 8,192 nothing is changed.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 8192 && (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= 8192)) {
        limit.rlim_cur = 8192;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    EchoServer server;
    std::vector<std::unique_ptr<CountingFrontEnd>> frontEnds;
    double cpuBefore = CpuSeconds();
    auto start = Clock::now();
    for (int i = 0; i < connections; ++i) {
        frontEnds.push_back(std::make_unique<CountingFrontEnd>());
        frontEnds.back()->Connect(String("127.0.0.1"), server.Port());
    }
    for (;;) {
        g_wake.WaitMs(100);
        bool all = true;
        for (auto& frontEnd : frontEnds) {
            // Called for every client on each round, also after a plain 100 ms time-out, so
            // progress does not hang on a single wake-up.
            frontEnd->OnAwakeProcessMessages();
            all = all && frontEnd->Done();
        }
        if (all)
            break;
        if (Seconds(Clock::now() - start) > 300) {
            std::fprintf(stderr, "gave up after 300 s\n");
            break;
        }
    }
    double wall = Seconds(Clock::now() - start);
    double cpu = CpuSeconds() - cpuBefore;
    size_t failed = 0;
    size_t unfinished = 0;
    for (auto& frontEnd : frontEnds) {
        failed += frontEnd->failed ? 1 : 0;
        unfinished += frontEnd->Done() ? 0 : 1;
    }
    int bundles = StaticState::GetSocketLibrary()->GetSwitchboard()->GetBundleCount();
    // Counts each byte once per direction: 1,000 connections make 2,000 MB, which over 4 s of wall
    // time is 500 MB/s.
    double megabytes = 2.0 * connections * static_cast<double>(BytesEach) / (1 << 20);
    std::printf("loopback: %d connections x 1 MB each way: %.2f s wall, %.0f MB/s (both directions), "
                "%.2f s CPU (client and echo server), %d I/O thread(s), %zu failed\n",
                connections, wall, megabytes / wall, cpu, bundles, failed);

    for (auto& frontEnd : frontEnds)
        frontEnd->SetTimeout(0);
    // Lets work left over from the transfer die down, so that it is not charged to the idle
    // figure. That figure still includes the echo thread's ten wake-ups a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double idleBefore = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    std::printf("idle: %d open connections, no time-outs: %.3f s CPU in %d s\n", connections,
                CpuSeconds() - idleBefore, idleSeconds);
    // Ends the clients while the echo server is still running; the server itself goes when the
    // function returns.
    frontEnds.clear();
    if (unfinished > failed)
        std::fprintf(stderr, "net_loopback: %zu connection(s) did not finish\n", unfinished - failed);
    return unfinished;
}

// Sequential TLS 1.2 server for the handshake rates.
class HandshakeServer
{
public:
    explicit HandshakeServer(bool keepSessions) : _listener(ListenLoopback(128))
    {
        auto const& certificates = Test::TestCertificates::Shared();
        _context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_min_proto_version(_context, TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(_context, TLS1_2_VERSION);
        SSL_CTX_use_certificate_chain_file(_context, certificates.ServerChainPath().c_str());
        SSL_CTX_use_PrivateKey_file(_context, certificates.Server().keyPath.c_str(), SSL_FILETYPE_PEM);
        // TLS 1.2 can resume from the server's session cache or from a ticket the client holds, so
        // both are turned off; with either left on, the "full" run could contain resumed
        // handshakes.
        if (!keepSessions) {
            SSL_CTX_set_session_cache_mode(_context, SSL_SESS_CACHE_OFF);
            SSL_CTX_set_options(_context, SSL_OP_NO_TICKET);
        }
        // Started in the body, not the initialiser list, because the thread makes its SSL objects
        // from the context, which must be fully set up by then.
        _thread = std::thread([this] { Run(); });
    }
    ~HandshakeServer()
    {
        _stop = true;
        _thread.join();
        ::close(_listener);
        // Comes after the join, since the thread may be in the middle of a connection that uses
        // the context.
        SSL_CTX_free(_context);
    }
    int Port() const { return PortOf(_listener); }

private:
    void Run()
    {
        while (!_stop) {
            pollfd waiting{_listener, POLLIN, 0};
            if (::poll(&waiting, 1, 100) != 1)
                continue;
            int fd = ::accept(_listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            int one = 1;
            // Handshake messages are small, and Nagle's algorithm could hold one back for an
            // acknowledgement, which would then be measured as handshake time.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            // Connections are served one after another, so a silent client would block the next
            // one and the destructor's join. After 5 s without data the read fails and the server
            // moves on.
            timeval limit{5, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
            SSL* ssl = SSL_new(_context);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                char sink[1024];
                // Discards input until the client closes or the time limit passes, so the client
                // decides when the connection ends.
                while (SSL_read(ssl, sink, sizeof(sink)) > 0) {
                }
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            ::close(fd);
            // OpenSSL's error queue belongs to the thread, so entries from a failed connection
            // would otherwise still be there during the next one.
            ERR_clear_error();
        }
    }

    int _listener;
    SSL_CTX* _context;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

class HandshakeConnection : public SslConnection
{
public:
    ~HandshakeConnection() override { Close(); }
    void OnNewMessage() override { _wake.Set(); }
    void OnConnected() override { connected = true; }
    void OnReceivedData(NeverNullTransfer<SocketBuffer> const& buffer) override { delete buffer.ptr(); }
    void OnSocketError(IString const&, int) override { failed = true; }
    void OnClientCertificateError() override { failed = true; }

    // Processes messages on the calling thread until a callback sets one of the flags or 10 s have
    // passed. Returns false on a time-out or when the connection failed before it was made.
    bool Wait()
    {
        auto end = Clock::now() + std::chrono::seconds(10);
        while (!connected && !failed && Clock::now() < end) {
            _wake.WaitMs(100);
            OnAwakeProcessNewMessages();
        }
        return connected;
    }

    bool connected = false;
    bool failed = false;

private:
    AutoResetEvent _wake;
};

// Handshakes per second of this client; `done` is the number that completed.
double OurHandshakes(char const* label, int port, int count, int& done)
{
    // An anchor keeps the TLS manager, and with it the session cache, alive across the loop.
    HandshakeConnection anchor;
    // Made before the clock starts, so this handshake is in neither the rate nor the counts.
    anchor.Connect(String("127.0.0.1"), port);
    anchor.Wait();
    anchor.Close();
    done = 0;
    int resumed = 0;
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        HandshakeConnection connection;
        connection.Connect(String("127.0.0.1"), port);
        if (connection.Wait())
            ++done;
        resumed += connection.WasSessionReused() ? 1 : 0;
        connection.Close();
    }
    double wall = Seconds(Clock::now() - start);
    // The time of failed attempts, up to 10 s each, stays in the wall time while only completed
    // ones are counted: 290 of 300 in 2 s gives 145 per second.
    std::printf("%-34s %7.0f handshakes/s (%d of %d, %d resumed)\n", label, done / wall, done, count, resumed);
    return done / wall;
}

// Handshakes per second of openssl s_time, or -1 when it gave no figure.
double STime(char const* label, int port, char const* mode, int seconds)
{
    auto const& certificates = Test::TestCertificates::Shared();
    std::string command = "openssl s_time -connect 127.0.0.1:" + std::to_string(port) + " " + mode +
                          " -time " + std::to_string(seconds) + " -CAfile " + Test::ShellWord(certificates.Ca().certificatePath) +
                          " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        std::printf("%-34s not run\n", label);
        return -1;
    }
    char line[512];
    double rate = -1;
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
        int connections = 0;
        double seconds = 0;
        // Only the two conversions are counted, so the words after the second number are not
        // checked. s_time prints a line of the same shape for CPU time before the one for real
        // time; the later match overwrites the earlier.
        if (std::sscanf(line, "%d connections in %lf real seconds", &connections, &seconds) == 2 && seconds > 0)
            rate = connections / seconds;
    }
    ::pclose(pipe);
    if (rate < 0)
        std::printf("%-34s no result (is the openssl command installed?)\n", label);
    else
        std::printf("%-34s %7.0f handshakes/s\n", label, rate);
    return rate;
}

// This client's handshake rate as speed against s_time's: the tool's time per handshake over ours.
void PrintHandshakeSpeed(char const* label, double ours, double tool, char const* mode)
{
    std::string command = std::string("openssl s_time ") + mode;
    // Turns rates into seconds per handshake: 2,000 per second becomes 0.0005. A rate of zero, or
    // the -1 of a tool without a result, is passed as 0 to avoid a division by zero or a negative
    // time.
    Bench::PrintSpeedAgainst(label, ours > 0 ? 1 / ours : 0, tool > 0 ? 1 / tool : 0, command.c_str());
}

int Usage()
{
    std::fprintf(stderr, "usage: net_loopback [--connections N] [--handshakes H] [--seconds S]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    Sizes sizes;
    for (int i = 1; i < argc; ++i) {
        std::string const argument = argv[i];
        // Each option takes a value, so a last argument standing alone is refused before its name
        // is looked at.
        if (i + 1 >= argc)
            return Usage();
        // atoi gives 0 for text that is not a number, so the check below refuses that together
        // with zero and negative values.
        int const value = std::atoi(argv[++i]);
        if (value < 1)
            return Usage();
        if (argument == "--connections")
            sizes.connections = value;
        else if (argument == "--handshakes")
            sizes.fullHandshakes = sizes.resumedHandshakes = value;
        else if (argument == "--seconds")
            sizes.seconds = value;
        else
            return Usage();
    }
    // The in-process OpenSSL server writes to sockets whose client has gone, as the program's own
    // start-up arranges for itself.
    std::signal(SIGPIPE, SIG_IGN);
    // Line buffering makes each result appear when it is measured, even when the output goes to a
    // pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Shared<ITrace> logger(new VoidTrace(LogLevelError, true));
    auto* metaTag = new OstivMetaTag();
    Shared<OstivMetaTag> metaTagHolder(metaTag);
    Shared<StaticState> state =
        StaticState::Construct(StaticStateConfig(logger, metaTagHolder, String("net bench"), String(""), String("")));
    auto const& certificates = Test::TestCertificates::Shared();
    metaTag->_serverCertificateChain = Shared<SslCertificateChain>(new SslCertificateChain());
    // The same CA that s_time gets through -CAfile, loaded before the first connection is made.
    metaTag->_serverCertificateChain->LoadFromMetaTag(String(certificates.Ca().CertificateBase64()));

    size_t const lostConnections = LoopbackThroughput(sizes.connections, sizes.seconds);

    int fullDone = 0;
    int resumedDone = 0;
    {
        // The braces end this server, thread and all, before the resuming one starts, so the two
        // never compete for CPU.
        HandshakeServer full(false);
        double ours = OurHandshakes("TLS 1.2 full (this client)", full.Port(), sizes.fullHandshakes, fullDone);
        double tool = STime("TLS 1.2 full (openssl s_time -new)", full.Port(), "-new", sizes.seconds);
        PrintHandshakeSpeed("TLS 1.2 full speed", ours, tool, "-new");
    }
    {
        HandshakeServer resuming(true);
        double ours = OurHandshakes("TLS 1.2 resumed (this client)", resuming.Port(), sizes.resumedHandshakes,
                                    resumedDone);
        double tool = STime("TLS 1.2 resumed (s_time -reuse)", resuming.Port(), "-reuse", sizes.seconds);
        PrintHandshakeSpeed("TLS 1.2 resumed speed", ours, tool, "-reuse");
    }

    // Drops the context's reference before the local one; by now the clients and servers above
    // have all been destroyed.
    Context::SetStaticState(Shared<StaticState>());
    state.reset();
    return lostConnections == 0 && fullDone == sizes.fullHandshakes && resumedDone == sizes.resumedHandshakes ? 0 : 1;
}
