// Buffer chains as the network layer hands them over, for the readers that consume them.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "Core/Buffers/Buffer.h"
#include "Core/Buffers/SocketBuffer.h"
#include "Core/Buffers/SocketBufferChain.h"

namespace Qorva::Test {

// The bytes cut into buffers of pieceSize (the last one shorter), so a reader meets every
// boundary a network read could leave.
inline std::unique_ptr<SocketBufferChain> ChainOf(std::string const& bytes, size_t pieceSize)
{
    std::unique_ptr<SocketBufferChain> chain(new SocketBufferChain());
    for (size_t offset = 0; offset < bytes.size(); offset += pieceSize) {
        size_t count = std::min(pieceSize, bytes.size() - offset);
        Buffer* buffer = new Buffer(static_cast<int>(count));
        buffer->Copy(bytes.data() + offset, static_cast<int>(count));
        chain->AppendBuffer(NeverNullTransfer<SocketBuffer>(new SocketBuffer(NeverNullTransfer<Buffer>(buffer))));
    }
    return chain;
}

} // namespace Qorva::Test
