/*
 * Builds an empty Buffer and gives it an uninitialised array; a size of zero or less leaves it
 * empty.
 */
#include "Core/Buffers/UnfilledBuffer.h"

#include <cstddef>

namespace Qorva {

Buffer* NewUnfilledBuffer(int size)
{
    Buffer* buffer = new Buffer();
    if (size > 0) {
        buffer->_data = new unsigned char[static_cast<size_t>(size)];
        buffer->_size = size;
    }
    return buffer;
}

} // namespace Qorva
