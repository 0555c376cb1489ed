/*
 * Builds durations from two clock readings or from calendar parts, and splits them back into
 * fields or text. Each constructor reduces its input to one unsigned tick count; the accessors
 * derive their results from it by division, and FormatXsd builds its text from those accessors.
 */
#include "Core/Time/TimeSpan.h"

#include <cstdio>
#include <string>

#include "Core/Strings/CLocaleStackLock.h"
#include "Core/Strings/FixedString.h"
#include "Core/Time/DateTime.h"

namespace Qorva {

// Raw ticks are subtracted, so both times must be of the same kind: mixing local and UTC adds the
// zone's offset to the span.
TimeSpan::TimeSpan(DateTime const& from, DateTime const& to) : _ticks(to.GetTicks() - from.GetTicks()) {}

// Both pointers are dereferenced unchecked and must not be null.
TimeSpan::TimeSpan(DateTime const* from, DateTime const* to) : _ticks(to->GetTicks() - from->GetTicks()) {}

TimeSpan::TimeSpan(int days, int hours)
    : _ticks(static_cast<uint64_t>(static_cast<int64_t>(days) * 24 + hours) * TicksPerHour)
{
}

// Summing in 64 bits keeps large day counts from overflowing int. Parts may be negative while the
// total is not: 1 day and -1 hours give 82800 seconds, 23 hours.
TimeSpan::TimeSpan(int days, int hours, int minutes, int seconds)
    : _ticks(static_cast<uint64_t>(static_cast<int64_t>(days) * 86400 + static_cast<int64_t>(hours) * 3600 +
                                   static_cast<int64_t>(minutes) * 60 + seconds) *
             TicksPerSecond)
{
}

double TimeSpan::TotalSeconds() const
{
    return static_cast<double>(_ticks) / static_cast<double>(TicksPerSecond);
}

double TimeSpan::TotalHours() const
{
    return static_cast<double>(_ticks) / static_cast<double>(TicksPerHour);
}

int TimeSpan::Days() const
{
    return static_cast<int>(_ticks / TicksPerDay);
}

int TimeSpan::Hours() const
{
    // The remainder drops whole days: 25 hours give 1 here and 1 from Days().
    return static_cast<int>((_ticks / TicksPerHour) % 24);
}

int TimeSpan::Minutes() const
{
    return static_cast<int>((_ticks / TicksPerMinute) % 60);
}

int TimeSpan::Seconds() const
{
    return static_cast<int>((_ticks / TicksPerSecond) % 60);
}

void TimeSpan::FormatXsd(FixedString& text) const
{
    char buffer[64];
    uint64_t fraction = _ticks % TicksPerSecond;
    if (fraction == 0) {
        std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", static_cast<unsigned>(Hours()),
                      static_cast<unsigned>(Minutes()), static_cast<unsigned>(Seconds()));
    } else {
        // A decimal point whatever the user's locale.
        CLocaleStackLock cLocale;
        // For 15000000 ticks the fraction is 5000000, giving 1 + 0.5 = 1.5 seconds.
        double seconds = Seconds() + static_cast<double>(fraction) / static_cast<double>(TicksPerSecond);
        std::snprintf(buffer, sizeof buffer, "%02u:%02u:%010.7g", static_cast<unsigned>(Hours()),
                      static_cast<unsigned>(Minutes()), seconds);
    }
    text.Reallocate(32);
    text.Copy(std::string(buffer));
}

} // namespace Qorva
