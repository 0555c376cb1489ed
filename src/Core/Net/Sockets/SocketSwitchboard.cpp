/*
 * Runs the I/O threads: each bundle has one thread that waits in select() over its sockets and a
 * wake-up pipe, and serves those that are ready. Front ends on other threads do not touch a
 * socket; they post messages to its bundle, which the thread handles in order before it waits
 * again. Results go back through the front end's queueing and posting calls, made under the
 * socket's lock and only while the socket is not detached. The switchboard spreads connections
 * over bundles, adding one when the others are full or stopped. Its destructor refuses newcomers,
 * stops each thread and waits for it.
 */
#include "Core/Net/Sockets/SocketSwitchboard.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Core/Buffers/UnfilledBuffer.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Net/Sockets/ClientSocket.h"
#include "Core/Net/Sockets/ClientTcpSocketFrontEnd.h"
#include "Core/Net/Sockets/ReceiveBlocks.h"
#include "Core/Net/Sockets/SocketAddress.h"
#include "Core/Net/Sockets/SocketLibrary.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/IO/OpenFileLimit.h"

namespace Qorva {

namespace {

constexpr int BitsPerWord = 8 * sizeof(unsigned long);

// Same layout as fd_set. With 64-bit words, descriptor 70 is bit 6 of word 1. The index is not
// checked, so the descriptor must lie below the size of the sets; ConnectClientSocket refuses
// sockets beyond it.
void SetBit(unsigned long* set, int descriptor)
{
    set[descriptor / BitsPerWord] |= 1UL << (descriptor % BitsPerWord);
}

bool IsBitSet(unsigned long const* set, int descriptor)
{
    return (set[descriptor / BitsPerWord] & (1UL << (descriptor % BitsPerWord))) != 0;
}

// Owns the new ClientSocket until it is placed in a slot; if connecting fails or the message is
// discarded, the socket is deleted with the message.
class RegisterClientMessage : public SwitchboardMessage
{
public:
    RegisterClientMessage(ClientTcpSocketFrontEnd* frontEnd, ClientSocket* socket)
        : _frontEnd(frontEnd), _socket(socket)
    {
    }
    ~RegisterClientMessage() override { delete _socket; }

    void Process(NeverNull<SocketSwitchboardBundle> const& bundle) override
    {
        // RegisterClientSocket reserved room by counting the registration, and RemoveSocket
        // empties a slot before giving its registration back, so a slot is expected to be free
        // here.
        int slot = bundle->FindFreeSlot();
        if (slot < 0) {
            XTrace::Error("No free sockets in this bundle.");
            ThrowIndexOutOfRange("Out Of Range");
        }
        ClientSocket* socket = _socket;
        StackLock lock(socket->_lock);
        // Atomic because the owner's threads read it when they post later messages. Until it is
        // stored they may send an outdated index.
        _frontEnd->_slotIndex.store(slot);
        // Resolution blocks this thread; every connection resolves its host afresh.
        SocketAddress address(_frontEnd->_host, _frontEnd->_port);
        if (!bundle->_library->ConnectClientSocket(NeverNull<ClientSocket>(socket, __LINE__),
                                                   NeverNull<SocketAddress>(&address, __LINE__))) {
            // The socket never reaches a slot, so only the reservation is returned and
            // _activeCount stays as it is. Detaching it first keeps the owner from hearing a
            // second error.
            socket->_detached = true;
            _frontEnd->PostSocketError(socket->_errorText, socket->_errorCode);
            bundle->ReleaseRegistration();
            return;
        }
        // Ownership passes to the bundle, so the message's destructor must find null.
        _socket = nullptr;
        bundle->PlaceSocket(NeverNull<ClientSocket>(socket, __LINE__), slot);
    }

    void Discard(SocketSwitchboardBundle& bundle) override
    {
        // Only a bundle whose wait failed drops a registration; its owner still hears once.
        if (_socket == nullptr)
            return;
        StackLock lock(_socket->_lock);
        if (!_socket->_detached) {
            _socket->_detached = true;
            _frontEnd->PostSocketError(StaticString(bundle._failureText), 0);
        }
    }

private:
    ClientTcpSocketFrontEnd* _frontEnd;
    ClientSocket* _socket;
};

// Ends the tie between a socket and its front end. The owner waits on the event, so it must be set
// exactly once whether the message is processed or dropped.
class UnregisterClientMessage : public SwitchboardMessage
{
public:
    UnregisterClientMessage(uint32_t socketId, int slotIndex, AutoResetEvent* event)
        : _socketId(socketId), _slotIndex(slotIndex), _event(event), _processed(false)
    {
    }
    // After Process the waiting thread may already have returned and taken the event off its
    // stack, so the event is touched here only when Process did not run, as for a message dropped
    // at shutdown.
    ~UnregisterClientMessage() override
    {
        if (!_processed)
            _event->Set();
    }

