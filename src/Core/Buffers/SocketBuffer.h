// SocketBuffer: a window [_pos, _dataLength) on one owned Buffer.
#pragma once

#include "Core/Buffers/Buffer.h"
#include "Core/Framework/Reference/Reference.h"

namespace Qorva {

// A plain structure: producers fill `_buffer` at `_dataLength` and advance it before the
// SocketBuffer goes into a chain; consumers advance `_pos`.
struct SocketBuffer
{
    // Takes the whole Buffer: position 0, data length = the Buffer's size.
    explicit SocketBuffer(NeverNullTransfer<Buffer> const& buffer);
    // Takes the Buffer with the given window; when readPosition + dataLength exceeds the
    // Buffer's size, the Buffer is deleted and IndexOutOfRangeException is thrown.
    SocketBuffer(NeverNullTransfer<Buffer> const& buffer, int dataLength, int readPosition);
    ~SocketBuffer();

    SocketBuffer(SocketBuffer const&) = delete;
    SocketBuffer& operator=(SocketBuffer const&) = delete;

    int Unconsumed() const { return _dataLength - _pos; }

    Buffer* _buffer;
    int _pos;
    int _dataLength;
};

} // namespace Qorva
