#include "Core/Time/DateTime.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <string>

#include "Core/Framework/XTrace.h"
#include "Core/Strings/CLocaleStackLock.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/String.h"

namespace Qorva {

namespace {

constexpr uint64_t TicksPerSecond = TimeSpan::TicksPerSecond;
// Seconds from 0001-01-01 to 1970-01-01.
constexpr int64_t EpochSeconds = static_cast<int64_t>(DateTime::UnixEpochTicks / TicksPerSecond);

// The C library's seconds of a clock reading. Signed, so that values before 1970 (the default
// tick 0 among them) still break down into their real date.
time_t ToSeconds(uint64_t ticks)
{
    return static_cast<time_t>(static_cast<int64_t>(ticks / TicksPerSecond) - EpochSeconds);
}

uint64_t FromSeconds(int64_t seconds)
{
    // Unsigned on purpose: a result outside the range wraps instead of overflowing.
    return static_cast<uint64_t>(seconds) * TicksPerSecond + DateTime::UnixEpochTicks;
}

// The local zone's offset from UTC at the instant, in seconds.
long OffsetAt(time_t instant)
{
    std::tm local{};
    if (localtime_r(&instant, &local) == nullptr)
        return 0;
    return local.tm_gmtoff;
}

long OffsetNow()
{
    return OffsetAt(std::time(nullptr));
}

std::tm BrokenDown(uint64_t ticks)
{
    time_t seconds = ToSeconds(ticks);
    std::tm clock{};
    gmtime_r(&seconds, &clock);
    return clock;
}

// One unsigned number as "%u" reads it: leading blanks, an optional '+', digits. A number too
// large for 32 bits saturates instead of overflowing.
bool ReadUnsigned(char const*& p, uint32_t& value)
{
    char const* q = p;
    while (*q != '\0' && std::isspace(static_cast<unsigned char>(*q)))
        ++q;
    if (*q == '+')
        ++q;
    if (!std::isdigit(static_cast<unsigned char>(*q)))
        return false;
    uint64_t result = 0;
    while (std::isdigit(static_cast<unsigned char>(*q))) {
        if (result < 0xFFFFFFFFULL)
            result = result * 10 + static_cast<uint64_t>(*q - '0');
        ++q;
    }
    value = result > 0xFFFFFFFFULL ? 0xFFFFFFFFU : static_cast<uint32_t>(result);
    p = q;
    return true;
}

bool Expect(char const*& p, char c)
{
    if (*p != c)
        return false;
    ++p;
    return true;
}

// Keeps a field that garbage made huge inside what the calendar arithmetic can take.
int Clamp(int64_t value, int64_t low, int64_t high)
{
    return static_cast<int>(value < low ? low : (value > high ? high : value));
}

} // namespace

void DateTime::SetToNow()
{
    time_t now = std::time(nullptr);
    _ticks = FromSeconds(static_cast<int64_t>(now) + OffsetAt(now));
    _isLocal = true;
}

DateTime DateTime::Now()
{
    DateTime value;
    value.SetToNow();
    return value;
}

void DateTime::SetToUtcNow()
{
    _ticks = FromSeconds(static_cast<int64_t>(std::time(nullptr)));
    _isLocal = false;
}

DateTime DateTime::UtcNow()
{
    DateTime value;
    value.SetToUtcNow();
    return value;
}

void DateTime::CopyPlus(DateTime const& other, int minutes)
{
    *this = other;
    AddMinutes(minutes);
}

uint64_t DateTime::GetLocalTicks() const
{
    if (_isLocal)
        return _ticks;
    return _ticks + static_cast<uint64_t>(static_cast<int64_t>(OffsetAt(ToSeconds(_ticks)))) * TicksPerSecond;
}

void DateTime::GetComponents(int& year, int& month, int& day, int& hour, int& minute, int& second) const
{
    std::tm clock = BrokenDown(_ticks);
    year = clock.tm_year + 1900;
    month = clock.tm_mon + 1;
    day = clock.tm_mday;
    hour = clock.tm_hour;
    minute = clock.tm_min;
    second = clock.tm_sec;
}

int DateTime::GetUtcOffsetMinutes()
{
    return static_cast<int>(OffsetNow() / 60);
}

DateTime& DateTime::AddSeconds(int64_t seconds)
{
    _ticks += static_cast<uint64_t>(seconds) * TicksPerSecond;
    return *this;
}

DateTime& DateTime::AddMinutes(int64_t minutes)
{
    _ticks += static_cast<uint64_t>(minutes) * TimeSpan::TicksPerMinute;
    return *this;
}

DateTime& DateTime::AddHours(int64_t hours)
{
    _ticks += static_cast<uint64_t>(hours) * TimeSpan::TicksPerHour;
    return *this;
}

DateTime& DateTime::Add(TimeSpan const& span)
{
    _ticks += span.GetTicks();
    return *this;
}

DateTime DateTime::operator+(TimeSpan const& span) const
{
    return DateTime(_ticks + span.GetTicks(), _isLocal);
}

DateTime DateTime::operator-(TimeSpan const& span) const
{
    return DateTime(_ticks - span.GetTicks(), _isLocal);
}

void DateTime::Subtract(TimeSpan const& span, DateTime& result) const
{
    result = *this - span;
}

void DateTime::Subtract(DateTime const& other, TimeSpan& result) const
{
    result = TimeSpan(_ticks - other._ticks);
}

TimeSpan DateTime::operator-(DateTime const& other) const
{
    return TimeSpan(_ticks - other._ticks);
}

void DateTime::ToUtc()
{
    if (!_isLocal)
        return;
    // The offset of the instant whose UTC clock reads the stored wall-clock time.
    _ticks -= static_cast<uint64_t>(static_cast<int64_t>(OffsetAt(ToSeconds(_ticks)))) * TicksPerSecond;
    _isLocal = false;
}

void DateTime::ToLocal()
{
    if (_isLocal)
        return;
    _ticks = GetLocalTicks();
    _isLocal = true;
}

void DateTime::FormatXsdDataTime(FixedString& text) const
{
    std::tm clock = BrokenDown(_ticks);
    char buffer[64];
    if (!_isLocal) {
        if (std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &clock) == 0)
            buffer[0] = '\0';
    } else {
        size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &clock);
        // The zone's offset at the moment of writing, not at the value's instant.
        long minutes = OffsetNow() / 60;
        char sign = minutes > 0 ? '+' : '-';
        unsigned magnitude = static_cast<unsigned>(minutes > 0 ? minutes : -minutes);
        std::snprintf(buffer + length, sizeof buffer - length, "%c%02u:%02u", sign, magnitude / 60, magnitude % 60);
    }
    text.Reallocate(32);
    if (buffer[0] != '\0')
        text.Copy(std::string(buffer, strnlen(buffer, 31)));
}