    void Process(NeverNull<SocketSwitchboardBundle> const& bundle) override
    {
        // A Close right after Connect posts before the bundle has told the front end its slot;
        // the registration ran first (same queue), so the socket is found by its id.
        int slot = _slotIndex;
        if (bundle->FindSocket(slot, _socketId) == nullptr)
            slot = bundle->FindSlotById(_socketId);
        if (slot >= 0) {
            ClientSocket* socket = bundle->_slots[slot];
            {
                // Calls into the front end are made under this lock after a look at _detached, so
                // once it is set no later one can reach an owner that is going away. The lock ends
                // before RemoveSocket deletes the socket that holds it.
                StackLock lock(socket->_lock);
                socket->_detached = true;
            }
            // A failed socket, or one with no send under way, goes at once. Otherwise it stays
            // until its bytes are out and RemoveFinishedSockets takes it, while the owner is
            // released without waiting for that.
            if (socket->_hasError || !socket->_sendPending)
                bundle->RemoveSocket(slot);
            else
                socket->_closeAfterSend = true;
        }
        _processed = true;
        _event->Set();
    }

private:
    uint32_t _socketId;
    int _slotIndex;
    AutoResetEvent* _event;
    bool _processed;
};

// Owns the buffer until it joins the socket's chain. If the socket is gone or its slot serves
// another one, the buffer is deleted with the message.
class SendDataMessage : public SwitchboardMessage
{
public:
    SendDataMessage(uint32_t socketId, int slotIndex, SocketBuffer* buffer)
        : _socketId(socketId), _slotIndex(slotIndex), _buffer(buffer)
    {
    }
    ~SendDataMessage() override { delete _buffer; }

    void Process(NeverNull<SocketSwitchboardBundle> const& bundle) override
    {
        ClientSocket* socket = bundle->FindSocket(_slotIndex, _socketId);
        if (socket == nullptr)
            return;
        // Must be read before the append. When older bytes are waiting, the socket is already
        // watched for writing and the new ones follow them in order, so an immediate send is tried
        // only on an idle chain.
        bool wasIdle = socket->_sendChain.GetTotalDataUnconsumed() == 0;
        SocketBuffer* buffer = _buffer;
        _buffer = nullptr;
        socket->_sendChain.AppendBuffer(NeverNullTransfer<SocketBuffer>(buffer));
        if (wasIdle && !socket->_hasError && socket->_connected) {
            bundle->_library->StartSend(NeverNull<ClientSocket>(socket, __LINE__));
            if (socket->_hasError)
                SocketSwitchboardBundle::ReportError(*socket);
        }
    }

private:
    uint32_t _socketId;
    int _slotIndex;
    SocketBuffer* _buffer;
};

// A value of 0 switches the idle time-out off; it also spares the loop its one-second wake-ups
// when no other socket needs them.
class SetTimeoutMessage : public SwitchboardMessage
{
public:
    SetTimeoutMessage(uint32_t socketId, int slotIndex, int seconds)
        : _socketId(socketId), _slotIndex(slotIndex), _seconds(seconds)
    {
    }

