/*
 * Gives the socket and TLS tests raw peers built on plain system calls, and clients that turn
 * their callbacks into a log. OnNewMessage only counts the call and sets the log's wake event; the
 * test thread drains the queue inside PumpUntil, and the callbacks run from there append events
 * stamped with the current thread. The loops that wait share one pattern: a steady-clock deadline
 * fixed at the start, and a time-out reported through the return value instead of an exception.
 */
#include "Core/Net/NetTestSupport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <chrono>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "Core/Buffers/Buffer.h"
#include "Core/Framework/Context.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Strings/String.h"
#include "Support/TestMetaTag.h"
#include "Support/TestStrings.h"

namespace Qorva::NetTest {

// _trace is declared before _logger in the class, so it already holds the new trace when _logger
// is built from it. The raw pointer is kept because Logged and ClearLog need the concrete
// CapturingTrace and not just the ITrace interface.
NetState::NetState() : _trace(new Qorva::Test::CapturingTrace(LogLevelDebug)), _logger(_trace)
{
    _metaTag = Shared<OstivMetaTag>(new OstivMetaTag());
    _state = StaticState::Construct(StaticStateConfig(_logger, _metaTag, String("Net Test"), String("1.0"), String("")));
    Qorva::Test::LoadLoopbackCertificates(*_metaTag);
}

bool NetState::Logged(std::string const& part) const
{
    _trace->Flush(5000);
    return _trace->Contains(part);
}

void NetState::ClearLog()
{
    // Lines still in the queue must be written before the clear, or they would turn up in the log
    // afterwards and satisfy a later Logged call.
    _trace->Flush(5000);
    _trace->Clear();
}

NetState::~NetState()
{
    Destroy();
}

void NetState::Destroy()
{
    // Makes a second call do nothing. Without it, the destructor of a NetState that was ended
    // early would empty the Context again, even if another state had been set there in the
    // meantime.
    if (!_state)
        return;
    Context::SetStaticState(Shared<StaticState>());
    _state.reset();
}

LoopbackListener::LoopbackListener(char const* address, int backlog) : _descriptor(-1), _port(0)
{
    bool v6 = std::strchr(address, ':') != nullptr;
    _descriptor = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (_descriptor < 0)
        throw std::runtime_error("socket() failed");
    int one = 1;
    setsockopt(_descriptor, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    // Zeroing leaves the port field at 0 in both address forms, which makes bind pick a free port.
    sockaddr_storage storage{};
    socklen_t length;
    if (v6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        inet_pton(AF_INET6, address, &in6->sin6_addr);
        length = sizeof(sockaddr_in6);
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
        in4->sin_family = AF_INET;
        inet_pton(AF_INET, address, &in4->sin_addr);
        length = sizeof(sockaddr_in);
    }
    if (::bind(_descriptor, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(_descriptor, backlog) != 0)
        throw std::runtime_error(std::string("cannot listen on ") + address + ": " + std::strerror(errno));
    // Overwrites the storage with the address really bound, which is the only way to learn the
    // chosen port. It comes in network byte order, hence ntohs.
    getsockname(_descriptor, reinterpret_cast<sockaddr*>(&storage), &length);
    _port = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
}

LoopbackListener::~LoopbackListener()
{
    if (_descriptor >= 0)
        ::close(_descriptor);
}

int LoopbackListener::Accept(std::chrono::milliseconds timeout)
{
    // poll gives 0 on a time-out and -1 on failure, and both become -1 here. A descriptor that is
    // returned belongs to the caller, who has to close it.
    pollfd waiting{_descriptor, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) != 1)
        return -1;
    return ::accept(_descriptor, nullptr, nullptr);
}

int ClosedPort()
{
    // The port number is read before the listener's destructor closes the socket, so by the time
    // the caller has the number this listener is gone.
    LoopbackListener listener;
    return listener.Port();
}

std::string ReadAll(int descriptor, std::chrono::milliseconds timeout, size_t enough)
{
    std::string all;
    auto end = std::chrono::steady_clock::now() + timeout;
    char chunk[65536];
    // The size is tested only between reads, so the result can be longer than asked: with enough =
    // 10 and 100 bytes waiting, all 100 are returned.
    while (all.size() < enough) {
        // Each poll gets only what is left of the one deadline, so a peer that trickles bytes
        // cannot stretch the total wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return all;
        pollfd waiting{descriptor, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(left.count())) != 1)
            return all;
        ssize_t got = ::recv(descriptor, chunk, sizeof(chunk), 0);
        // 0 is an orderly close and a negative value an error such as a reset. The caller gets the
        // bytes read so far in both cases, as after a time-out, and cannot tell the three apart.
        if (got <= 0)
            return all;
        all.append(chunk, static_cast<size_t>(got));
    }
    return all;
}

bool WriteAll(int descriptor, std::string const& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes: if it takes 4 of 10, the next round starts at
        // offset 4 with 6 left. MSG_NOSIGNAL turns a write to a closed peer into an error return,
        // where SIGPIPE would end the test process.
        ssize_t sent = ::send(descriptor, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        done += static_cast<size_t>(sent);
    }
    return true;
}

bool DeliveredToPeerKernel(int descriptor, std::chrono::milliseconds timeout)
{
    // The kernel raises no event when the last byte is acknowledged; this is a wait on the
    // send queue itself.
    auto end = std::chrono::steady_clock::now() + timeout;
    // The queue is looked at before the clock, so even a zero time-out gets one real check.
    for (;;) {
        int unacknowledged = 0;
        if (::ioctl(descriptor, SIOCOUTQ, &unacknowledged) != 0)
            return false;
        if (unacknowledged == 0)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::yield();
    }
}

void ResetConnection(int descriptor)
{
    // Lingering switched on with a time of zero makes close drop unsent data and send a reset.
    linger hard{1, 0};
    setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    ::close(descriptor);
}

// The values repeat every 251 bytes, so they do not line up with power-of-two block sizes: byte
// 256 is 5 while byte 0 is 0, and a block lost or repeated at such a size changes the content.
std::string Pattern(size_t length)
{
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

int ThreadCount()
{
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    // The directory has one numeric entry per thread; the dot test leaves out "." and "..".
    while (dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(tasks);
    return count;
}

int ThreadCountSettlingAt(int expected)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int count = ThreadCount();
    while (count != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = ThreadCount();
    }
    return count;
}

int EventLog::Count(Event::Kind kind) const
{
    int count = 0;
    for (Event const& event : events)
        if (event.kind == kind)
            ++count;
    return count;
}

// The pointer refers into the events vector, so it must not be used after another event has been
// recorded.
Event const* EventLog::First(Event::Kind kind) const
{
    for (Event const& event : events)
        if (event.kind == kind)
            return &event;
    return nullptr;
}

// An empty log gives true, so a caller should also check that events were recorded.
bool EventLog::AllOnThread(std::thread::id thread) const
{
    for (Event const& event : events)
        if (event.thread != thread)
            return false;
    return true;
}

namespace {

void Record(EventLog& log, Event::Kind kind, std::string text = std::string(), int code = 0, bool peerClosed = false)
{
    log.events.push_back(Event{kind, std::move(text), code, peerClosed, std::this_thread::get_id()});
}

void Receive(EventLog& log, NeverNullTransfer<SocketBuffer> const& buffer)
{
    // The receiver owns the buffer and deletes it last, after both the bytes from _pos onwards and
    // their count have been taken. The Data event's text is that count, for example "5".
    SocketBuffer* data = buffer.ptr();
    log.received.append(reinterpret_cast<char const*>(data->_buffer->_data) + data->_pos,
                        static_cast<size_t>(data->Unconsumed()));
    Record(log, Event::Data, std::to_string(data->Unconsumed()));
    delete data;
}

template <class Pump>
bool PumpEvents(EventLog& log, Pump pump, std::function<bool()> const& done, std::chrono::milliseconds timeout)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    // Pumping comes before the test, so queued events are handled at least once even if the
    // condition already holds. The wait is cut into short slices because a condition may change
    // without any wake-up, for instance on the peer's side.
    for (;;) {
        pump();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        log.wake.WaitMs(50);
    }
}

SocketBuffer* MakeBuffer(std::string const& text)
{
    Buffer* bytes = new Buffer(static_cast<int>(text.size()));
    if (!text.empty())
        std::memcpy(bytes->_data, text.data(), text.size());
    return new SocketBuffer(NeverNullTransfer<Buffer>(bytes));
}

} // namespace

void RecordingTcpFrontEnd::OnNewMessage()
{
    ++log.wakes;
    if (!WantsMoreData())
        ++wakesWithBacklogFull;
    log.wake.Set();
}

void RecordingTcpFrontEnd::OnConnected()
{
    Record(log, Event::Connected);
}

void RecordingTcpFrontEnd::OnReceivedData(NeverNullTransfer<SocketBuffer> const& buffer)
{
    Receive(log, buffer);
}

void RecordingTcpFrontEnd::OnSocketError(IString const& text, int code)
{
    Record(log, Event::Error, Qorva::Test::Text(text), code, PeerClosedConnection());
}

bool RecordingTcpFrontEnd::PumpUntil(std::function<bool()> const& done, std::chrono::milliseconds timeout)
{
    return PumpEvents(log, [this] { OnAwakeProcessMessages(); }, done, timeout);
}

void RecordingTcpFrontEnd::SendText(std::string const& text)
{
    SendData(NeverNullTransfer<SocketBuffer>(MakeBuffer(text)));
}

void RecordingSslConnection::OnConnected()
{
    Record(log, Event::Connected);
}

void RecordingSslConnection::OnReceivedData(NeverNullTransfer<SocketBuffer> const& buffer)
{
    Receive(log, buffer);
}

void RecordingSslConnection::OnSocketError(IString const& text, int code)
{
    Record(log, Event::Error, Qorva::Test::Text(text), code, PeerClosedConnection());
}

void RecordingSslConnection::OnClientCertificateError()
{
    Record(log, Event::ClientCertificateError);
}

bool RecordingSslConnection::PumpUntil(std::function<bool()> const& done, std::chrono::milliseconds timeout)
{
    // Same loop as the TCP front end, but this base class drains its queue through a differently
    // named call.
    return PumpEvents(log, [this] { OnAwakeProcessNewMessages(); }, done, timeout);
}

void RecordingSslConnection::SendText(std::string const& text)
{
    SendData(NeverNullTransfer<SocketBuffer>(MakeBuffer(text)));
}

} // namespace Qorva::NetTest
