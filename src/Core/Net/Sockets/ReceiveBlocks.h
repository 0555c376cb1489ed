// NewReceiveBlock: the blocks sockets are read into, kept for the next reads once their bytes
// were taken in.
#pragma once

#include "Core/Buffers/Buffer.h"

namespace Qorva {

// A block of SocketLibrary::ReceivePieceSize bytes, not filled in. Deleting it keeps its memory
// for a later read (up to a backlog's worth of blocks): freed to the allocator from the owner's
// thread, such blocks made the I/O thread's heap shrink and grow again, and every read then
// faulted its block's pages in afresh.
Buffer* NewReceiveBlock();

} // namespace Qorva