    void Process(NeverNull<SocketSwitchboardBundle> const& bundle) override
    {
        ClientSocket* socket = bundle->FindSocket(_slotIndex, _socketId);
        if (socket == nullptr)
            return;
        // A time-out counts from when it is set: a wait that follows a lifted one (a reply's
        // body judged by its pace, a long send) is not cut at once by an old stamp.
        socket->_idleTimeout = _seconds;
        socket->_lastActivity = ClientSocket::Now();
    }

private:
    uint32_t _socketId;
    int _slotIndex;
    int _seconds;
};

// Carries nothing: posting it wakes the bundle, which builds its descriptor sets anew.
class WakeMessage : public SwitchboardMessage
{
public:
    void Process(NeverNull<SocketSwitchboardBundle> const&) override {}
};

// Ends the thread's loop after this message; whatever is queued behind it is discarded, not
// processed.
class ShutdownMessage : public SwitchboardMessage
{
public:
    void Process(NeverNull<SocketSwitchboardBundle> const& bundle) override { bundle->_shutdown = true; }
};

} // namespace

// ---------------------------------------------------------------------------------------
// Bundle

SocketSwitchboardBundle::SocketSwitchboardBundle(NeverNull<SocketSwitchboard> const& switchboard,
                                                 NeverNull<SocketLibrary> const& library)
    : _switchboard(switchboard.ptr()), _library(library.ptr()), _bundleId(-1), _slots{}, _registeredCount(0),
      _activeCount(0), _shutdown(false), _stopped(false), _failureText("Unknown network error"), _wakeRead(-1),
      _wakeWrite(-1), _readPiece(nullptr)
{
    // If there is no pipe, _wakeRead stays -1, and the thread, once started, fails its sockets and
    // stops at its first wait.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        NoteFileError(errno);
        XTrace::Error("Failed to generate the pipe!  Error={0,n}", FormatArgs(errno));
        return;
    }
    _wakeRead = pipeEnds[0];
    _wakeWrite = pipeEnds[1];
    // The drain loop may read once more after the pipe is already empty; on a blocking pipe that
    // read would hang the thread.
    int flags = fcntl(_wakeRead, F_GETFL, 0);
    if (flags >= 0)
        (void)fcntl(_wakeRead, F_SETFL, flags | O_NONBLOCK);
}

// The thread must have ended before anything else is released, because it uses the pipe, the slots
// and the read block without a lock.
SocketSwitchboardBundle::~SocketSwitchboardBundle()
{
    Join();
    if (_wakeRead >= 0)
        ::close(_wakeRead);
    if (_wakeWrite >= 0)
        ::close(_wakeWrite);
    _wakeRead = _wakeWrite = -1;
    _queue.Clear();
    for (ClientSocket*& socket : _slots) {
        delete socket;
        socket = nullptr;
    }
    delete _readPiece;
    _readPiece = nullptr;
}

// Takes ownership of the message on any thread. Once accepted, it may be processed and deleted
// before this call returns, so callers must not touch it again.
void SocketSwitchboardBundle::Post(NeverNullTransfer<SwitchboardMessage> const& message)
{
    SwitchboardMessage* raw = message.ptr();
    {
        StackLock lock(_lock);
        // The test and the append share one lock with the setting of _stopped, so no message can
        // enter the queue after the thread has begun its last drain and be left there.
        if (!_stopped) {
            _queue.AddMessage(NeverNullTransfer<Message>(raw));
            raw = nullptr;
        }
    }
    // Refused messages are discarded on the caller's thread and outside the lock, since Discard
    // may call into a front end.
    if (raw != nullptr) {
        raw->Discard(*this);
        delete raw;
        return;
    }
    WakeupBackroundThread();
}

// Returns null when the queue is empty, and otherwise passes ownership to the caller. The cast
// relies on Post putting nothing but SwitchboardMessage objects into the queue.
SwitchboardMessage* SocketSwitchboardBundle::TakeMessage()
{
    CanBeNullTransfer<Message> next = _queue.Dequeue();
    return static_cast<SwitchboardMessage*>(next.Release());
}

// One byte makes the pipe readable and ends a select() in progress. If the thread is not waiting
// yet, the byte stays in the pipe and its next select() returns at once, so no wake-up is lost.
void SocketSwitchboardBundle::WakeupBackroundThread()
{
    unsigned char zero = 0;
    ssize_t written;
    do {
        written = ::write(_wakeWrite, &zero, 1);
    } while (written < 0 && errno == EINTR);
    if (written != 1)
        XTrace::Error("Write to pipe failed with error={0,n}", FormatArgs(errno));
}

// The id guards against a reused slot: when slot 3 has passed from one socket to another, a late
// message for the first finds null instead of reaching the wrong connection.
ClientSocket* SocketSwitchboardBundle::FindSocket(int slotIndex, uint32_t socketId) const
{
    if (slotIndex < 0 || slotIndex >= SlotCount)
        return nullptr;
    ClientSocket* socket = _slots[slotIndex];
    if (socket == nullptr || socket->_id != socketId)
        return nullptr;
    return socket;
}

int SocketSwitchboardBundle::FindSlotById(uint32_t socketId) const
{
    for (int i = 0; i < SlotCount; ++i)
        if (_slots[i] != nullptr && _slots[i]->_id == socketId)
            return i;
    return -1;
}

