/*
 * Checks DateTime and TimeSpan: reading and writing xsd text, arithmetic, conversion between UTC
 * and local values, and display in the user's locale. Expected UTC values come from UtcTicks,
 * which relies on timegm rather than the classes under test, while Read and Xsd wrap the parser
 * and the formatter. Many cases are repeated under several time zones set by ScopedZone, because
 * the process's zone is shared state that must not leak into UTC results. Tests that expect log
 * lines install a ScopedStaticState first and search its captured trace.
 */
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <langinfo.h>
#include <string>

#include <gtest/gtest.h>

#include "Core/Strings/String.h"
#include "Core/Strings/StaticString.h"
#include "Core/Time/DateTime.h"
#include "Core/Time/TimeSpan.h"
#include "Support/CapturingTrace.h"
#include "Support/ScopedZone.h"

using namespace Qorva;
using Qorva::Test::ScopedStaticState;
using Qorva::Test::ScopedZone;

namespace {

// One tick is 100 ns, so a second holds 10,000,000 of them.
constexpr uint64_t Second = 10000000ULL;

// Ticks of a UTC clock reading, computed independently of the code under test.
uint64_t UtcTicks(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    // struct tm counts years from 1900 and months from 0, so March 2021 is stored as 121 and 2.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm ignores the process's zone, which keeps the expected values the same under each
    // ScopedZone. Adding the epoch constant moves the count from 1970 to DateTime's own starting
    // point; for 1969-12-31T23:59:59 timegm gives -1, and the unsigned sum still lands one second
    // below that constant.
    return static_cast<uint64_t>(timegm(&t)) * Second + DateTime::UnixEpochTicks;
}

DateTime Read(const char* text)
{
    DateTime value;
    value.SetFromXsdDateTime(StaticString(text));
    return value;
}

std::string Xsd(DateTime const& value)
{
    FixedString text;
    value.FormatXsdDataTime(text);
    // A null pointer from the text buffer becomes an empty string, since building a std::string
    // from null is undefined.
    return text.GetPtr() ? text.GetPtr() : "";
}

} // namespace

