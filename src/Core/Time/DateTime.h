// DateTime: a point in time in ticks of 100 ns since 0001-01-01T00:00:00, UTC or local wall clock.
#pragma once

#include <cstdint>

#include "Core/Strings/FixedString.h"
#include "Core/Time/TimeSpan.h"

namespace Qorva {

class IString;
class String;

// A UTC value holds the UTC clock reading; a local value holds the local wall-clock reading
// (UTC plus the zone's offset). Arithmetic keeps the kind of the left side and comparisons
// look at the ticks only: kinds are never reconciled. Whole seconds throughout.
class DateTime
{
public:
    // 1970-01-01T00:00:00.
    static constexpr uint64_t UnixEpochTicks = 621355968000000000ULL;

    // Tick 0, local: "no time" for the XML writers.
    DateTime() : _ticks(0), _isLocal(true) {}
    DateTime(uint64_t ticks, bool isLocal) : _ticks(ticks), _isLocal(isLocal) {}
    DateTime(DateTime const& other) = default;
    DateTime& operator=(DateTime const& other) = default;

    void Copy(DateTime const& other) { *this = other; }
    void Set(uint64_t ticks, bool isLocal)
    {
        _ticks = ticks;
        _isLocal = isLocal;
    }
    // Local wall-clock now.
    void SetToNow();
    static DateTime Now();
    void SetToUtcNow();
    static DateTime UtcNow();
    // The other value plus the minutes, with the other's kind.
    void CopyPlus(DateTime const& other, int minutes);

    uint64_t GetTicks() const { return _ticks; }
    bool IsLocal() const { return _isLocal; }
    // The local wall-clock ticks: a UTC value plus the zone's offset at that instant.
    uint64_t GetLocalTicks() const;
    // The clock reading the value holds (month 1 to 12, day 1 to 31).
    void GetComponents(int& year, int& month, int& day, int& hour, int& minute, int& second) const;
    // The local zone's offset from UTC now.
    static int GetUtcOffsetMinutes();

    DateTime& AddSeconds(int64_t seconds);
    DateTime& AddMinutes(int64_t minutes);
    DateTime& AddHours(int64_t hours);
    DateTime& Add(TimeSpan const& span);
    DateTime operator+(TimeSpan const& span) const;
    DateTime operator-(TimeSpan const& span) const;
    void Subtract(TimeSpan const& span, DateTime& result) const;
    void Subtract(DateTime const& other, TimeSpan& result) const;
    TimeSpan operator-(DateTime const& other) const;

    bool operator==(DateTime const& other) const { return _ticks == other._ticks; }
    bool operator!=(DateTime const& other) const { return _ticks != other._ticks; }
    bool operator<(DateTime const& other) const { return _ticks < other._ticks; }
    bool operator>(DateTime const& other) const { return _ticks > other._ticks; }
    bool operator<=(DateTime const& other) const { return _ticks <= other._ticks; }
    bool operator>=(DateTime const& other) const { return _ticks >= other._ticks; }

    // A local value becomes UTC, a UTC value local; the other kind is left alone.
    void ToUtc();
    void ToLocal();

    // xsd:dateTime: "%Y-%m-%dT%H:%M:%SZ" for UTC; a local value ends in the zone's offset now,
    // "+hh:mm", or "-hh:mm" (also "-00:00" at UTC).
    void FormatXsdDataTime(FixedString& text) const;
    FixedString ToString() const;
    // Reads "[-]YYYY-MM-DDTHH:MM:SS[.fff][Z|+hh:mm|-hh:mm]" into a UTC value; a text without a
    // zone counts as UTC. A text with fewer than six fields logs an Error and keeps what it read.
    void SetFromXsdDateTime(IString const& text);
    // The clock reading in the user's locale's date-and-time format.
    void Display(String& text) const;
    void DisplaySeconds(String& text) const;

private:
    uint64_t _ticks;
    bool _isLocal;
};

} // namespace Qorva
