// QbxValidation: the header check of one Kelm QBX performance file (a gzip stream whose first
// 28 inflated bytes hold the format version and the footer size).
#pragma once

#include <cstdint>

#include "Core/Strings/String.h"

namespace Qorva {

class QbxValidation
{
public:
    static constexpr int HeaderSize = 28;

    explicit QbxValidation(IString const& path);

    // Version 32 to 41 and a footer above 151 bytes.
    bool IsValid();
    // Byte `offset` is the most significant; the caller keeps offset + 4 inside the buffer.
    static int32_t ReadBEInt32(unsigned char const* buffer, int offset);

    String _path;
};

} // namespace Qorva
