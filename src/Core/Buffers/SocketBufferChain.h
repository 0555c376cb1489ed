// SocketBufferChain: owned SocketBuffers in arrival order with a running unconsumed total.
#pragma once

#include "Core/Buffers/Buffer.h"
#include "Core/Buffers/SocketBuffer.h"
#include "Core/Containers/List.h"
#include "Core/Framework/Reference/Reference.h"

namespace Qorva {

class SocketBufferChain
{
public:
    SocketBufferChain();
    // One SocketBuffer over the Buffer with read position 0.
    SocketBufferChain(NeverNullTransfer<Buffer> const& buffer, int dataLength);
    ~SocketBufferChain();

    SocketBufferChain(SocketBufferChain const&) = delete;
    SocketBufferChain& operator=(SocketBufferChain const&) = delete;

    // Throws NullPtrException for a null SocketBuffer.
    void AppendBuffer(NeverNullTransfer<SocketBuffer> const& buffer);
    // Borrowed, still in the chain; null when empty.
    SocketBuffer* GetFront() const;
    // The next unconsumed byte (0..255), consumed; -1 when nothing is left. Never allocates.
    int GetByte();
    // Drops `count` bytes from the front; consuming more than the chain holds empties it,
    // logs an Error line and throws IndexOutOfRangeException. count <= 0 does nothing.
    void ConsumeBytes(int count);
    // Deletes the first SocketBuffer; nothing on an empty chain.
    void ConsumeFront();
    // Every underlying Buffer whole, in chain order, whatever its window (caller owns it).
    Buffer* GetFullBuffer() const;
    // Frees this chain's buffers, takes over the other's; the other is left empty.
    void Claim(SocketBufferChain& other);
    void Clear();

    int GetTotalDataUnconsumed() const { return _totalDataUnconsumed; }
    // Number of SocketBuffers in the chain.
    int GetBufferCount() const;

    List<SocketBuffer> _list;
    int _totalDataUnconsumed;
};

} // namespace Qorva
