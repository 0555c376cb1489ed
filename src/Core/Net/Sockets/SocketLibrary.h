// SocketLibrary: the process-wide socket service: resolution, non-blocking connects,
// sends, receive buffers, error texts, and the one switchboard of I/O threads.
#pragma once

#include <cstdint>

#include "Core/Framework/Reference/Reference.h"
#include "Core/Threading/Lock.h"

namespace Qorva {

class ClientSocket;
class SocketAddress;
class SocketSwitchboard;

class SocketLibrary
{
public:
    // The most one read of a socket takes: a large reply is read in a few system calls, each
    // handed on whole, instead of in thousands of small ones.
    static constexpr int ReceivePieceSize = 262144;
    // A read shorter than this is copied out into a block of its own size, and the read block
    // serves the next read: a block waiting for its owner is at least a quarter full.
    static constexpr int SmallReceiveSize = ReceivePieceSize / 4;
    // Bytes read in one round after which the owner is woken without waiting for the round's end.
    static constexpr int64_t WakeAfterBytes = 1048576;
    // The error code of a connection whose host name the resolver refused outright (no address is
    // known for it): unlike a time-out or a network that is down, no retry mends it.
    static constexpr int NameRefusedCode = 1001;

    SocketLibrary();
    virtual ~SocketLibrary();

    SocketLibrary(SocketLibrary const&) = delete;
    SocketLibrary& operator=(SocketLibrary const&) = delete;

    // Created once, on the first call from any thread.
    NeverNull<SocketSwitchboard> GetSwitchboard();
    // Stops and joins every I/O thread; the shared state calls it before it lets the library go.
    void DeleteSwitchboard();

    void ResolveSocketAddress(NeverNull<SocketAddress> const& address);
    void ResolveLinux(NeverNull<SocketAddress> const& address);
    bool ConnectClientSocket(NeverNull<ClientSocket> const& socket, NeverNull<SocketAddress> const& address);
    void StartSend(NeverNull<ClientSocket> const& socket);
    void StartReceive(NeverNull<ClientSocket> const& socket);
    static void CloseClientSocket(NeverNull<ClientSocket> const& socket);
    static void SetLastErrorLinux(NeverNull<ClientSocket> const& socket, int error);
    // The table text for an errno value.
    static char const* GetErrorText(int error);

    // Sends the unconsumed bytes of the socket's chain until it is empty or the kernel
    // would block; false when the socket failed (it then carries the error).
    static bool SendPending(ClientSocket& socket, bool touchActivity);

private:
    SocketSwitchboard* _switchboard;
    Lock _lock;
};

} // namespace Qorva
