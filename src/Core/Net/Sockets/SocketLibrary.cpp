/*
 * Resolves host names, opens non-blocking TCP connections and pushes queued bytes into the kernel,
 * recording failures on the ClientSocket or SocketAddress it was given. ConnectClientSocket only
 * starts a connection: the switchboard's I/O thread later learns how it ended and marks the socket
 * connected, after which StartSend and SendPending may write. Setting an error here notifies
 * nobody; the caller must look at the result or at _hasError and report it. The library is created
 * on demand inside the shared state, and it creates the switchboard on demand in turn, each under
 * its own lock.
 */
#include "Core/Net/Sockets/SocketLibrary.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Net/Sockets/ClientSocket.h"
#include "Core/Net/Sockets/SocketAddress.h"
#include "Core/Net/Sockets/SocketSwitchboard.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/IO/OpenFileLimit.h"

namespace Qorva {

namespace {

struct ErrorText
{
    int error;
    char const* text;
};

ErrorText const errorTexts[] = {
    {EINTR, "Network error: Interrupted function call"},
    {EAGAIN, "Network error: Resource temporarily unavailable"},
    {EACCES, "Network error: Permission denied"},
    {EFAULT, "Network error: Bad address"},
    {EINVAL, "Network error: Invalid argument"},
    {ENOTSOCK, "Network error: Socket operation on non-socket"},
    {EMSGSIZE, "Network error: Message too long"},
    {EPROTOTYPE, "Network error: Protocol wrong type for socket"},
    {ENOPROTOOPT, "Network error: Bad protocol option"},
    {EPROTONOSUPPORT, "Network error: Protocol not supported"},
    {ESOCKTNOSUPPORT, "Network error: Socket type not supported"},
    {EOPNOTSUPP, "Network error: Operation not supported"},
    {EPFNOSUPPORT, "Network error: Protocol family not supported"},
    {EAFNOSUPPORT, "Network error: Address family not supported by protocol family"},
    {EADDRINUSE, "Network error: Address already in use"},
    {ENETUNREACH, "Network error: Network is unreachable"},
    {ENETRESET, "Network error: Network dropped connection on reset"},
    {ECONNRESET, "Network error: Connection reset by peer"},
    {ENOTCONN, "Network error: Socket is not connected"},
    {ETIMEDOUT, "Network error: Connection timed out"},
    {ECONNREFUSED, "Network error: Connection refused"},
    {EHOSTDOWN, "Network error: Host is down"},
    {EHOSTUNREACH, "Network error: No route to host"},
    {EALREADY, "Network error: Operation already in progress"},
    {EINPROGRESS, "Network error: Operation now in progress"},
};

// Stops the I/O threads while the library object itself still exists, because the bundles keep a
// raw pointer to it and use it until they are joined.
void ReleaseNetworkServices(StaticState& state)
{
    if (state._socketLibrary)
        state._socketLibrary->DeleteSwitchboard();
}

} // namespace

Shared<SocketLibrary> StaticState::GetSocketLibrary()
{
    Shared<StaticState> state = Instance();
    StackLock lock(state->_lock);
    // The library and its release hook are set in one step under the state's lock, so a state that
    // got its library here has the hook that stops the I/O threads too.
    if (!state->_socketLibrary) {
        state->_socketLibrary = Shared<SocketLibrary>(new SocketLibrary());
        state->_releaseNetworkServices = ReleaseNetworkServices;
    }
    return state->_socketLibrary;
}

SocketLibrary::SocketLibrary() : _switchboard(nullptr) {}

// Does nothing more when the release hook already deleted the switchboard, since that call left
// the pointer null.
SocketLibrary::~SocketLibrary()
{
    DeleteSwitchboard();
}

NeverNull<SocketSwitchboard> SocketLibrary::GetSwitchboard()
{
    // Front ends built at the same moment on two threads must share one switchboard.
    StackLock lock(_lock);
    if (_switchboard == nullptr)
        _switchboard = new SocketSwitchboard(NeverNull<SocketLibrary>(this, __LINE__));
    return NeverNull<SocketSwitchboard>(_switchboard, __LINE__);
}

void SocketLibrary::DeleteSwitchboard()
{
    // The pointer is taken and cleared under the lock but deleted outside it: the deletion joins
    // the I/O threads and may last, and GetSwitchboard must not be held up meanwhile. A second
    // call finds null and deletes nothing.
    SocketSwitchboard* switchboard = nullptr;
    {
        StackLock lock(_lock);
        switchboard = _switchboard;
        _switchboard = nullptr;
    }
    delete switchboard;
}

// Returns a string literal, so the caller may keep the pointer and must not free it. ECONNREFUSED
// gives "Network error: Connection refused"; a value not in the table, 0 included, gives the
// general text.
char const* SocketLibrary::GetErrorText(int error)
{
    for (ErrorText const& entry : errorTexts)
        if (entry.error == error)
            return entry.text;
    return "Unknown network error";
}

// Marks the socket failed but neither closes its descriptor nor tells its owner. From then on the
// I/O loop leaves the socket out of its descriptor sets.
void SocketLibrary::SetLastErrorLinux(NeverNull<ClientSocket> const& socket, int error)
{
    socket->_hasError = true;
    socket->_connected = false;
    socket->_errorText.Copy(std::string(GetErrorText(error)));
}

// A null host is logged and leaves the address as it was, so _resolved stays false on a new one.
void SocketLibrary::ResolveSocketAddress(NeverNull<SocketAddress> const& address)
{
    if (address->_host.IsNull()) {
        XTrace::Error("Resolving a null address.");
        return;
    }
    ResolveLinux(address);
}

// Blocks the calling thread until the resolver answers. Each call starts by clearing both failure
// texts, so what they hold afterwards belongs to this lookup alone.
void SocketLibrary::ResolveLinux(NeverNull<SocketAddress> const& address)
{
    addrinfo* list = nullptr;
    address->_resolveFailure.clear();
    address->_nameRefusal.clear();
    // A successful library call need not reset errno; without this line an old descriptor shortage
    // could be taken for the cause of this failure.
    errno = 0;
    int result = getaddrinfo(address->_host.GetPtr(), nullptr, nullptr, &list);
    if (result != 0) {
        // Read at once, before the calls below can change errno.
        int const error = errno;
        // EAI_SYSTEM carries the system's error. Out of descriptors, the resolver cannot read its
        // hosts file or open a socket to a name server and says that the name is unknown: the
        // shortage it met is the cause, not the name.
        if ((result == EAI_SYSTEM && error != 0) || IsDescriptorShortage(error))
            address->_resolveFailure = DescribeFileError(error);
        StaticString reason(gai_strerror(result));
        // The name has no address by the hosts file and the name servers' answer, or is none the
        // resolver asks for; a name server not answering (EAI_AGAIN) may answer later.
        bool const refused = result == EAI_NONAME || result == EAI_FAIL || result == EAI_NODATA ||
                             result == EAI_ADDRFAMILY;
        // A lookup that failed for a system cause is not marked as a refusal, because
        // ConnectClientSocket turns a refusal into NameRefusedCode, the code for failures no retry
        // mends.
        if (refused && address->_resolveFailure.empty())
            address->_nameRefusal = gai_strerror(result);
        if (address->_resolveFailure.empty())
            XTrace::Error("getaddrinfo failed to resolve \"{0,s}\".  Error: ({1,n}) {2,s}",
                          FormatArgs(address->_host, result, reason));
        else
            XTrace::Error("getaddrinfo failed to resolve \"{0,s}\".  Error: ({1,n}) {2,s}: {3,s}",
                          FormatArgs(address->_host, result, reason, String(address->_resolveFailure)));
        address->_resolved = false;
        if (list != nullptr)
            freeaddrinfo(list);
        return;
    }

    bool sawIPv6 = false;
    bool resolved = false;
    // The first IPv4 entry wins and ends the search; IPv6 is used only when no IPv4 entry exists,
    // and then the last one stays, each overwriting the one before. A list of v6 A, v6 B, v4 C
    // yields C with _isIPv6 false again, while v6 A, v6 B yields B.
    for (addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            std::memcpy(&address->_ipv4Address, entry->ai_addr, sizeof(sockaddr_in));
            address->_isIPv6 = false;
            address->_family = AF_INET;
            resolved = true;
            break;
        }
        if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
            std::memcpy(&address->_ipv6Address, entry->ai_addr, sizeof(sockaddr_in6));
            address->_isIPv6 = true;
            address->_family = AF_INET6;
            sawIPv6 = true;
        }
    }
    if (!resolved && sawIPv6)
        resolved = true;
    if (!resolved)
        XTrace::Error("getaddrinfo failed to resolve \"{0,s}\".  No valid family types were returned.",
                      FormatArgs(address->_host));
    // The chosen address was copied by value, so the list can be freed here.
    address->_resolved = resolved;
    freeaddrinfo(list);
}