int SocketSwitchboardBundle::FindFreeSlot() const
{
    for (int i = 0; i < SlotCount; ++i)
        if (_slots[i] == nullptr)
            return i;
    return -1;
}

// Runs on the bundle's thread. _activeCount must match the number of filled slots, because
// ForEachSocket stops by it.
void SocketSwitchboardBundle::PlaceSocket(NeverNull<ClientSocket> const& socket, int slotIndex)
{
    _slots[slotIndex] = socket.ptr();
    ++_activeCount;
}

// Locked because RegisterClientSocket reads and raises the count from other threads, while
// _activeCount belongs to the bundle's thread alone.
void SocketSwitchboardBundle::ReleaseRegistration()
{
    StackLock lock(_lock);
    --_registeredCount;
}

// The slot is emptied before the registration is given back; in the other order a new connection
// could be promised room that is not there yet. No reference to the socket may be used after this
// call.
void SocketSwitchboardBundle::RemoveSocket(int slotIndex)
{
    ClientSocket* socket = _slots[slotIndex];
    if (socket == nullptr)
        return;
    _slots[slotIndex] = nullptr;
    socket->Close();
    delete socket;
    --_activeCount;
    ReleaseRegistration();
}

// Tells the owner at most once, since the first report detaches the socket. The failed socket
// keeps its slot until the owner unregisters it. ReadLoop calls this with the socket's lock
// already held, so the lock must allow the same thread to enter again.
void SocketSwitchboardBundle::ReportError(ClientSocket& socket)
{
    StackLock lock(socket._lock);
    if (socket._detached)
        return;
    socket._detached = true;
    socket._frontEnd->PostSocketError(socket._errorText, 0, socket._peerClosed);
}

void SocketSwitchboardBundle::SendAndReport(ClientSocket& socket)
{
    if (!SocketLibrary::SendPending(socket, true))
        ReportError(socket);
}

// The thread's whole life. Queued messages are handled one after another before each wait, so the
// descriptor sets are built from the newest state.
void SocketSwitchboardBundle::DoWork()
{
    // The shared state's destruction is what ends this thread; a hold on the state from this
    // thread's context would keep it alive for ever.
    Context::SetStaticState(Shared<StaticState>());

    for (;;) {
        SwitchboardMessage* message = TakeMessage();
        if (message != nullptr) {
            message->Process(NeverNull<SocketSwitchboardBundle>(this, __LINE__));
            delete message;
            if (_shutdown)
                break;
            continue;
        }
        if (_shutdown)
            break;
        WaitAndProcessIo();
    }

    {
        // From here Post refuses messages, so the drain below is sure to reach the last one.
        StackLock lock(_lock);
        _stopped = true;
    }
    // Discarding tells the owners of unplaced connections, and deleting an unregistration sets its
    // event, so nobody is left waiting on this thread.
    for (;;) {
        SwitchboardMessage* message = TakeMessage();
        if (message == nullptr)
            break;
        message->Discard(*this);
        delete message;
    }
    _switchboard->OnBundleStopped();
}

void SocketSwitchboardBundle::WaitAndProcessIo()
{
    WaitForSocketsOrMsg();
}

// Stops as soon as the counted sockets were seen: with two sockets in slots 0 and 5, slots from 6
// on are not looked at.
template <class Visit> void SocketSwitchboardBundle::ForEachSocket(Visit const& visit)
{
    // Counted at the start: a visit may remove its socket.
    int active = _activeCount;
    int seen = 0;
    for (int i = 0; i < SlotCount && seen < active; ++i) {
        ClientSocket* socket = _slots[i];
        if (socket == nullptr)
            continue;
        ++seen;
        visit(*socket, i);
    }
}

void SocketSwitchboardBundle::FailAllSockets(int error)
{
    // Set before _stopped, so registrations discarded afterwards, here or on a posting thread,
    // report this cause.
    _failureText = SocketLibrary::GetErrorText(error);
    ForEachSocket([&](ClientSocket& socket, int) {
        // A socket that failed earlier keeps its own error text.
        if (socket._hasError)
            return;
        SocketLibrary::SetLastErrorLinux(NeverNull<ClientSocket>(&socket, __LINE__), error);
        ReportError(socket);
    });
}

