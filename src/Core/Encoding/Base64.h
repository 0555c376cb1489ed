// Base64: RFC 4648 text (with "=" padding, no line breaks) to and from Buffers.
#pragma once

#include "Core/Buffers/Buffer.h"
#include "Core/Framework/Reference/Reference.h"

namespace Qorva {

class String;

class Base64
{
public:
    // An empty Buffer is a failure: logged, result left unchanged.
    static void Encode(NeverNull<Buffer> const& data, String& result);
    // Text that decodes to nothing gives an empty Buffer.
    static void Decode(String const& text, NeverNull<Buffer>& result);
};

} // namespace Qorva
