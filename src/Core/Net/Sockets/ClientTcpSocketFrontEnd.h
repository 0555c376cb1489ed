// ClientTcpSocketFrontEnd: binds one switchboard socket to its owner; the I/O thread's
// events are queued here and turned into handler calls on the owner's thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "Core/Net/Sockets/IClientSocketFrontEnd.h"
#include "Core/Queues/MessageQueue.h"

namespace Qorva {

class SocketSwitchboard;

class ClientTcpSocketFrontEnd : public IClientSocketFrontEnd
{
public:
    // Received bytes queued for the owner beyond which the I/O thread stops reading: an owner
    // slower than the network (a download written to disk) holds this much, not the download.
    static constexpr int64_t ReceiveBacklogLimit = 4194304;

    ClientTcpSocketFrontEnd();
    ~ClientTcpSocketFrontEnd() override;

    void Connect(IString const& host, int port) override;
    void SendData(NeverNullTransfer<SocketBuffer> const& buffer) override;
    // Returns once the I/O thread has removed the socket.
    void Close() override;
    void SetTimeout(int seconds) override;

    // On the owner's thread: runs the queued events, in arrival order, as handler calls.
    void OnAwakeProcessMessages();

    // Bytes handed to SendData that the I/O thread has not written to the socket yet: a sender
    // of a large body keeps this small instead of queueing the whole body.
    int64_t UnsentBytes() const { return _unsent.load(); }
    // Bytes the I/O thread has written to the socket since it was made: what a sender's pace is
    // judged by.
    int64_t SentBytes() const { return _sent.load(); }
    // Owner's thread: once the I/O thread's writes bring the unsent bytes below `bytes`, the
    // owner is woken (OnNewMessage), once. Check UnsentBytes again after asking: the writes may
    // have got there first.
    void WakeWhenUnsentBelow(int64_t bytes) { _wakeBelow.store(bytes); }
    // I/O thread: `count` bytes reached the socket.
    void NoteSent(int count);
    // I/O thread: whether the owner has room for more received data.
    bool WantsMoreData() const { return _unprocessed.load() < ReceiveBacklogLimit; }
    // Owner's thread: `count` received bytes were taken in; reading resumes when the backlog
    // falls below the limit.
    void NoteReceivedTaken(int count);

    // Called on the I/O thread.
    void PostConnected();
    // Queues without waking the owner: the I/O thread wakes it (OnNewMessage) once it has
    // queued everything one readiness of the socket brought.
    void QueueReceivedData(NeverNullTransfer<SocketBuffer> const& buffer);
    void PostSocketError(IString const& text, int code, bool peerClosed = false);

    // Used while processing the queued events.
    void DeliverSocketError(IString const& text, int code, bool peerClosed);
    bool IsClosed() const { return _closed; }

    uint32_t _socketId;
    // Written by the I/O thread, read by the owner's thread when it posts.
    std::atomic<int> _slotIndex;
    int _bundleId;
    bool _registered;
    bool _closed;
    MessageQueue _messages;
    SocketSwitchboard* _switchboard;

private:
    std::atomic<int64_t> _unsent;
    std::atomic<int64_t> _sent;
    std::atomic<int64_t> _unprocessed;
    // 0: nobody waits for the unsent bytes to drop.
    std::atomic<int64_t> _wakeBelow;
};

} // namespace Qorva
