// SocketSwitchboard: owns every client TCP connection of the process and runs their I/O
// on bundle threads, each serving up to 1,023 sockets with select() and a wake-up pipe.
#pragma once

#include <cstdint>

#include "Core/Buffers/SocketBuffer.h"
#include "Core/Containers/List.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Async/Message.h"
#include "Core/Queues/MessageQueue.h"
#include "Core/Threading/AutoResetEvent.h"
#include "Core/Threading/Lock.h"
#include "Core/Threading/Thread.h"

namespace Qorva {

class ClientSocket;
class ClientTcpSocketFrontEnd;
class SwitchboardMessage;
class SocketLibrary;
class SocketSwitchboard;
class SocketSwitchboardBundle;

// A request to a bundle thread; Process runs there, Discard when the thread stopped before it
// could run it.
class SwitchboardMessage : public Message
{
public:
    virtual void Process(NeverNull<SocketSwitchboardBundle> const& bundle) = 0;
    virtual void Discard(SocketSwitchboardBundle&) {}
};

class SocketSwitchboardBundle : public Thread
{
public:
    static constexpr int SlotCount = 1023;

    SocketSwitchboardBundle(NeverNull<SocketSwitchboard> const& switchboard, NeverNull<SocketLibrary> const& library);
    ~SocketSwitchboardBundle() override;

    // Queues the message and wakes the thread; once the thread has stopped the message is
    // discarded instead, which releases anyone waiting for it.
    void Post(NeverNullTransfer<SwitchboardMessage> const& message);
    void WakeupBackroundThread();
    void WaitAndProcessIo();
    // The next queued request, handed to the caller; null when none waits.
    SwitchboardMessage* TakeMessage();

    // Socket lookups of the messages; run on the bundle thread.
    ClientSocket* FindSocket(int slotIndex, uint32_t socketId) const;
    int FindSlotById(uint32_t socketId) const;
    void PlaceSocket(NeverNull<ClientSocket> const& socket, int slotIndex);
    int FindFreeSlot() const;
    // Closes and frees the socket of a slot and gives its place back.
    void RemoveSocket(int slotIndex);
    // Posts the socket's error to its front end once.
    static void ReportError(ClientSocket& socket);
    void SendAndReport(ClientSocket& socket);
    void ReleaseRegistration();

    SocketSwitchboard* _switchboard;
    SocketLibrary* _library;
    int _bundleId;
    ClientSocket* _slots[SlotCount];
    int _registeredCount;
    int _activeCount;
    Lock _lock;
    MessageQueue _queue;
    bool _shutdown;
    // True once the loop has ended; guarded by _lock.
    bool _stopped;
    // Text given to registrations discarded after a failed wait.
    char const* _failureText;
    int _wakeRead;
    int _wakeWrite;

protected:
    void DoWork() override;

private:
    void WaitForSocketsOrMsg();
    // Visits each occupied slot as (socket, slot index), stopping once every active socket was seen.
    template <class Visit> void ForEachSocket(Visit const& visit);
    // The sets select() waits on; returns the highest descriptor, sets timed when a
    // connection attempt or an idle time-out needs the one-second wake-up.
    int FillDescriptorSets(bool& timed);
    // What select() found for one socket: an error, bytes to read, room to write, a time-out.
    void ServiceSocket(ClientSocket& socket, int64_t now);
    // Reads what the kernel holds for the socket, a piece at a time, and wakes the owner once
    // for all of it.
    void ReadLoop(ClientSocket& socket);
    // The bytes of the last read as a buffer of their own: the read block itself when it is
    // well filled (a new one then serves the next read), a copy of the bytes otherwise.
    SocketBuffer* TakeReadBytes(int count);
    void CompleteConnection(ClientSocket& socket);
    void CheckTimeouts(ClientSocket& socket, int64_t now);
    void FailAllSockets(int error);
    void RemoveFinishedSockets();

    // The block the sockets of this thread are read into; one thread reads one socket at a
    // time, so one block serves them all.
    Buffer* _readPiece;
    static constexpr int SetWords = 65536 / (8 * sizeof(unsigned long));
    unsigned long _readSet[SetWords];
    unsigned long _writeSet[SetWords];
    unsigned long _exceptSet[SetWords];
};

class SocketSwitchboard
{
public:
    // select() watches descriptors below this number.
    static constexpr int MaxDescriptors = 65536;
    static constexpr uint32_t RefusedSocketId = 0xFFFFFFFFu;

    explicit SocketSwitchboard(NeverNull<SocketLibrary> const& library);
    virtual ~SocketSwitchboard();

    SocketSwitchboard(SocketSwitchboard const&) = delete;
    SocketSwitchboard& operator=(SocketSwitchboard const&) = delete;

    uint32_t RegisterClientSocket(NeverNull<ClientTcpSocketFrontEnd> const& frontEnd);
    // Returns once the bundle has removed the socket (or discarded the request).
    void UnregisterClientSocket(NeverNull<ClientTcpSocketFrontEnd> const& frontEnd);
    void SendData(NeverNull<ClientTcpSocketFrontEnd> const& frontEnd, NeverNullTransfer<SocketBuffer> const& buffer);
    void SetTimeout(NeverNull<ClientTcpSocketFrontEnd> const& frontEnd, int seconds);
    // The front end took in enough of what was received: its bundle looks at it again and
    // reads on.
    void ResumeReceiving(NeverNull<ClientTcpSocketFrontEnd> const& frontEnd);

    int GetBundleCount();
    // Sockets registered on a bundle and not yet taken off it.
    int GetRegisteredCount(int bundleId);
    // Called by each bundle thread as it ends.
    void OnBundleStopped();

    List<SocketSwitchboardBundle> _bundles;
    SocketLibrary* _library;
    Lock _lock;
    AutoResetEvent _stoppedEvent;
    Lock _stateLock;
    int _stoppedCount;
    bool _shuttingDown;

private:
    // Under _lock: the bundle of the front end, or null (logged).
    SocketSwitchboardBundle* RouteTo(ClientTcpSocketFrontEnd& frontEnd);
};

} // namespace Qorva
