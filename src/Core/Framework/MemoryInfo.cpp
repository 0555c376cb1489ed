/*
 * Gives callers one constant text; no memory figures are read.
 */
#include "Core/Framework/MemoryInfo.h"

namespace Qorva {

string MemoryInfo()
{
    return string(string_span("*no memory info available*"));
}

} // namespace Qorva