void SocketSwitchboardBundle::WaitForSocketsOrMsg()
{
    if (_wakeRead < 0) {
        // Without its pipe the thread could never be woken for new messages.
        FailAllSockets(EBADF);
        _shutdown = true;
        return;
    }

    // Without a connecting socket or an idle time-out there is nothing to check by the clock, and
    // select() waits until a socket or the pipe wakes it. Otherwise it returns after at most a
    // second so that time-outs are noticed.
    bool timed = false;
    int highest = FillDescriptorSets(timed);
    timeval limit{1, 0};
    int ready = ::select(highest + 1, reinterpret_cast<fd_set*>(_readSet), reinterpret_cast<fd_set*>(_writeSet),
                         reinterpret_cast<fd_set*>(_exceptSet), timed ? &limit : nullptr);
    if (ready < 0) {
        int error = errno;
        // A signal only cut the wait short; the loop waits again.
        if (error == EINTR)
            return;
        XTrace::Error("select() returned error={0,n}", FormatArgs(error));
        // Waiting again would fail the same way: every socket hears of it and the thread stops,
        // which releases every Close waiting on it.
        FailAllSockets(error);
        _shutdown = true;
        return;
    }

    if (IsBitSet(_readSet, _wakeRead)) {
        // A read that comes back short has emptied the pipe: one more read to hear EAGAIN would
        // cost every wake-up a system call, and a request's reply waits behind it.
        unsigned char drain[32];
        ssize_t count;
        // With 40 bytes waiting, reads of 32 and 8 end the loop. With exactly 32, the second read
        // fails with EAGAIN and ends it too.
        do {
            count = ::read(_wakeRead, drain, sizeof(drain));
        } while (count == static_cast<ssize_t>(sizeof(drain)) || (count < 0 && errno == EINTR));
    }
    if (IsBitSet(_exceptSet, _wakeRead)) {
        XTrace::Error("Pipe exception.");
        FailAllSockets(EPIPE);
        _shutdown = true;
        return;
    }

    int64_t now = ClientSocket::Now();
    ForEachSocket([&](ClientSocket& socket, int) { ServiceSocket(socket, now); });
    RemoveFinishedSockets();
}

// Returns the highest descriptor set, the pipe's included. It only ever turns timed on, so the
// caller must pass it in as false.
int SocketSwitchboardBundle::FillDescriptorSets(bool& timed)
{
    std::memset(_readSet, 0, sizeof(_readSet));
    std::memset(_writeSet, 0, sizeof(_writeSet));
    std::memset(_exceptSet, 0, sizeof(_exceptSet));
    SetBit(_readSet, _wakeRead);
    SetBit(_exceptSet, _wakeRead);
    int highest = _wakeRead;
    ForEachSocket([&](ClientSocket& socket, int) {
        if (socket._hasError || socket._socket < 0)
            return;
        int descriptor = socket._socket;
        if (socket._connected) {
            // A paused socket is left out, so its bytes stay in the kernel and the peer is slowed
            // by TCP's own flow control. ResumeReceiving wakes the thread to build the sets again.
            if (socket._receiving && !socket.ReceivePaused())
                SetBit(_readSet, descriptor);
            if (socket._sendChain.GetTotalDataUnconsumed() > 0)
                SetBit(_writeSet, descriptor);
            if (socket._idleTimeout != 0)
                timed = true;
        } else {
            // A connection attempt that has ended, well or badly, makes the descriptor writable.
            SetBit(_writeSet, descriptor);
            timed = true;
        }
        SetBit(_exceptSet, descriptor);
        if (descriptor > highest)
            highest = descriptor;
    });
    return highest;
}

// Order matters: an exception ends the service at once, reading comes before writing, and the
// clock is consulted only when the socket is not ready for writing.
void SocketSwitchboardBundle::ServiceSocket(ClientSocket& socket, int64_t now)
{
    if (socket._socket < 0 || socket._hasError)
        return;
    int descriptor = socket._socket;
    if (IsBitSet(_exceptSet, descriptor)) {
        // SO_ERROR hands over the socket's pending error and clears it, so it is read once and
        // kept.
        int pending = 0;
        socklen_t length = sizeof(pending);
        if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &pending, &length) != 0)
            pending = errno;
        SocketLibrary::SetLastErrorLinux(NeverNull<ClientSocket>(&socket, __LINE__), pending);
        ReportError(socket);
        return;
    }
    if (IsBitSet(_readSet, descriptor) && !socket._hasError)
        ReadLoop(socket);
    if (IsBitSet(_writeSet, descriptor)) {
        // The read just above may have failed the socket and reported it already.
        if (socket._hasError)
            return;
        if (socket._connected)
            SendAndReport(socket);
        else
            CompleteConnection(socket);
    } else if (!socket._hasError) {
        // The stamp was taken before this round's reads, so _lastActivity can be later than now;
        // the difference is then zero or negative and no time-out follows.
        CheckTimeouts(socket, now);
    }
}

