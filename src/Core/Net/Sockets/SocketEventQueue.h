// SocketEventQueue: a locked first-in-first-out list of owned events, shared between one
// I/O thread and one owner thread.
#pragma once

#include <deque>

#include "Core/Threading/Lock.h"

namespace Qorva {

template <class T> class SocketEventQueue
{
public:
    SocketEventQueue() = default;
    SocketEventQueue(SocketEventQueue const&) = delete;
    SocketEventQueue& operator=(SocketEventQueue const&) = delete;
    ~SocketEventQueue() { Clear(); }

    // Takes ownership.
    void Add(T* item)
    {
        StackLock lock(_lock);
        _items.push_back(item);
    }

    // The oldest item, handed to the caller; null when empty.
    T* Take()
    {
        StackLock lock(_lock);
        if (_items.empty())
            return nullptr;
        T* item = _items.front();
        _items.pop_front();
        return item;
    }

    void Clear()
    {
        for (;;) {
            T* item = Take();
            if (item == nullptr)
                return;
            delete item;
        }
    }

private:
    Lock _lock;
    std::deque<T*> _items;
};

} // namespace Qorva
