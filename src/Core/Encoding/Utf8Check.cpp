#include "Core/Encoding/Utf8Check.h"

#include <cstdio>

namespace Qorva {

namespace {

size_t SequenceLength(unsigned char const* bytes, size_t at, size_t count)
{
    unsigned char const lead = bytes[at];
    if (lead < 0x80)
        return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (count - at < length)
        return 0;
    if (bytes[at + 1] < low || bytes[at + 1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if ((bytes[at + i] & 0xC0) != 0x80)
            return 0;
    return length;
}

} // namespace

size_t Utf8SequenceLength(char const* bytes, size_t at, size_t count)
{
    return SequenceLength(reinterpret_cast<unsigned char const*>(bytes), at, count);
}

bool IsValidUtf8(char const* bytes, size_t count)
{
    auto const* data = reinterpret_cast<unsigned char const*>(bytes);
    for (size_t at = 0; at < count;) {
        size_t const length = SequenceLength(data, at, count);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string EscapeInvalidUtf8(char const* bytes, size_t count)
{
    auto const* data = reinterpret_cast<unsigned char const*>(bytes);
    std::string shown;
    for (size_t at = 0; at < count;) {
        size_t const length = SequenceLength(data, at, count);
        if (length != 0) {
            shown.append(bytes + at, length);
            at += length;
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", data[at]);
        shown += escaped;
        ++at;
    }
    return shown;
}

} // namespace Qorva
