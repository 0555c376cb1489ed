// SecureWipe over explicit_bzero, which the C library guarantees is never optimised away.
#include "Core/Strings/SecureWipe.h"

#include <string.h>

namespace Qorva {

void SecureWipe(void* bytes, size_t count)
{
    if (bytes != nullptr && count > 0)
        explicit_bzero(bytes, count);
}

} // namespace Qorva
