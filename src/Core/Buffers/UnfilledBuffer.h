// NewUnfilledBuffer: a Buffer whose bytes are not filled in.
#pragma once

#include "Core/Buffers/Buffer.h"

namespace Qorva {

// A block of `size` bytes left as the allocator gives them: for a producer that writes every
// byte it hands on (a socket read, a received body), where zero-filling would only cost time
// and touch memory before the bytes arrive.
Buffer* NewUnfilledBuffer(int size);

} // namespace Qorva