TEST(DateTimeTest, XsdTextIsReadAsUtcInEveryZone)
{
    struct Case
    {
        const char* text;
        // The offset is subtracted to reach UTC and the fraction is dropped: 05:06:07.89+01:30
        // becomes 03:36:07, and 05:06:07-05:00 becomes 10:06:07. Text without a zone is taken as
        // UTC, and a minus before the year changes nothing.
        uint64_t utc;
    } cases[] = {
        {"2021-03-04T05:06:07Z", UtcTicks(2021, 3, 4, 5, 6, 7)},
        {"2021-03-04T05:06:07.89+01:30", UtcTicks(2021, 3, 4, 3, 36, 7)},
        {"2021-03-04T05:06:07-05:00", UtcTicks(2021, 3, 4, 10, 6, 7)},
        {"2021-03-04T05:06:07", UtcTicks(2021, 3, 4, 5, 6, 7)},
        {"-2021-03-04T05:06:07Z", UtcTicks(2021, 3, 4, 5, 6, 7)},
        {"2024-02-29T23:59:59Z", UtcTicks(2024, 2, 29, 23, 59, 59)},
        {"1969-12-31T23:59:59Z", UtcTicks(1969, 12, 31, 23, 59, 59)},
        // Inside the local daylight-saving changes of the zones below.
        {"2024-10-06T02:15:00Z", UtcTicks(2024, 10, 6, 2, 15, 0)},
        {"2024-03-10T02:30:00Z", UtcTicks(2024, 3, 10, 2, 30, 0)},
        {"2024-07-01T12:00:00+10:30", UtcTicks(2024, 7, 1, 1, 30, 0)},
    };
    // Lord Howe Island moves its clock by 30 minutes; Kolkata has a half-hour offset.
    for (const char* zone : {"UTC", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata", "Europe/Berlin"}) {
        ScopedZone scoped(zone);
        for (Case const& c : cases) {
            DateTime value = Read(c.text);
            EXPECT_EQ(value.GetTicks(), c.utc) << zone << " " << c.text;
            EXPECT_FALSE(value.IsLocal());
        }
    }
}

TEST(DateTimeTest, UtcValuesSurviveAWriteAndARead)
{
    for (const char* zone : {"UTC", "Australia/Lord_Howe", "America/St_Johns"}) {
        ScopedZone scoped(zone);
        // The values are picked for their edges: a leap day, the first second beyond a signed
        // 32-bit time_t (2038-01-19T03:14:08), and 01:45 on 7 April 2024, a reading that Lord
        // Howe's clock shows twice, so a detour through local time could come back wrong.
        for (uint64_t ticks : {UtcTicks(2024, 1, 5, 10, 20, 30), UtcTicks(2000, 2, 29, 0, 0, 0),
                               UtcTicks(2038, 1, 19, 3, 14, 8), UtcTicks(2024, 4, 7, 1, 45, 0)}) {
            DateTime original(ticks + 1234567, false); // the fraction is dropped on writing
            DateTime back = Read(Xsd(original).c_str());
            EXPECT_EQ(back.GetTicks(), ticks) << zone << " " << Xsd(original);
        }
    }
}

TEST(DateTimeTest, MalformedTextLogsAndKeepsWhatWasRead)
{
    ScopedStaticState state;
    struct Case
    {
        const char* text;
        uint64_t utc;
        // Text that ends before the seconds is logged, yet the parts already read are kept. A zone
        // sign followed by nothing usable counts as offset zero and is not logged.
        bool logged;
    } cases[] = {
        {"2021-03-04", UtcTicks(2021, 3, 4, 0, 0, 0), true},
        {"2021-03-04T05:06", UtcTicks(2021, 3, 4, 5, 6, 0), true},
        // Year, month and day 0: a value before the calendar's start, whatever it wraps to.
        {"garbage", 0, true},
        {"", 0, true},
        {"2021-03-04T05:06:07+", UtcTicks(2021, 3, 4, 5, 6, 7), false},
        {"2021-03-04T05:06:07+xx", UtcTicks(2021, 3, 4, 5, 6, 7), false},
    };
    for (Case const& c : cases) {
        // Without clearing, a line logged for an earlier case could satisfy the search below.
        state.Trace().Clear();
        DateTime value = Read(c.text);
        // A utc of 0 marks the cases whose value is not checked, only their log line.
        if (c.utc != 0) {
            EXPECT_EQ(value.GetTicks(), c.utc) << c.text;
        }
        EXPECT_EQ(state.Trace().Contains("[ERROR] Scanning xsd:DateTime string failed \"" + std::string(c.text) + "\""),
                  c.logged)
            << c.text;
    }
    // Nothing a hostile peer writes may crash the reader.
    for (const char* text : {"99999999999999999999-99999999999-9999999999T9999999999:99999999:1e308Z",
                             "2021-03-04T05:06:nan", "2021-03-04T05:06:-inf+99999999999:99999999999",
                             "0-0-0T0:0:0Z"}) {
        // The results are discarded on purpose: reading, taking the ticks and formatting again
        // without a crash is the whole check.
        DateTime value = Read(text);
        (void)value.GetTicks();
        (void)Xsd(value);
    }
}

TEST(DateTimeTest, LocalTextCarriesTheZoneOffsetOfNow)
{
    DateTime local(UtcTicks(2024, 1, 5, 10, 20, 30), true);
    struct Case
    {
        // These zones keep one offset all year, so the suffix does not depend on the day the test
        // runs. POSIX zone signs count westwards, which is why Etc/GMT-2 gives +02:00 and
        // <-0530>5:30 gives -05:30.
        const char* zone;
        const char* suffix;
    } cases[] = {{"UTC", "-00:00"}, {"Etc/GMT-2", "+02:00"}, {"<-0530>5:30", "-05:30"}, {"Asia/Kolkata", "+05:30"}};
    for (Case const& c : cases) {
        ScopedZone scoped(c.zone);
        EXPECT_EQ(Xsd(local), std::string("2024-01-05T10:20:30") + c.suffix) << c.zone;
    }
    EXPECT_EQ(Xsd(DateTime(UtcTicks(2024, 1, 5, 10, 20, 30), false)), "2024-01-05T10:20:30Z");
    EXPECT_EQ(std::string(DateTime(UtcTicks(2024, 1, 5, 10, 20, 30), false).ToString().GetPtr()),
              "2024-01-05T10:20:30Z");
}

TEST(DateTimeTest, ComponentsAndArithmetic)
{
    DateTime t(UtcTicks(2024, 1, 5, 10, 20, 30), false);
    int y, mo, d, h, mi, s;
    t.GetComponents(y, mo, d, h, mi, s);
    EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s}), (std::vector<int>{2024, 1, 5, 10, 20, 30}));

    DateTime u = t;
    // 10:20:30 plus 30 seconds is 10:21:00, less 20 minutes is 10:01:00, and 14 hours more is
    // 00:01:00 on the next day. The calls chain and change u itself, leaving t as the reference
    // for the 13:40:30 difference below.
    u.AddSeconds(30).AddMinutes(-20).AddHours(14);
    EXPECT_EQ(Xsd(u), "2024-01-06T00:01:00Z");
    EXPECT_EQ((u - t).GetTicks(), (13 * 3600 + 40 * 60 + 30) * Second);
    EXPECT_EQ(t + TimeSpan(1, 0), DateTime(UtcTicks(2024, 1, 6, 10, 20, 30), false));
    DateTime earlier;
    t.Subtract(TimeSpan(0, 0, 0, 31), earlier);
    EXPECT_EQ(Xsd(earlier), "2024-01-05T10:19:59Z");
    EXPECT_FALSE(earlier.IsLocal());
    DateTime shifted;
    // The second argument counts minutes, and the result takes its local kind from the source
    // value.
    shifted.CopyPlus(DateTime(t.GetTicks(), true), 90);
    EXPECT_TRUE(shifted.IsLocal());
    EXPECT_EQ(shifted.GetTicks(), t.GetTicks() + 90 * 60 * Second);

    // Kinds are never reconciled: equal ticks compare equal.
    EXPECT_EQ(DateTime(5, true), DateTime(5, false));
    EXPECT_LT(DateTime(4, false), DateTime(5, true));
    // Earlier minus later wraps around.
    TimeSpan wrapped(t, earlier);
    // The difference is -31 seconds, or -310,000,000 ticks. As an unsigned 64-bit number that is
    // just under 2^64, about 1.84e12 seconds, hence the bound.
    EXPECT_GT(wrapped.TotalSeconds(), 1.8e12);
}

