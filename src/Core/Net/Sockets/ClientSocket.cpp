/*
 * Keeps the state of one connection and passes send progress and receive back-pressure between the
 * I/O thread and the front end. Both paths take the lock and look at the detached flag before they
 * touch the front end.
 */
#include "Core/Net/Sockets/ClientSocket.h"

#include <atomic>
#include <ctime>

#include "Core/Framework/StaticState.h"
#include "Core/Net/Sockets/ClientTcpSocketFrontEnd.h"
#include "Core/Net/Sockets/SocketLibrary.h"

namespace Qorva {

ClientSocket::ClientSocket(NeverNull<ClientTcpSocketFrontEnd> const& frontEnd)
    : _frontEnd(frontEnd.ptr()), _hasError(false), _id(StaticState::GetNextId()), _receiving(false),
      _sendPending(false), _connected(false), _closeAfterSend(false), _socket(-1), _connectStart(0),
      _detached(false), _lastActivity(Now()), _idleTimeout(DefaultIdleTimeoutSeconds), _peerClosed(false)
{
}

ClientSocket::~ClientSocket()
{
    Close();
}

void ClientSocket::Close()
{
    SocketLibrary::CloseClientSocket(NeverNull<ClientSocket>(this, __LINE__));
}

void ClientSocket::NoteSent(int count)
{
    // Held across both the test and the call, so the flag can't change in between under the same
    // lock.
    StackLock lock(_lock);
    if (!_detached)
        _frontEnd->NoteSent(count);
}

bool ClientSocket::ReceivePaused()
{
    StackLock lock(_lock);
    if (_detached || _frontEnd->WantsMoreData())
        return false;
    // Restarts the idle period each time the socket is found paused.
    _lastActivity = Now();
    return true;
}

namespace {
std::atomic<int64_t> connectTimeoutSeconds{ClientSocket::DefaultConnectTimeoutSeconds};
} // namespace

int64_t ClientSocket::ConnectTimeoutSeconds()
{
    // Relaxed order is enough because the value stands alone and publishes no other data.
    return connectTimeoutSeconds.load(std::memory_order_relaxed);
}

void ClientSocket::SetConnectTimeoutSeconds(int64_t seconds)
{
    connectTimeoutSeconds.store(seconds, std::memory_order_relaxed);
}

int64_t ClientSocket::Now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The fraction is cut off: 12.9 seconds gives 12, so a measured interval can be off by almost
    // one second.
    return static_cast<int64_t>(now.tv_sec);
}

} // namespace Qorva