// Reads until the kernel has no more, the owner wants no more, or the socket fails or is detached.
// Four full blocks of 262144 bytes reach WakeAfterBytes and wake the owner once; a fifth read of
// 1000 bytes wakes it again at the end.
void SocketSwitchboardBundle::ReadLoop(ClientSocket& socket)
{
    NeverNull<ClientSocket> checked(&socket, __LINE__);
    // The owner is woken once for the reads of a round, and once for every WakeAfterBytes of a
    // long one so that it takes in a large reply while the rest is read: a wake-up for every
    // read made the two threads hand over for each piece.
    int64_t unannounced = 0;
    for (;;) {
        // A block left from an earlier read is used again; a new one is needed only after
        // TakeReadBytes gave the last one away.
        if (_readPiece == nullptr)
            _readPiece = NewReceiveBlock();
        ssize_t received = ::recv(socket._socket, _readPiece->_data, static_cast<size_t>(_readPiece->_size), 0);
        // Saved before the lock is taken, as locking may change errno.
        int error = received < 0 ? errno : 0;
        StackLock lock(socket._lock);
        if (received > 0) {
            socket._lastActivity = ClientSocket::Now();
            // The owner has closed, so the bytes are dropped and the block stays for the next
            // read.
            if (socket._detached)
                return;
            socket._frontEnd->QueueReceivedData(NeverNullTransfer<SocketBuffer>(TakeReadBytes(static_cast<int>(received))));
            unannounced += received;
            if (unannounced >= SocketLibrary::WakeAfterBytes) {
                socket._frontEnd->OnNewMessage();
                unannounced = 0;
            }
            // A read that did not fill the block emptied the kernel's queue; another would only
            // hear that nothing is left.
            if (received == SocketLibrary::ReceivePieceSize && socket._frontEnd->WantsMoreData())
                continue;
            if (unannounced > 0)
                socket._frontEnd->OnNewMessage();
            return;
        }
        if (received == 0) {
            // End of stream: reported with the reset text, but marked as the peer's orderly close.
            socket._peerClosed = true;
            SocketLibrary::SetLastErrorLinux(checked, ECONNRESET);
            ReportError(socket);
            return;
        }
        if (error == EINTR)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            // Reached after full blocks when nothing is left: bytes queued since the last wake-up
            // must still be announced, or the owner would not learn of them.
            if (unannounced > 0 && !socket._detached)
                socket._frontEnd->OnNewMessage();
            return;
        }
        SocketLibrary::SetLastErrorLinux(checked, error);
        ReportError(socket);
        return;
    }
}

// Passes the bytes on as an owned buffer. With the limit at 262144 / 4 = 65536, a read of 70000
// bytes gives away the whole block, while one of 65535 is copied and the block is kept. The count
// goes along because the block may be larger than its content.
SocketBuffer* SocketSwitchboardBundle::TakeReadBytes(int count)
{
    Buffer* bytes;
    if (count >= SocketLibrary::SmallReceiveSize) {
        bytes = _readPiece;
        _readPiece = nullptr;
    } else {
        bytes = NewUnfilledBuffer(count);
        std::memcpy(bytes->_data, _readPiece->_data, static_cast<size_t>(count));
    }
    return new SocketBuffer(NeverNullTransfer<Buffer>(bytes), count, 0);
}

// Writability alone does not mean success; SO_ERROR tells how the attempt ended, 0 meaning
// connected.
void SocketSwitchboardBundle::CompleteConnection(ClientSocket& socket)
{
    int pending = 0;
    socklen_t length = sizeof(pending);
    if (getsockopt(socket._socket, SOL_SOCKET, SO_ERROR, &pending, &length) != 0)
        pending = errno;
    if (pending != 0) {
        SocketLibrary::SetLastErrorLinux(NeverNull<ClientSocket>(&socket, __LINE__), pending);
        ReportError(socket);
        return;
    }
    StackLock lock(socket._lock);
    // Posted before receiving is switched on, so the owner hears of the connection ahead of its
    // first data. Bytes queued meanwhile go out from the next round, when the socket is watched
    // for writing.
    if (!socket._detached)
        socket._frontEnd->PostConnected();
    _library->StartReceive(NeverNull<ClientSocket>(&socket, __LINE__));
    socket._connected = true;
}