TEST(DateTimeTest, KindConversionsUseTheOffsetAtTheInstant)
{
    ScopedZone zone("America/New_York");
    DateTime winter(UtcTicks(2024, 1, 15, 12, 0, 0), false);
    DateTime summer(UtcTicks(2024, 7, 15, 12, 0, 0), false);
    // New York is five hours behind UTC in January and four in July, so noon UTC reads 07:00 and
    // 08:00. Applying today's offset to both would fail one of the two checks.
    EXPECT_EQ(winter.GetLocalTicks(), UtcTicks(2024, 1, 15, 7, 0, 0));
    EXPECT_EQ(summer.GetLocalTicks(), UtcTicks(2024, 7, 15, 8, 0, 0));
    DateTime local = summer;
    local.ToLocal();
    EXPECT_TRUE(local.IsLocal());
    EXPECT_EQ(local.GetTicks(), UtcTicks(2024, 7, 15, 8, 0, 0));
    local.ToLocal(); // already local: unchanged
    EXPECT_EQ(local.GetTicks(), UtcTicks(2024, 7, 15, 8, 0, 0));
    local.ToUtc();
    EXPECT_FALSE(local.IsLocal());
    EXPECT_EQ(local.GetTicks(), summer.GetTicks());

    DateTime now = DateTime::Now();
    DateTime utcNow = DateTime::UtcNow();
    EXPECT_TRUE(now.IsLocal());
    EXPECT_FALSE(utcNow.IsLocal());
    // The unsigned difference is cast to signed before the division, so that a zone west of
    // Greenwich gives a negative number of seconds. The two clocks are read one after the other,
    // hence the tolerance of two seconds below.
    int64_t difference = static_cast<int64_t>(now.GetTicks() - utcNow.GetTicks()) / static_cast<int64_t>(Second);
    EXPECT_NEAR(static_cast<double>(difference), DateTime::GetUtcOffsetMinutes() * 60.0, 2.0);
}

