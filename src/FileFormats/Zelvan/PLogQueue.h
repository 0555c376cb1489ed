// PLogQueue: the performance-log writer's thread, and the requests it runs in posting order.
#pragma once

#include <atomic>

#include "Core/Async/Message.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Queues/MessageQueue.h"
#include "Core/Strings/String.h"
#include "Core/Strings/StringCat.h"
#include "Core/Threading/AutoResetEvent.h"
#include "Core/Threading/Thread.h"

namespace Qorva {

class PLogWriter;
class TargetManager;

class PLogQueue : private Thread
{
public:
    // Starts the thread at once.
    explicit PLogQueue(PLogWriter& writer);
    // Ends the loop if it still runs and joins the thread.
    ~PLogQueue() override;

    // Any thread; the queue takes the message over.
    void Post(NeverNullTransfer<Message> const& message);
    // Waits until the loop has ended; at once when it has.
    void WaitUntilClosed();
    // Writer thread: leave the loop after the current message.
    void Quit() { _quit.store(true); }
    using Thread::IsCurrentThread;

private:
    void DoWork() override;

    PLogWriter& _writer;
    MessageQueue _messages;
    AutoResetEvent _workEvent;
    AutoResetEvent _closedEvent;
    std::atomic<bool> _quit;
    std::atomic<bool> _closed;
};

// A request for the writer thread: the writer and the manager it reports to.
class PLogWriterMessage : public Message
{
public:
    PLogWriterMessage(PLogWriter& writer, NeverNull<TargetManager> const& manager);
    virtual void DoProcess() = 0;

protected:
    PLogWriter& _writer;
    NeverNull<TargetManager> _manager;
};

class PLogWriterFlushMachinesAndDevicesMessage : public PLogWriterMessage
{
public:
    using PLogWriterMessage::PLogWriterMessage;
    void DoProcess() override;
};

// One entry element; the text is rendered straight into the message.
class PLogWriterWriteMessage : public PLogWriterMessage
{
public:
    PLogWriterWriteMessage(PLogWriter& writer, NeverNull<TargetManager> const& manager);
    void DoProcess() override;

    StringCat _text;
};

class PLogWriterCompressMessage : public PLogWriterMessage
{
public:
    PLogWriterCompressMessage(PLogWriter& writer, NeverNull<TargetManager> const& manager, IString const& fileName,
                              bool uncompressedCopy);
    void DoProcess() override;

private:
    String _fileName;
    bool _uncompressedCopy;
};

class PLogWriterCancelMessage : public PLogWriterMessage
{
public:
    using PLogWriterMessage::PLogWriterMessage;
    void DoProcess() override;
};

class PLogWriterCloseMessage : public PLogWriterMessage
{
public:
    PLogWriterCloseMessage(PLogWriter& writer, NeverNull<TargetManager> const& manager, PLogQueue& queue);
    void DoProcess() override;

private:
    PLogQueue& _queue;
};

} // namespace Qorva