// Times are in seconds. With an idle limit of 30 and the last activity at 100, the socket fails at
// 130; a connection attempt fails only once its limit is exceeded, not when it is reached.
void SocketSwitchboardBundle::CheckTimeouts(ClientSocket& socket, int64_t now)
{
    if (socket._connected) {
        if (socket._idleTimeout != 0 && now - socket._lastActivity >= socket._idleTimeout) {
            SocketLibrary::SetLastErrorLinux(NeverNull<ClientSocket>(&socket, __LINE__), ETIMEDOUT);
            ReportError(socket);
        }
    } else if (now - socket._connectStart > ClientSocket::ConnectTimeoutSeconds()) {
        SocketLibrary::SetLastErrorLinux(NeverNull<ClientSocket>(&socket, __LINE__), ETIMEDOUT);
        ReportError(socket);
    }
}

// A pass of its own, after all sockets were served, because the service functions still hold
// references to a socket that removal would delete.
void SocketSwitchboardBundle::RemoveFinishedSockets()
{
    // A socket closed by its owner while bytes were still queued leaves once they are out,
    // or once it failed (a peer that stops reading meets the idle time-out).
    ForEachSocket([&](ClientSocket& socket, int slot) {
        if (socket._closeAfterSend && (socket._hasError || socket._sendChain.GetTotalDataUnconsumed() == 0))
            RemoveSocket(slot);
    });
}

// ---------------------------------------------------------------------------------------
// Switchboard

SocketSwitchboard::SocketSwitchboard(NeverNull<SocketLibrary> const& library)
    : _library(library.ptr()), _stoppedCount(0), _shuttingDown(false)
{
}

// New registrations are refused first. Then each bundle gets its shutdown message and is joined
// before the next one is told.
SocketSwitchboard::~SocketSwitchboard()
{
    {
        StackLock state(_stateLock);
        _shuttingDown = true;
    }
    // Held while the threads are joined. Their last call, OnBundleStopped, takes only _stateLock;
    // if it needed this lock, the join would never end.
    StackLock lock(_lock);
    int count = _bundles.Count();
    for (int i = 0; i < count; ++i) {
        SocketSwitchboardBundle* bundle = _bundles[i];
        bundle->Post(NeverNullTransfer<SwitchboardMessage>(new ShutdownMessage()));
        bundle->Join();
    }
    // The count decides, not the number of wake-ups: several Set calls on an auto-reset event may
    // merge into one.
    for (;;) {
        {
            StackLock state(_stateLock);
            if (_stoppedCount >= count)
                break;
        }
        _stoppedEvent.Wait();
    }
    _bundles.Clear();
}

void SocketSwitchboard::OnBundleStopped()
{
    {
        StackLock state(_stateLock);
        ++_stoppedCount;
    }
    _stoppedEvent.Set();
}

int SocketSwitchboard::GetBundleCount()
{
    StackLock lock(_lock);
    return _bundles.Count();
}

// Gives 0 for an unknown bundle. The switchboard's lock is taken before the bundle's, as in
// RegisterClientSocket; the reverse order elsewhere could deadlock.
int SocketSwitchboard::GetRegisteredCount(int bundleId)
{
    StackLock lock(_lock);
    if (bundleId < 0 || bundleId >= _bundles.Count())
        return 0;
    SocketSwitchboardBundle* bundle = _bundles[bundleId];
    StackLock bundleLock(bundle->_lock);
    return bundle->_registeredCount;
}

