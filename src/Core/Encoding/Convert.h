// Convert: lenient text-to-number and text-to-bool conversions (0 or false when unreadable).
#pragma once

#include <cstdint>

namespace Qorva {

class IString;

class Convert
{
public:
    static int32_t GetInt32(IString const& text);
    static uint32_t GetUInt32(IString const& text);
    // A leading "0x" reads hexadecimal, a leading 0 octal.
    static int64_t GetInt64(IString const& text);
    static uint64_t GetUInt64(IString const& text);
    // Always in the C locale, whatever the process locale is.
    static double GetDouble(IString const& text);
    // True when longer than one byte and beginning with 'T' or 't'.
    static bool GetBool(IString const& text);
};

} // namespace Qorva
