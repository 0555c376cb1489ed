/*
 * Carries events from the I/O thread to the owner's thread and keeps the byte counts that throttle
 * both directions. Connects, received buffers and errors become queued messages, which
 * OnAwakeProcessMessages later runs as handler calls. Sent and received bytes are counted in
 * atomics because both threads change them. Connect has to come before SendData, SetTimeout or
 * Close can have an effect.
 */
#include "Core/Net/Sockets/ClientTcpSocketFrontEnd.h"

#include "Core/Async/Message.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Net/Sockets/SocketLibrary.h"
#include "Core/Net/Sockets/SocketSwitchboard.h"

namespace Qorva {

namespace {

// An event of the I/O thread waiting for the owner's thread.
class ClientSocketFrontEndMsg : public Message
{
public:
    virtual void Process(NeverNull<ClientTcpSocketFrontEnd> const& frontEnd) = 0;
};

class ConnectedMsg : public ClientSocketFrontEndMsg
{
public:
    void Process(NeverNull<ClientTcpSocketFrontEnd> const& frontEnd) override { frontEnd->OnConnected(); }
};

class ReceivedDataMsg : public ClientSocketFrontEndMsg
{
public:
    // The count is stored because the buffer is given away before the message dies, and both ends
    // of the backlog count must use the same number.
    explicit ReceivedDataMsg(SocketBuffer* buffer) : _buffer(buffer), _count(buffer->Unconsumed()) {}
    ~ReceivedDataMsg() override { delete _buffer; }

    int Count() const { return _count; }

    void Process(NeverNull<ClientTcpSocketFrontEnd> const& frontEnd) override
    {
        // Done even when the connection is closed, so the backlog count stays balanced. After a
        // close the buffer remains with the message, whose destructor deletes it.
        frontEnd->NoteReceivedTaken(_count);
        if (frontEnd->IsClosed())
            return;
        SocketBuffer* buffer = _buffer;
        // Cleared before the handler runs: ownership moves on, and the destructor must not delete
        // the buffer a second time, even if the handler throws.
        _buffer = nullptr;
        frontEnd->OnReceivedData(NeverNullTransfer<SocketBuffer>(buffer));
    }

private:
    SocketBuffer* _buffer;
    int _count;
};

class SocketErrorMsg : public ClientSocketFrontEndMsg
{
public:
    SocketErrorMsg(IString const& text, int code, bool peerClosed) : _text(text), _code(code), _peerClosed(peerClosed) {}

