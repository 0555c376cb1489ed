// TimeSpan: a duration in ticks of 100 nanoseconds.
#pragma once

#include <cstdint>

namespace Qorva {

class DateTime;
class FixedString;

// Unsigned: an earlier time minus a later one wraps around to a huge span, so callers subtract
// the earlier time from the later one.
class TimeSpan
{
public:
    static constexpr uint64_t TicksPerSecond = 10000000ULL;
    static constexpr uint64_t TicksPerMinute = 60 * TicksPerSecond;
    static constexpr uint64_t TicksPerHour = 60 * TicksPerMinute;
    static constexpr uint64_t TicksPerDay = 24 * TicksPerHour;

    TimeSpan() : _ticks(0) {}
    explicit TimeSpan(uint64_t ticks) : _ticks(ticks) {}
    // `to` minus `from`.
    TimeSpan(DateTime const& from, DateTime const& to);
    TimeSpan(DateTime const* from, DateTime const* to);
    // (days * 24 + hours) hours.
    TimeSpan(int days, int hours);
    // The sum of the four parts; seconds above 59 simply add up.
    TimeSpan(int days, int hours, int minutes, int seconds);

    uint64_t GetTicks() const { return _ticks; }
    double TotalSeconds() const;
    double TotalHours() const;
    // Whole days.
    int Days() const;
    // The hour of the day 0 to 23, the minute and the second 0 to 59 of the span.
    int Hours() const;
    int Minutes() const;
    int Seconds() const;

    // "HH:MM:SS"; a span with a fraction of a second writes the seconds with "%010.7g".
    void FormatXsd(FixedString& text) const;

    bool operator==(TimeSpan const& other) const { return _ticks == other._ticks; }
    bool operator!=(TimeSpan const& other) const { return _ticks != other._ticks; }
    bool operator<(TimeSpan const& other) const { return _ticks < other._ticks; }
    bool operator>(TimeSpan const& other) const { return _ticks > other._ticks; }
    bool operator<=(TimeSpan const& other) const { return _ticks <= other._ticks; }
    bool operator>=(TimeSpan const& other) const { return _ticks >= other._ticks; }

private:
    uint64_t _ticks;
};

} // namespace Qorva
