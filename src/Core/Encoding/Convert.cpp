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

} // namespace

int32_t Convert::GetInt32(IString const& text)
{
    char const* p = TextOf(text);
    int value = 0;
    if (p && std::sscanf(p, "%d", &value) != 1)
        value = 0;
    return value;
}

uint32_t Convert::GetUInt32(IString const& text)
{
    char const* p = TextOf(text);
    unsigned value = 0;
    if (p && std::sscanf(p, "%u", &value) != 1)
        value = 0;
    return value;
}

int64_t Convert::GetInt64(IString const& text)
{
    char const* p = TextOf(text);
    long long value = 0;
    if (p && std::sscanf(p, "%lli", &value) != 1)
        value = 0;
    return value;
}

uint64_t Convert::GetUInt64(IString const& text)
{
    char const* p = TextOf(text);
    unsigned long long value = 0;
    if (p && std::sscanf(p, "%llu", &value) != 1)
        value = 0;
    return value;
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
