// MessageQueue: the locked first-in-first-out list of owned messages that feeds a worker thread.
#pragma once

#include "Core/Async/Message.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Threading/Lock.h"

namespace Qorva {

// Messages are chained through their own link, so queuing allocates nothing. The queue owns
// every message in it and signals nobody: each owner pairs it with its own AutoResetEvent.
// Any number of producers may add while one consumer dequeues.
class MessageQueue
{
public:
    MessageQueue();
    virtual ~MessageQueue();

    MessageQueue(MessageQueue const&) = delete;
    MessageQueue& operator=(MessageQueue const&) = delete;

    // The queue takes the message over. A message already in a queue throws
    // FailedValidationException (it would tie the chain into a loop).
    void AddMessage(NeverNullTransfer<Message> const& message);
    // The oldest message, handed to the caller, or null when the queue is empty.
    CanBeNullTransfer<Message> Dequeue();
    // Deletes every queued message.
    void Clear();
    int GetCount() const;

private:
    int _count;
    Message* _head;
    Message* _tail;
    Lock _lock;
};

} // namespace Qorva
