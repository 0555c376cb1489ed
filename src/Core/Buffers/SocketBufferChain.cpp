/*
 * Queues buffers and hands their bytes out from the front, while one counter tracks what is still
 * unread. Adding or dropping a buffer changes `_totalDataUnconsumed` by that buffer's `_dataLength
 * - _pos`, so the list and the counter must be changed together. Removing an entry from `_list`
 * frees it, so what is needed from a SocketBuffer is read first.
 */
#include "Core/Buffers/SocketBufferChain.h"

#include <cstring>

#include "Core/Framework/Checks.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

SocketBufferChain::SocketBufferChain() : _totalDataUnconsumed(0) {}

SocketBufferChain::SocketBufferChain(NeverNullTransfer<Buffer> const& buffer, int dataLength) : _totalDataUnconsumed(0)
{
    SocketBuffer* front = new SocketBuffer(buffer, dataLength, 0);
    _list.Add(front);
    _totalDataUnconsumed = dataLength;
}

SocketBufferChain::~SocketBufferChain() = default;

void SocketBufferChain::AppendBuffer(NeverNullTransfer<SocketBuffer> const& buffer)
{
    SocketBuffer* item = const_cast<NeverNullTransfer<SocketBuffer>&>(buffer).Release();
    QORVA_CHECK_PTR(item);
    int unconsumed = item->_dataLength - item->_pos;
    // The transfer has already given up ownership, so a failed Add must delete the item here. The
    // total is raised after Add has succeeded.
    try {
        _list.Add(item);
    } catch (...) {
        delete item;
        throw;
    }
    _totalDataUnconsumed += unconsumed;
}

SocketBuffer* SocketBufferChain::GetFront() const
{
    return _list.Count() > 0 ? _list[0] : nullptr;
}

int SocketBufferChain::GetByte()
{
    if (_list.Count() == 0 || _totalDataUnconsumed <= 0)
        return -1;
    // Skip fronts that were appended already empty; they hold no byte to give.
    while (_list.Count() > 0 && _list[0]->_dataLength - _list[0]->_pos <= 0)
        ConsumeFront();
    if (_list.Count() == 0)
        return -1;
    SocketBuffer* front = _list[0];
    // Read before consuming, since ConsumeBytes frees the front when this was its last byte.
    int value = front->_buffer->_data[front->_pos];
    ConsumeBytes(1);
    return value;
}

void SocketBufferChain::ConsumeBytes(int count)
{
    int requested = count;
    while (count > 0) {
        if (_list.Count() == 0) {
            XTrace::Error(
                "SocketBufferChain::ConsumeBytes(int bytes) with empty list.\nbytes={0,n} _totalDataUnconsumed={1,n}",
                FormatArgs(requested, _totalDataUnconsumed));
            ThrowIndexOutOfRange("Out Of Range");
        }
        SocketBuffer* front = _list[0];
        int remaining = front->_dataLength - front->_pos;
        // With 3 and 5 unread bytes and a count of 4, the first buffer is removed, then the second
        // moves `_pos` by 1 and the total falls from 8 to 4. A count equal to what remains also
        // removes the buffer, so no drained front is left behind.
        if (remaining > count) {
            front->_pos += count;
            _totalDataUnconsumed -= count;
            return;
        }
        _list.RemoveAt(0);
        _totalDataUnconsumed -= remaining;
        count -= remaining;
    }
}

void SocketBufferChain::ConsumeFront()
{
    if (_list.Count() == 0)
        return;
    SocketBuffer* front = _list[0];
    _totalDataUnconsumed -= front->_dataLength - front->_pos;
    _list.RemoveAt(0);
}

Buffer* SocketBufferChain::GetFullBuffer() const
{
    int total = 0;
    // Buffers of 4 and 6 bytes give a 10-byte result with the second one at offset 4.
    for (SocketBuffer* item : _list)
        total += item->_buffer->_size;
    Buffer* full = new Buffer(total);
    int offset = 0;
    for (SocketBuffer* item : _list) {
        if (item->_buffer->_size > 0)
            std::memcpy(full->_data + offset, item->_buffer->_data, static_cast<size_t>(item->_buffer->_size));
        offset += item->_buffer->_size;
    }
    return full;
}

void SocketBufferChain::Claim(SocketBufferChain& other)
{
    // Claiming from itself would end with the total set to zero.
    if (&other == this)
        return;
    _list.Claim(other._list);
    _totalDataUnconsumed = other._totalDataUnconsumed;
    other._totalDataUnconsumed = 0;
}

void SocketBufferChain::Clear()
{
    _list.Clear();
    _totalDataUnconsumed = 0;
}

int SocketBufferChain::GetBufferCount() const
{
    return _list.Count();
}

} // namespace Qorva
