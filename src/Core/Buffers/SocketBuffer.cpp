#include "Core/Buffers/SocketBuffer.h"

#include "Core/Framework/Checks.h"

namespace Qorva {

SocketBuffer::SocketBuffer(NeverNullTransfer<Buffer> const& buffer)
    : _buffer(const_cast<NeverNullTransfer<Buffer>&>(buffer).Release()), _pos(0), _dataLength(_buffer->_size)
{
}

SocketBuffer::SocketBuffer(NeverNullTransfer<Buffer> const& buffer, int dataLength, int readPosition)
    : _buffer(const_cast<NeverNullTransfer<Buffer>&>(buffer).Release()), _pos(readPosition), _dataLength(dataLength)
{
    if (readPosition < 0 || dataLength < 0 || readPosition + dataLength > _buffer->_size) {
        // The Buffer was handed over: it must not leak when the window is refused.
        delete _buffer;
        _buffer = nullptr;
        ThrowIndexOutOfRange("Out Of Range");
    }
}

SocketBuffer::~SocketBuffer()
{
    delete _buffer;
}

} // namespace Qorva