FixedString DateTime::ToString() const
{
    FixedString text;
    FormatXsdDataTime(text);
    return text;
}

void DateTime::SetFromXsdDateTime(IString const& text)
{
    char const* start = text.GetPtr() != nullptr ? text.GetPtr() : "";
    char const* p = start;
    if (*p == '-')
        ++p;

    // The pattern "%u-%u-%uT%u:%u:%lf", read field by field; a field that is missing leaves
    // the rest at 0.
    uint32_t fields[5] = {0, 0, 0, 0, 0};
    double seconds = 0;
    static char const separators[5] = {'-', '-', 'T', ':', ':'};
    int read = 0;
    bool matched = true;
    for (int i = 0; i < 5 && matched; ++i) {
        matched = ReadUnsigned(p, fields[i]);
        if (matched) {
            ++read;
            matched = Expect(p, separators[i]);
        }
    }
    if (matched) {
        char* end = nullptr;
        double value = strtod_l(p, &end, LocaleObjects::C());
        if (end != p) {
            ++read;
            seconds = value;
        }
    }
    if (read < 6)
        XTrace::Error("Scanning xsd:DateTime string failed \"{0,s}\"", FormatArgs(text));

    // The zone: "Z" anywhere means UTC; otherwise the last sign followed by "hh:mm".
    int64_t offsetMinutes = 0;
    if (std::strchr(start, 'Z') == nullptr) {
        char const* plus = std::strrchr(start, '+');
        char const* minus = std::strrchr(start, '-');
        char const* sign = plus > minus ? plus : minus;
        if (sign != nullptr && sign[1] != '\0') {
            char const* q = sign + 1;
            uint32_t hours = 0, minutes = 0;
            if (ReadUnsigned(q, hours) && Expect(q, ':') && ReadUnsigned(q, minutes))
                offsetMinutes = (static_cast<int64_t>(hours) * 60 + minutes) * (*sign == '-' ? -1 : 1);
        }
    }

    // Straight to UTC: going through the local zone would be wrong wherever daylight saving
    // moves the clock by anything but one hour.
    if (std::isnan(seconds))
        seconds = 0;
    std::tm clock{};
    clock.tm_year = Clamp(static_cast<int64_t>(fields[0]) - 1900, -1900, 1000000);
    clock.tm_mon = Clamp(static_cast<int64_t>(fields[1]) - 1, -1, 1000000);
    clock.tm_mday = Clamp(fields[2], 0, 1000000);
    clock.tm_hour = Clamp(fields[3], 0, 1000000);
    clock.tm_min = Clamp(fields[4], 0, 1000000);
    clock.tm_sec = Clamp(static_cast<int64_t>(seconds < -1e9 ? -1e9 : (seconds > 1e9 ? 1e9 : seconds)), -1000000000,
                         1000000000);
    time_t utc = timegm(&clock);
    _ticks = FromSeconds(static_cast<int64_t>(utc) - offsetMinutes * 60);
    _isLocal = false;
}

void DateTime::Display(String& text) const
{
    std::tm clock = BrokenDown(_ticks);
    // Whatever zone the format shows is the local zone now.
    time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) {
        clock.tm_isdst = local.tm_isdst;
        clock.tm_gmtoff = local.tm_gmtoff;
        clock.tm_zone = local.tm_zone;
    }
    // Through a locale object: switching the process locale would change number conversions
    // under every other thread.
    locale_t user = LocaleObjects::User();
    char buffer[256];
    if (strftime_l(buffer, sizeof buffer, nl_langinfo_l(D_T_FMT, user), &clock, user) == 0)
        buffer[0] = '\0';
    text.Copy(buffer);
}

void DateTime::DisplaySeconds(String& text) const
{
    Display(text);
}

} // namespace Qorva
