/*
 * Chains messages through their own _next link under _lock, adding at the tail and removing at the
 * head. Both pointers are null exactly when the queue is empty, and _count changes together with
 * the chain.
 */
#include "Core/Queues/MessageQueue.h"

#include "Core/Framework/Checks.h"
#include "Core/Framework/Exception.h"

namespace Qorva {

MessageQueue::MessageQueue() : _count(0), _head(nullptr), _tail(nullptr) {}

MessageQueue::~MessageQueue()
{
    Clear();
}

void MessageQueue::AddMessage(NeverNullTransfer<Message> const& message)
{
    Message* added = message.ptr();
    StackLock guard(_lock);
    // Checked before any link is touched, so a refused message leaves the chain as it was.
    QORVA_CHECK(!added->_queued);
    added->_next = nullptr;
    added->_queued = true;
    if (_tail != nullptr)
        _tail->_next = added;
    else
        _head = added;
    _tail = added;
    ++_count;
}

CanBeNullTransfer<Message> MessageQueue::Dequeue()
{
    StackLock guard(_lock);
    Message* first = _head;
    if (first == nullptr)
        return CanBeNullTransfer<Message>();
    _head = first->_next;
    if (_head == nullptr)
        _tail = nullptr;
    first->_next = nullptr;
    // With link and flag reset, the message can be queued again.
    first->_queued = false;
    --_count;
    return CanBeNullTransfer<Message>(first);
}

void MessageQueue::Clear()
{
    Message* list;
    {
        StackLock guard(_lock);
        list = _head;
        _head = nullptr;
        _tail = nullptr;
        _count = 0;
    }
    // Deleted outside the lock: a message's destructor may queue something itself.
    while (list != nullptr) {
        // Read before the delete, which destroys the link.
        Message* next = list->_next;
        delete list;
        list = next;
    }
}

int MessageQueue::GetCount() const
{
    StackLock guard(_lock);
    return _count;
}

} // namespace Qorva
