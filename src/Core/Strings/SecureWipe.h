// SecureWipe: zeroes memory in a way the compiler may not remove as a dead store.
#pragma once

#include <cstddef>

namespace Qorva {

// Used on every owned text buffer before it is freed, so passwords do not linger in the heap.
void SecureWipe(void* bytes, size_t count);

} // namespace Qorva