// True means connected or still connecting, and _connected is not set in either case. On false the
// socket carries _hasError and a text, and telling the owner is left to the caller.
bool SocketLibrary::ConnectClientSocket(NeverNull<ClientSocket> const& socket, NeverNull<SocketAddress> const& address)
{
    CloseClientSocket(socket);

    // htons would cut a port beyond 16 bits to another one: the port written, or none.
    if (address->_port < 1 || address->_port > 65535) {
        socket->_hasError = true;
        socket->_errorText.Format("The port {0,n} is not a number from 1 to 65535", FormatArgs(address->_port));
        XTrace::Error(socket->_errorText.GetPtr());
        return false;
    }
    // An address that already holds a result is used as it is, without another lookup.
    if (!address->_resolved)
        ResolveSocketAddress(address);
    if (!address->_resolved) {
        socket->_hasError = true;
        socket->_errorText.Format("Unable to resolve the network address: {0,s}", FormatArgs(address->_host));
        if (!address->_resolveFailure.empty())
            socket->_errorText.Append(String(": " + address->_resolveFailure));
        if (!address->_nameRefusal.empty()) {
            socket->_errorText.Append(String(": " + address->_nameRefusal +
                                             " (the resolver knows no address of this name; trying again would not "
                                             "change that)"));
            // Travels with the error text to the front end, so the owner can tell a refused name
            // from a failure worth retrying.
            socket->_errorCode = NameRefusedCode;
        }
        XTrace::Error(socket->_errorText.GetPtr());
        return false;
    }

    // CheckTimeouts measures the connection time-out from this stamp. It is taken after the name
    // lookup, so a slow resolver does not use up the time allowed for connecting.
    socket->_connectStart = ClientSocket::Now();
    int descriptor = ::socket(address->_family, SOCK_STREAM, IPPROTO_TCP);
    if (descriptor < 0) {
        int error = errno;
        NoteFileError(error);
        XTrace::Error("Opening socket failed errno={0,n}", FormatArgs(error));
        SetLastErrorLinux(socket, error);
        return false;
    }
    if (descriptor >= SocketSwitchboard::MaxDescriptors) {
        // select() cannot watch it; using it would write past the descriptor sets.
        XTrace::Error("Socket descriptor {0,n} is beyond the descriptors an I/O thread can watch.",
                      FormatArgs(descriptor));
        ::close(descriptor);
        SetLastErrorLinux(socket, EMFILE);
        return false;
    }
    // From here the descriptor belongs to the ClientSocket, and CloseClientSocket is what closes
    // it.
    socket->_socket = descriptor;

    int keepAlive = 1;
    (void)setsockopt(descriptor, SOL_SOCKET, SO_KEEPALIVE, &keepAlive, sizeof(keepAlive));
    // Every write here is a whole request, reply or the pieces of a body, never a trickle of
    // small ones; held back by Nagle's rule, the last short segment of a body would wait for the
    // peer's delayed acknowledgement of the ones before it.
    int noDelay = 1;
    (void)setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
    // One I/O thread serves many sockets, so none may block it. In this mode connect returns
    // EINPROGRESS, and send and recv return EAGAIN, instead of waiting.
    int flags = fcntl(descriptor, F_GETFL, 0);
    if (flags >= 0)
        (void)fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);

    // The lookup was made without a service name, so the resolved address carries no port; the
    // target takes it from _port, in network byte order.
    int result;
    if (address->_isIPv6) {
        sockaddr_in6 target{};
        target.sin6_family = AF_INET6;
        target.sin6_port = htons(static_cast<uint16_t>(address->_port));
        target.sin6_addr = address->_ipv6Address.sin6_addr;
        target.sin6_flowinfo = 0;
        target.sin6_scope_id = 0;
        result = ::connect(descriptor, reinterpret_cast<sockaddr*>(&target), sizeof(target));
    } else {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<uint16_t>(address->_port));
        target.sin_addr = address->_ipv4Address.sin_addr;
        result = ::connect(descriptor, reinterpret_cast<sockaddr*>(&target), sizeof(target));
    }
    // An immediate success goes the same way as a pending one: the socket is watched for writing,
    // and CompleteConnection tells the owner once select reports it.
    if (result == 0)
        return true;
    int error = errno;
    if (error == EINPROGRESS)
        return true;
    XTrace::Error("Connecting to socket failed.  Errno={0,n}", FormatArgs(error));
    SetLastErrorLinux(socket, error);
    return false;
}

