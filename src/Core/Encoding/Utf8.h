// Utf8: byte-for-byte copies between legacy strings, Buffers and SocketBufferChains.
#pragma once

#include "Core/Buffers/Buffer.h"
#include "Core/Buffers/SocketBufferChain.h"
#include "Core/Framework/Reference/Reference.h"

namespace Qorva {

class IString;
class FixedString;

class Utf8
{
public:
    // With `terminator` the Buffer is one byte longer and ends in a zero byte.
    static NeverNullTransfer<Buffer> ToBuffer(IString const& text, bool terminator);
    // The bytes up to the first zero byte or `count`; `consumed` is the zero byte's index + 1,
    // or count + 1 when there is none.
    static NeverNullTransfer<FixedString> ToString(char const* bytes, int count, int& consumed);
    static NeverNullTransfer<FixedString> ToString(char const* bytes, int count);
    static NeverNullTransfer<FixedString> ToString(NeverNull<Buffer> const& data);
    static void ToString(NeverNull<Buffer> const& data, NeverNull<FixedString> const& target);
    // A null text empties the target.
    static void ToString(char const* text, NeverNull<FixedString> const& target);
    // Reads the chain's unconsumed bytes; the chain is left empty.
    static NeverNullTransfer<FixedString> ToString(SocketBufferChain& chain);
};

} // namespace Qorva
