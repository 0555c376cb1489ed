// Performance-log entries: each value followed from its poll result to its attribute and its
// record field, the exact lines in any locale, local ticks at the sample's own offset, the
// machine clamps and the interface limits.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "Core/Strings/StringCat.h"
#include "Support/CollectorTest.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"
#include "TargetFramework/DataObjects/DevicesTesting.h"
#include "TargetFramework/Entries/PLogEntry.h"
#include "TargetFramework/Entries/PLogInterfaceEntry.h"
#include "TargetFramework/Entries/PLogMachineEntry.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "VmSoap/Ostiv_DiskPerformanceRecordType_ostivdata.h"
#include "VmSoap/Ostiv_ServerPerformanceRecordType_ostivdata.h"

namespace Qorva::Test {
namespace {

// 2020-01-01T00:00:00 and 2020-07-01T12:00:00 UTC.
constexpr uint64_t NewYear2020 = 637134336000000000ULL;
constexpr uint64_t Summer2020 = 637292016000000000ULL;
// 3600 seconds of 10,000,000 ticks each.
constexpr uint64_t TicksPerHour = 36000000000ULL;

// Sets TZ for the test and puts the old value back.
class ScopedTimeZone
{
public:
    // The old value is copied into a string first, because setenv may invalidate the pointer that
    // getenv returned. tzset makes the C library read the new zone.
    explicit ScopedTimeZone(char const* zone)
    {
        if (char const* old = std::getenv("TZ"))
            _old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // An empty saved value stands for a TZ that was not set, so the variable is removed again. The
    // final tzset is needed, or the C library would go on using the test's zone.
    ~ScopedTimeZone()
    {
        if (_old.empty())
            unsetenv("TZ");
        else
            setenv("TZ", _old.c_str(), 1);
        tzset();
    }

private:
    std::string _old;
};

// The process locale (and LC_ALL) switched to German, which writes a decimal comma.
class ScopedGermanLocale
{
public:
    // An empty locale name tells setlocale to read the environment, where LC_ALL outranks the
    // other locale variables. The result is null when the locale is not installed, which callers
    // must check through Ok().
    ScopedGermanLocale()
    {
        setenv("LC_ALL", "de_DE.UTF-8", 1);
        _ok = std::setlocale(LC_ALL, "") != nullptr;
    }
    // Ends in the "C" locale, the one a program starts in, so later tests in this process print a
    // full stop again.
    ~ScopedGermanLocale()
    {
        unsetenv("LC_ALL");
        std::setlocale(LC_ALL, "C");
    }
    bool Ok() const { return _ok; }

private:
    bool _ok = false;
};

// Returns the entry's XML line. Writing it can change the entry: a machine entry has its values
// clamped on the way.
std::string Line(PLogEntryBase& entry)
{
    StringCat text;
    entry.WriteXmlTag(text);
    return Text(text);
}

// The members are initialised in the order of their declaration, and machine and device are made
// from the ones above them, so the order must stay.
class EntryTest : public DeviceTest
{
protected:
    TestTarget& target = AddTestTarget("alpha");
    Machine& machine = target.AddMachine("host1");
    Device& device = target.AddDevice(machine, "sdb");
};

// All nine values differ, so two swapped fields cannot go unnoticed. They are halves, which a
// double holds exactly, so they can be compared for equality.
TEST_F(EntryTest, EachDiskValueReachesItsOwnAttributeAndRecordField)
{
    LinuxDevicePollResult result(NeverNull<Device>(&device), 4, DateTime(NewYear2020, false));
    result._readIOPS = 1.5;
    result._writeIOPS = 2.5;
    result._readBlocksPS = 3.5;
    result._writeBlocksPS = 4.5;
    result._readLatency = 5.5;
    result._writeLatency = 6.5;
    result._avgReadSizeBlocks = 7.5;
    result._avgWriteSizeBlocks = 8.5;
    result._avgQueueDepth = 9.5;
    PLogEntry entry{NeverNull<Device>(&device)};
    // Copies the values and also the sample's time, which the ts attribute is built from.
    result.PopulatePLogEntry(NeverNull<PLogEntry>(&entry));
    // In this zone local time equals UTC, so ts must be the sample's ticks unchanged.
    ScopedTimeZone utc("UTC0");
    std::string const id = std::to_string(device.GetId());
    EXPECT_EQ(Line(entry), "<entry dev=\"" + id +
                               "\" ri=\"1.5\" wi=\"2.5\" rbps=\"3.5\" wbps=\"4.5\" rz=\"7.5\" wz=\"8.5\" rl=\"5.5\" "
                               "wl=\"6.5\" qd=\"9.5\" ts=\"" +
                               std::to_string(NewYear2020) + "\"/>\n");
    Ostiv_DiskPerformanceRecordType_ostivdata record;
    entry.FillRecord(NeverNull<Ostiv_DiskPerformanceRecordType_ostivdata>(&record));
    EXPECT_EQ(record.dev, static_cast<int>(device.GetId()));
    // Listed in the order the values were assigned above, so field i must be 1.5 + i. The
    // latencies come before the sizes here, while the XML line puts the sizes first.
    double const fields[] = {record.ri, record.wi, record.rbps, record.wbps, record.rl,
                             record.wl, record.rz, record.wz,   record.qd};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(fields[i], 1.5 + i) << i;
    std::unique_ptr<Json> json(entry.GetJson().Release());
    std::string const compact = CompactJson(Text(json->ToString()));
    // The JSON writes two decimals where the XML line writes one.
    EXPECT_NE(compact.find("\"readIOPS\":1.50,\"writeIOPS\":2.50,\"readBlocksPS\":3.50,\"writeBlocksPS\":4.50,"
                           "\"avgReadSizeBlocks\":7.50,\"avgWriteSizeBlocks\":8.50,\"readLatency\":5.50,"
                           "\"writeLatency\":6.50,\"avgQueueDepth\":9.50}"),
              std::string::npos)
        << compact;
}

TEST_F(EntryTest, AnUnfilledResultGivesZerosAtItsTime)
{
    ScopedTimeZone utc("UTC0");
    LinuxDevicePollResult result(NeverNull<Device>(&device), 0, DateTime(NewYear2020, false));
    PLogEntry entry{NeverNull<Device>(&device)};
    result.PopulatePLogEntry(NeverNull<PLogEntry>(&entry));
    // The id is set to 0 so that the whole line can be compared with a fixed text.
    entry._deviceId = 0;
    EXPECT_EQ(Line(entry), "<entry dev=\"0\" ri=\"0.0\" wi=\"0.0\" rbps=\"0.0\" wbps=\"0.0\" rz=\"0.0\" wz=\"0.0\" "
                           "rl=\"0.0\" wl=\"0.0\" qd=\"0.0\" ts=\"" +
                               std::to_string(NewYear2020) + "\"/>\n");
}

TEST_F(EntryTest, NumbersHaveOneDecimalAfterAFullStopInAGermanLocale)
{
    ScopedGermanLocale german;
    ASSERT_TRUE(german.Ok()) << "de_DE.UTF-8 is missing (scripts/install-deps installs it)";
    char buffer[16];
    // A probe that printf really writes a decimal comma now. Without it, the checks below would
    // prove nothing about the locale.
    std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
    ASSERT_STREQ(buffer, "1,5") << "the German locale is not in force";
    ScopedTimeZone utc("UTC0");

    struct Case
    {
        // -7.25 is an exact tie and goes to the even digit, giving -7.2. The double nearest to
        // 0.05 lies slightly above it, so it rounds up to 0.1. Negative zero keeps its sign, and a
        // large value is written out without an exponent.
        double value;
        char const* text;
    } const cases[] = {
        {12.34, "12.3"},          {-7.25, "-7.2"}, {0.05, "0.1"},
        {1234567.0, "1234567.0"}, {-0.0, "-0.0"},  {1e9, "1000000000.0"},
    };
    for (Case const& c : cases) {
        PLogEntry entry{NeverNull<Device>(&device)};
        entry._readIOPS = c.value;
        EXPECT_EQ(Attribute(Line(entry), "ri"), c.text) << c.value;
    }
    PLogMachineEntry machineEntry{NeverNull<Machine>(&machine)};
    machineEntry._cpu = 45.67;
    machineEntry._freeMemoryKB = 1024.0;
    machineEntry._maxCpu = 100.0;
    machineEntry._time = DateTime(NewYear2020, false);
    EXPECT_EQ(Line(machineEntry), "<macentry machine=\"0\" freeMem=\"1024.0\" cpu=\"45.7\" max=\"100.0\" ts=\"" +
                                      std::to_string(NewYear2020) + "\" pfs=\"0\" sc=\"0\"/>\n");
}

// The offset is the one in force at the sample's time, not at the time of the run: the same
// Central European zone adds one hour in January and two in July. The records carry the sample's
// UTC ticks whatever the zone.
TEST_F(EntryTest, TsIsLocalTicksAtTheSamplesOwnOffsetAndRecordsAreUtc)
{
    struct Case
    {
        // POSIX zone strings count hours west of Greenwich, so XST-1 is one hour ahead of UTC and
        // EST5EDT is behind it, by four hours in summer.
        char const* zone;
        uint64_t sample;
        uint64_t local;
    } const cases[] = {
        {"UTC0", NewYear2020, NewYear2020},
        {"XST-1", NewYear2020, NewYear2020 + TicksPerHour},
        {"CET-1CEST,M3.5.0,M10.5.0/3", NewYear2020, NewYear2020 + TicksPerHour},
        {"CET-1CEST,M3.5.0,M10.5.0/3", Summer2020, Summer2020 + 2 * TicksPerHour},
        {"EST5EDT,M3.2.0,M11.1.0", Summer2020, Summer2020 - 4 * TicksPerHour},
    };
    for (Case const& c : cases) {
        // Lives for one pass of the loop, so each case starts from the original zone.
        ScopedTimeZone zone(c.zone);
        PLogEntry disk{NeverNull<Device>(&device)};
        disk._time = DateTime(c.sample, false);
        EXPECT_EQ(Attribute(Line(disk), "ts"), std::to_string(c.local)) << c.zone;
        Ostiv_DiskPerformanceRecordType_ostivdata diskRecord;
        disk.FillRecord(NeverNull<Ostiv_DiskPerformanceRecordType_ostivdata>(&diskRecord));
        EXPECT_EQ(diskRecord.ts.GetTicks(), c.sample) << c.zone;
        EXPECT_FALSE(diskRecord.ts.IsLocal());

        PLogMachineEntry host{NeverNull<Machine>(&machine)};
        host._time = DateTime(c.sample, false);
        EXPECT_EQ(Attribute(Line(host), "ts"), std::to_string(c.local)) << c.zone;
        Ostiv_ServerPerformanceRecordType_ostivdata hostRecord;
        host.FillRecord(NeverNull<Ostiv_ServerPerformanceRecordType_ostivdata>(&hostRecord));
        EXPECT_EQ(hostRecord.ts.GetTicks(), c.sample) << c.zone;
    }
}

TEST_F(EntryTest, MachineClampsChangeTheEntrySoLineAndRecordAgree)
{
    // Both orders are tried because the line and the record each clamp the entry before using it.
    // Whichever comes first, the other must see the same numbers.
    for (bool recordFirst : {false, true}) {
        MachinePollResult result{NeverNull<Machine>(&machine)};
        result._cpu = -1.0;
        result._maxCpu = 100.0;
        // One above the limit. Such a count is taken as invalid and becomes 0; it is not cut down
        // to 1000000.
        result._pageFaults = 1000001;
        result._saturatedCores = 2;
        PLogMachineEntry entry{NeverNull<Machine>(&machine)};
        result.PopulatePLogMachineEntry(NeverNull<PLogMachineEntry>(&entry));
        // Set after the populate call, which writes this field and would replace the negative
        // value.
        entry._freeMemoryKB = -5.0;
        Ostiv_ServerPerformanceRecordType_ostivdata record;
        std::string line;
        if (recordFirst)
            entry.FillRecord(NeverNull<Ostiv_ServerPerformanceRecordType_ostivdata>(&record));
        line = Line(entry);
        if (!recordFirst)
            entry.FillRecord(NeverNull<Ostiv_ServerPerformanceRecordType_ostivdata>(&record));
        EXPECT_EQ(Attribute(line, "cpu"), "0.0");
        EXPECT_EQ(Attribute(line, "freeMem"), "0.0");
        EXPECT_EQ(Attribute(line, "pfs"), "0");
        EXPECT_EQ(Attribute(line, "sc"), "2");
        EXPECT_EQ(Attribute(line, "machine"), std::to_string(machine.GetId()));
        EXPECT_EQ(record.cpu, 0.0);
        EXPECT_EQ(record.fm, 0.0);
        EXPECT_EQ(record.pfs, 0u);
        EXPECT_EQ(record.sc, 2u);
        EXPECT_EQ(record.mac, static_cast<int>(machine.GetId()));
    }
    // The limit itself is still accepted, which fixes the boundary between 1000000 and 1000001.
    PLogMachineEntry limit{NeverNull<Machine>(&machine)};
    limit._pageFaults = 1000000;
    EXPECT_EQ(Attribute(Line(limit), "pfs"), "1000000");
}

TEST_F(EntryTest, FreeMemoryAboveTwoToThe53ConvertsToTheNearestDouble)
{
    MachinePollResult result{NeverNull<Machine>(&machine)};
    // 9007199254740993 lies halfway between two doubles, ...992 and ...994, and the conversion
    // picks the one with the even significand, ...992.
    result._freeMemoryKB = (1ULL << 53) + 1;
    PLogMachineEntry entry{NeverNull<Machine>(&machine)};
    result.PopulatePLogMachineEntry(NeverNull<PLogMachineEntry>(&entry));
    EXPECT_EQ(entry._freeMemoryKB, 9007199254740992.0);
}

// A rate above the limit or below zero becomes 0 and is not cut to the limit. Each direction is
// judged alone: at a speed of 1000000000, sending 139508 is kept while receiving 139509 is
// dropped. A speed of 0 does not lift the limit; there 13107200 is the last accepted rate.
TEST_F(EntryTest, SetNetKeepsRatesWithinTheInterfaceLimit)
{
    struct Case
    {
        uint64_t speed;
        double sent, received;
        double wantSent, wantReceived;
    } const cases[] = {
        {1000000000, 139508.0, 139509.0, 139508.0, 0.0},
        {1000000000, -1.0, 20.0, 0.0, 20.0},
        {0, 13107200.0, 13107201.0, 13107200.0, 0.0},
        {100000000, 13950.0, 13951.0, 13950.0, 0.0},
    };
    for (Case const& c : cases) {
        // The speed is given at construction, so each case needs an interface of its own.
        NetworkInterface nic(NeverNull<Machine>(&machine), String("eth0"), String("eth0"), c.speed);
        PLogInterfaceEntry entry{NeverNull<NetworkInterface>(&nic)};
        entry.SetNet(NeverNull<NetworkInterface>(&nic), c.sent, c.received);
        EXPECT_EQ(entry._sentKBsec, c.wantSent) << c.speed << " " << c.sent;
        EXPECT_EQ(entry._receivedKBsec, c.wantReceived) << c.speed << " " << c.received;
        EXPECT_EQ(entry._interfaceId, nic.GetId());
    }
    ScopedTimeZone utc("UTC0");
    NetworkInterface nic(NeverNull<Machine>(&machine), String("eth1"), String("eth1"), 0);
    PLogInterfaceEntry entry{NeverNull<NetworkInterface>(&nic)};
    // Both rates are exact ties at one decimal and go to the even digit: 2.25 is printed as 2.2
    // and 3.75 as 3.8.
    entry.SetNet(NeverNull<NetworkInterface>(&nic), 2.25, 3.75);
    entry._time = DateTime(NewYear2020, false);
    EXPECT_EQ(Line(entry), "<netentry net=\"" + std::to_string(nic.GetId()) + "\" rx=\"3.8\" tx=\"2.2\" ts=\"" +
                               std::to_string(NewYear2020) + "\"/>\n");
}

} // namespace
} // namespace Qorva::Test