// Must run on the socket's I/O thread, which owns the chain. _sendPending stays true when the
// kernel takes no more, and that makes an unregistration wait for the remaining bytes instead of
// removing the socket.
bool SocketLibrary::SendPending(ClientSocket& socket, bool touchActivity)
{
    NeverNull<ClientSocket> checked(&socket, __LINE__);
    while (socket._sendChain.GetTotalDataUnconsumed() > 0) {
        socket._sendPending = true;
        SocketBuffer* front = socket._sendChain.GetFront();
        if (front == nullptr)
            break;
        int count = front->Unconsumed();
        // An empty buffer in front of filled ones is dropped, as sending zero bytes would make no
        // progress and the loop would not end.
        if (count <= 0) {
            socket._sendChain.ConsumeFront();
            continue;
        }
        // A peer that reset the connection must give an error here, never SIGPIPE.
        ssize_t sent = ::send(socket._socket, front->_buffer->_data + front->_pos, static_cast<size_t>(count),
                              MSG_NOSIGNAL);
        if (sent < 0) {
            int error = errno;
            // Not a failure: the bytes stay in the chain, and FillDescriptorSets watches the
            // socket for writing while any are left.
            if (error == EAGAIN || error == EWOULDBLOCK)
                return true;
            if (error == EINTR)
                continue;
            socket._sendPending = false;
            SetLastErrorLinux(checked, error);
            return false;
        }
        // The kernel may take only part of a buffer. Of 10000 bytes with 4000 taken, the next pass
        // offers the remaining 6000 from the advanced position.
        socket._sendChain.ConsumeBytes(static_cast<int>(sent));
        socket._sendPending = false;
        socket.NoteSent(static_cast<int>(sent));
        // Bytes leaving count as activity when the I/O loop sends, so a long upload that keeps
        // moving does not meet the idle time-out.
        if (touchActivity)
            socket._lastActivity = ClientSocket::Now();
    }
    return true;
}

// Returns no result, so the caller has to check _hasError afterwards. Nothing is sent before the
// connection is complete; bytes queued until then stay in the chain.
void SocketLibrary::StartSend(NeverNull<ClientSocket> const& socket)
{
    if (socket->_hasError || !socket->_connected)
        return;
    if (socket->_socket == -1) {
        XTrace::Error("Attempting to send data on a socket that is not yet registered.");
        return;
    }
    SendPending(*socket.ptr(), false);
}

// Reads nothing itself: the flag lets FillDescriptorSets put the socket into the read set from the
// next round on.
void SocketLibrary::StartReceive(NeverNull<ClientSocket> const& socket)
{
    if (!socket->_hasError)
        socket->_receiving = true;
}

void SocketLibrary::CloseClientSocket(NeverNull<ClientSocket> const& socket)
{
    socket->_sendPending = false;
    if (socket->_socket >= 0) {
        ::close(socket->_socket);
        // Makes a second call harmless: the system may give the same number to a new descriptor,
        // which must not be closed by mistake.
        socket->_socket = -1;
    }
}

} // namespace Qorva