    void Process(NeverNull<ClientTcpSocketFrontEnd> const& frontEnd) override
    {
        frontEnd->DeliverSocketError(_text, _code, _peerClosed);
    }

private:
    // Held as a String of its own, since the message is processed after the posting call has
    // returned.
    String _text;
    int _code;
    bool _peerClosed;
};

} // namespace

ClientTcpSocketFrontEnd::ClientTcpSocketFrontEnd()
    : _socketId(0), _slotIndex(-1), _bundleId(-1), _registered(false), _closed(false), _switchboard(nullptr),
      _unsent(0), _sent(0), _unprocessed(0), _wakeBelow(0)
{
    Shared<SocketLibrary> library = StaticState::GetSocketLibrary();
    _switchboard = library->GetSwitchboard().ptr();
}

ClientTcpSocketFrontEnd::~ClientTcpSocketFrontEnd()
{
    // Comes before the queue is cleared: once Close returns, the I/O thread has removed the socket
    // and no longer posts to it.
    Close();
    _messages.Clear();
}

void ClientTcpSocketFrontEnd::Connect(IString const& host, int port)
{
    IClientSocketFrontEnd::Connect(host, port);
    _registered = true;
    _closed = false;
    // The counters are reset before registration, after which the I/O thread may start changing
    // them. The total in _sent runs on across connects.
    _unsent.store(0);
    _unprocessed.store(0);
    _wakeBelow.store(0);
    _slotIndex.store(-1);
    _socketId = _switchboard->RegisterClientSocket(NeverNull<ClientTcpSocketFrontEnd>(this, __LINE__));
}

void ClientTcpSocketFrontEnd::SendData(NeverNullTransfer<SocketBuffer> const& buffer)
{
    SocketBuffer* data = buffer.ptr();
    if (!_registered) {
        XTrace::Error("Calling SendData on socket that is not registered with the switchboard.");
        // Ownership came with the call, so the refused buffer is deleted here.
        delete data;
        return;
    }
    // Counted before the hand-over: the I/O thread could otherwise subtract the bytes first, and
    // the buffer is no longer ours to read afterwards.
    _unsent.fetch_add(data->Unconsumed());
    _switchboard->SendData(NeverNull<ClientTcpSocketFrontEnd>(this, __LINE__), NeverNullTransfer<SocketBuffer>(data));
}

void ClientTcpSocketFrontEnd::NoteReceivedTaken(int count)
{
    int64_t before = _unprocessed.fetch_sub(count);
    // Only the call that crosses the limit resumes reading. With 4200000 bytes queued, taking
    // 16384 leaves 4183616, below 4194304, so reading resumes; the next call starts below the
    // limit and does nothing.
    if (before >= ReceiveBacklogLimit && before - count < ReceiveBacklogLimit && _registered && !_closed)
        _switchboard->ResumeReceiving(NeverNull<ClientTcpSocketFrontEnd>(this, __LINE__));
}

void ClientTcpSocketFrontEnd::NoteSent(int count)
{
    _sent.fetch_add(count);
    // fetch_sub returns the old value, so the count is subtracted once more to get what is left.
    int64_t left = _unsent.fetch_sub(count) - count;
    int64_t below = _wakeBelow.load();
    // The exchange to 0 disarms the request, so one request wakes the owner once. It fails if the
    // owner has stored another threshold since the load.
    if (below > 0 && left < below && _wakeBelow.compare_exchange_strong(below, 0))
        OnNewMessage();
}

void ClientTcpSocketFrontEnd::SetTimeout(int seconds)
{
    if (_registered)
        _switchboard->SetTimeout(NeverNull<ClientTcpSocketFrontEnd>(this, __LINE__), seconds);
}

void ClientTcpSocketFrontEnd::Close()
{
    // Makes a repeated Close harmless, including the one from the destructor; Connect arms it
    // again.
    if (!_registered || _closed)
        return;
    _switchboard->UnregisterClientSocket(NeverNull<ClientTcpSocketFrontEnd>(this, __LINE__));
    _closed = true;
}

void ClientTcpSocketFrontEnd::OnAwakeProcessMessages()
{
    for (;;) {
        // Runs until the queue is empty, so events that arrive while a handler is running are
        // taken in the same pass.
        CanBeNullTransfer<Message> next = _messages.Dequeue();
        auto* message = static_cast<ClientSocketFrontEndMsg*>(next.Release());
        if (message == nullptr)
            return;
        try {
            message->Process(NeverNull<ClientTcpSocketFrontEnd>(this, __LINE__));
        } catch (...) {
            // The message has left the queue and must be freed before the exception travels on.
            // Events behind it stay queued for the next call.
            delete message;
            throw;
        }
        delete message;
    }
}

void ClientTcpSocketFrontEnd::DeliverSocketError(IString const& text, int code, bool peerClosed)
{
    // Set before the handler, which may ask PeerClosedConnection.
    _peerClosed = peerClosed;
    OnSocketError(text, code);
}

void ClientTcpSocketFrontEnd::PostConnected()
{
    _messages.AddMessage(NeverNullTransfer<Message>(new ConnectedMsg()));
    OnNewMessage();
}

void ClientTcpSocketFrontEnd::QueueReceivedData(NeverNullTransfer<SocketBuffer> const& buffer)
{
    auto* message = new ReceivedDataMsg(buffer.ptr());
    // Added before the message is visible to the owner, who could otherwise subtract the count
    // first.
    _unprocessed.fetch_add(message->Count());
    _messages.AddMessage(NeverNullTransfer<Message>(message));
}

void ClientTcpSocketFrontEnd::PostSocketError(IString const& text, int code, bool peerClosed)
{
    _messages.AddMessage(NeverNullTransfer<Message>(new SocketErrorMsg(text, code, peerClosed)));
    // The wake follows the queueing, so the woken owner finds the event.
    OnNewMessage();
}

} // namespace Qorva