// Picks the first running bundle with room, or starts a new one, and returns the new socket's id.
// The connection is made later on the bundle's thread, so failures arrive through the front end,
// not as this call's result.
uint32_t SocketSwitchboard::RegisterClientSocket(NeverNull<ClientTcpSocketFrontEnd> const& frontEnd)
{
    {
        StackLock state(_stateLock);
        if (_shuttingDown)
            return RefusedSocketId;
    }
    StackLock lock(_lock);
    SocketSwitchboardBundle* chosen = nullptr;
    int count = _bundles.Count();
    for (int i = 0; i < count && chosen == nullptr; ++i) {
        SocketSwitchboardBundle* bundle = _bundles[i];
        // The chosen bundle stays locked until its count is raised, so it cannot stop or change
        // its count between the test and the reservation.
        bundle->_lock.Acquire();
        if (!bundle->_stopped && bundle->_registeredCount < SocketSwitchboardBundle::SlotCount)
            chosen = bundle;
        else
            bundle->_lock.Release();
    }
    if (chosen == nullptr) {
        XTrace::Info("Allocating socket switchboard bundle #{0,n}", FormatArgs(count + 1));
        chosen = new SocketSwitchboardBundle(NeverNull<SocketSwitchboard>(this, __LINE__),
                                             NeverNull<SocketLibrary>(_library, __LINE__));
        chosen->Start();
        // The id equals the bundle's index in _bundles, which RouteTo relies on. Stopped bundles
        // therefore keep their place in the list and are merely passed over.
        chosen->_bundleId = count;
        chosen->_lock.Acquire();
        _bundles.Add(chosen);
    }
    frontEnd->_bundleId = chosen->_bundleId;
    ++chosen->_registeredCount;
    chosen->_lock.Release();

    ClientSocket* socket = new ClientSocket(frontEnd);
    // Copied before the post: afterwards the socket belongs to the I/O thread, which may already
    // have deleted it after a failed connection.
    uint32_t id = socket->_id;
    chosen->Post(NeverNullTransfer<SwitchboardMessage>(new RegisterClientMessage(frontEnd.ptr(), socket)));
    return id;
}

// The caller must hold _lock, both for the lookup and while it uses the bundle. An id out of range
// is logged and gives null.
SocketSwitchboardBundle* SocketSwitchboard::RouteTo(ClientTcpSocketFrontEnd& frontEnd)
{
    int id = frontEnd._bundleId;
    if (id < 0 || id >= _bundles.Count()) {
        XTrace::Error("Invalid socket switchboard bundle ID: {0,n}", FormatArgs(id));
        return nullptr;
    }
    return _bundles[id];
}

// Blocks until the bundle has detached the socket, so the front end can be let go afterwards.
// Calling it on the bundle's own thread would wait for a message that this same thread has to
// process.
void SocketSwitchboard::UnregisterClientSocket(NeverNull<ClientTcpSocketFrontEnd> const& frontEnd)
{
    {
        StackLock state(_stateLock);
        if (_shuttingDown)
            return;
    }
    AutoResetEvent done;
    {
        StackLock lock(_lock);
        SocketSwitchboardBundle* bundle = RouteTo(*frontEnd.ptr());
        if (bundle == nullptr)
            return;
        bundle->Post(NeverNullTransfer<SwitchboardMessage>(
            new UnregisterClientMessage(frontEnd->_socketId, frontEnd->_slotIndex.load(), &done)));
    }
    // Waits without _lock, so other front ends can go on posting. The event lives on this stack,
    // so the function may not return before it is set.
    done.Wait();
}

void SocketSwitchboard::SendData(NeverNull<ClientTcpSocketFrontEnd> const& frontEnd,
                                 NeverNullTransfer<SocketBuffer> const& buffer)
{
    // The buffer is owned from here on: it goes into the message or, when there is no bundle for
    // it, is deleted.
    SocketBuffer* data = buffer.ptr();
    StackLock lock(_lock);
    SocketSwitchboardBundle* bundle = RouteTo(*frontEnd.ptr());
    if (bundle == nullptr) {
        delete data;
        return;
    }
    bundle->Post(NeverNullTransfer<SwitchboardMessage>(
        new SendDataMessage(frontEnd->_socketId, frontEnd->_slotIndex.load(), data)));
}

// Needed because the thread may be waiting in select() with sets that leave the paused socket out;
// data arriving for it would not wake the thread.
void SocketSwitchboard::ResumeReceiving(NeverNull<ClientTcpSocketFrontEnd> const& frontEnd)
{
    StackLock lock(_lock);
    SocketSwitchboardBundle* bundle = RouteTo(*frontEnd.ptr());
    if (bundle != nullptr)
        bundle->Post(NeverNullTransfer<SwitchboardMessage>(new WakeMessage()));
}

// Applied by the bundle's thread, in order with the sends posted before and after it.
void SocketSwitchboard::SetTimeout(NeverNull<ClientTcpSocketFrontEnd> const& frontEnd, int seconds)
{
    StackLock lock(_lock);
    SocketSwitchboardBundle* bundle = RouteTo(*frontEnd.ptr());
    if (bundle == nullptr)
        return;
    bundle->Post(NeverNullTransfer<SwitchboardMessage>(
        new SetTimeoutMessage(frontEnd->_socketId, frontEnd->_slotIndex.load(), seconds)));
}

} // namespace Qorva
