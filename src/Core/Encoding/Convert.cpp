/*
 * Reads numbers and flags from text with sscanf, giving 0 or false instead of an error. The
 * integer getters share ScanInteger and differ in type and format, while GetDouble also switches
 * the locale for the time of the scan.
 */
#include "Core/Encoding/Convert.h"

#include <cstdio>

#include "Core/Strings/CLocaleStackLock.h"
#include "Core/Strings/IString.h"

namespace Qorva {

namespace {

char const* TextOf(IString const& text)
{
    return text.empty() ? nullptr : text.GetPtr();
}

// Reads one integer with `format`, which must match `Value`; text it cannot read gives 0.
template <class Value> Value ScanInteger(IString const& text, char const* format)
{
    char const* p = TextOf(text);
    Value value = 0;
    // sscanf stops at the first character that does not fit, so "12abc" gives 12, and "abc"
    // converts nothing and gives 0.
    if (p && std::sscanf(p, format, &value) != 1)
        value = 0;
    return value;
}

} // namespace

int32_t Convert::GetInt32(IString const& text)
{
    return ScanInteger<int>(text, "%d");
}

uint32_t Convert::GetUInt32(IString const& text)
{
    return ScanInteger<unsigned>(text, "%u");
}

int64_t Convert::GetInt64(IString const& text)
{
    // %lli picks the base from the prefix: "010" gives 8 and "0x10" gives 16, where the %d of
    // GetInt32 gives 10 and 0.
    return ScanInteger<long long>(text, "%lli");
}

uint64_t Convert::GetUInt64(IString const& text)
{
    return ScanInteger<unsigned long long>(text, "%llu");
}

double Convert::GetDouble(IString const& text)
{
    char const* p = TextOf(text);
    if (!p)
        return 0;
    double value = 0;
    // "1.5" reads as 1.5 whatever the user's locale.
    CLocaleStackLock cLocale;
    if (std::sscanf(p, "%lf", &value) != 1)
        value = 0;
    return value;
}

bool Convert::GetBool(IString const& text)
{
    char const* p = TextOf(text);
    return p && text.GetLength() > 1 && (p[0] == 'T' || p[0] == 't');
}

} // namespace Qorva
