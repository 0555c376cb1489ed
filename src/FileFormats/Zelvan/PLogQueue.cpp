/*
 * Carries requests for the performance-log writer from the threads that post them to a single
 * thread. Post queues a message and wakes DoWork, which takes messages out one at a time and runs
 * their DoProcess, and that calls back into PLogWriter. A close request ends the loop from inside,
 * the destructor from outside.
 */
#include "FileFormats/Zelvan/PLogQueue.h"

#include <memory>

#include "FileFormats/Zelvan/PLogWriter.h"
#include "TargetFramework/Framework/TargetManager.h"

namespace Qorva {

namespace {

// An entry's text starts with room for a typical element.
int const EntryTextCapacity = 256;

} // namespace

PLogQueue::PLogQueue(PLogWriter& writer) : _writer(writer), _quit(false), _closed(false)
{
    Start();
}

PLogQueue::~PLogQueue()
{
    // The flag goes up before the wake-up: a thread woken first could find it unset and wait
    // again.
    _quit.store(true);
    _workEvent.Set();
    // DoWork uses this object's members, so they must outlive the thread.
    Join();
}

void PLogQueue::Post(NeverNullTransfer<Message> const& message)
{
    _messages.AddMessage(message);
    _workEvent.Set();
}

void PLogQueue::WaitUntilClosed()
{
    if (_closed.load())
        return;
    _closedEvent.Wait();
    // Later callers find the flag: the event has been used up.
}

void PLogQueue::DoWork()
{
    for (;;)
    {
        CanBeNullTransfer<Message> next = _messages.Dequeue();
        if (next.IsNull())
        {
            if (_quit.load())
                break;
            // One wake-up may stand for several posts, so the queue is drained before waiting
            // again.
            _workEvent.Wait();
            continue;
        }
        std::unique_ptr<Message> message(next.Release());
        // The cast is unchecked: whatever is posted must derive from PLogWriterMessage.
        static_cast<PLogWriterMessage*>(message.get())->DoProcess();
        message.reset();
        // Requests still queued behind the close are not run.
        if (_quit.load())
            break;
    }
    // Set before the event, so a caller arriving after another has consumed it does not wait
    // forever.
    _closed.store(true);
    _closedEvent.Set();
}

PLogWriterMessage::PLogWriterMessage(PLogWriter& writer, NeverNull<TargetManager> const& manager)
    : _writer(writer), _manager(manager)
{
}

void PLogWriterFlushMachinesAndDevicesMessage::DoProcess()
{
    _writer.FlushMachinesAndDevices();
}

PLogWriterWriteMessage::PLogWriterWriteMessage(PLogWriter& writer, NeverNull<TargetManager> const& manager)
    : PLogWriterMessage(writer, manager), _text(EntryTextCapacity)
{
}

void PLogWriterWriteMessage::DoProcess()
{
    _writer.AppendEntry(_manager, _text);
}

PLogWriterCompressMessage::PLogWriterCompressMessage(PLogWriter& writer, NeverNull<TargetManager> const& manager,
                                                     IString const& fileName, bool uncompressedCopy)
    : PLogWriterMessage(writer, manager), _fileName(fileName), _uncompressedCopy(uncompressedCopy)
{
}

void PLogWriterCompressMessage::DoProcess()
{
    _writer.SubdivideQorvaFileByCount(_fileName, _uncompressedCopy, _manager);
}

void PLogWriterCancelMessage::DoProcess()
{
    _writer.CancelSession(_manager);
}

PLogWriterCloseMessage::PLogWriterCloseMessage(PLogWriter& writer, NeverNull<TargetManager> const& manager,
                                               PLogQueue& queue)
    : PLogWriterMessage(writer, manager), _queue(queue)
{
}

void PLogWriterCloseMessage::DoProcess()
{
    // Runs inside DoWork, which sees the flag once this message is done and then releases
    // WaitUntilClosed.
    _queue.Quit();
}

} // namespace Qorva