TEST(DateTimeTest, DisplayUsesTheUserLocaleWithoutSwitchingTheProcess)
{
    ScopedZone zone("UTC");
    const char* before = std::setlocale(LC_ALL, nullptr);
    // The name is copied because the string setlocale returns may be overwritten by later calls;
    // at the end of each round the copy shows whether Display switched the process's locale.
    std::string processLocale = before ? before : "";
    const char* oldLang = std::getenv("LC_ALL");
    std::string savedLang = oldLang ? oldLang : "";
    DateTime t(UtcTicks(2024, 3, 7, 14, 5, 9), false);

    struct Case
    {
        const char* locale;
    } cases[] = {{"de_DE.utf8"}, {"C"}};
    for (Case const& c : cases) {
        setenv("LC_ALL", c.locale, 1);
        locale_t expectedLocale = newlocale(LC_ALL_MASK, c.locale, static_cast<locale_t>(0));
        ASSERT_NE(expectedLocale, static_cast<locale_t>(0)) << c.locale << " is not installed";
        std::tm tm{};
        tm.tm_year = 124;
        tm.tm_mon = 2;
        tm.tm_mday = 7;
        tm.tm_hour = 14;
        tm.tm_min = 5;
        tm.tm_sec = 9;
        timegm(&tm); // fills the weekday
        // Set after timegm, which may write the zone fields itself; the name shows up wherever the
        // locale's format prints the zone.
        tm.tm_zone = "UTC";
        char expected[256];
        strftime_l(expected, sizeof expected, nl_langinfo_l(D_T_FMT, expectedLocale), &tm, expectedLocale);
        freelocale(expectedLocale);

        String shown;
        t.Display(shown);
        EXPECT_EQ(std::string(shown.GetPtr()), expected) << c.locale;
        String again;
        t.DisplaySeconds(again);
        EXPECT_EQ(std::string(again.GetPtr()), expected);
        const char* after = std::setlocale(LC_ALL, nullptr);
        EXPECT_EQ(std::string(after ? after : ""), processLocale);
    }
    // The pointer is only tested for null here, to tell an unset variable from an empty one; the
    // value put back is the copy made before the first setenv.
    if (oldLang)
        setenv("LC_ALL", savedLang.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

TEST(TimeSpanTest, PartsAndTotals)
{
    struct Case
    {
        TimeSpan span;
        uint64_t ticks;
        int days, hours, minutes, seconds;
        // The parts are normalised and the text leaves out whole days: 125 seconds become 2
        // minutes 5 seconds, and 2 days 5 hours are written as 05:00:00. The first row is 86400 +
        // 7200 + 180 + 4 = 93784 seconds, or 937,840,000,000 ticks.
        const char* xsd;
    } cases[] = {
        {TimeSpan(1, 2, 3, 4), 937840000000ULL, 1, 2, 3, 4, "02:03:04"},
        {TimeSpan(0, 0, 0, 125), 125 * Second, 0, 0, 2, 5, "00:02:05"},
        {TimeSpan(0, 0, 61, 0), 3660 * Second, 0, 1, 1, 0, "01:01:00"},
        {TimeSpan(2, 5), 53 * 3600 * Second, 2, 5, 0, 0, "05:00:00"},
        {TimeSpan(15 * Second + 5000000), 15 * Second + 5000000, 0, 0, 0, 15, "00:00:00000015.5"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.span.GetTicks(), c.ticks);
        EXPECT_EQ(c.span.Days(), c.days);
        EXPECT_EQ(c.span.Hours(), c.hours);
        EXPECT_EQ(c.span.Minutes(), c.minutes);
        EXPECT_EQ(c.span.Seconds(), c.seconds);
        FixedString text;
        c.span.FormatXsd(text);
        EXPECT_EQ(std::string(text.GetPtr()), c.xsd);
    }
    // Unlike the parts, a total takes in the whole span: 36 hours stay 36 here, although Days and
    // Hours would split them into 1 and 12.
    EXPECT_DOUBLE_EQ(TimeSpan(0, 36).TotalHours(), 36.0);
    EXPECT_DOUBLE_EQ(TimeSpan(0, 0, 1, 30).TotalSeconds(), 90.0);
}
