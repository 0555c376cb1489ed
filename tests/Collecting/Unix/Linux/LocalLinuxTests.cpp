// The local host target on this machine: its name, its distribution and its saved record.
#include <gtest/gtest.h>

#include <unistd.h>

#include "Collecting/Unix/Linux/LocalLinux.h"
#include "Core/Framework/Exception.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Targets/Unix/UnixHostTesting.h"
#include "VmSoap/Ostiv_IgnoreDevice_ostivconfig.h"
#include "VmSoap/Ostiv_MachineRelabel_ostivconfig.h"
#include "VmSoap/Ostiv_Target_ostivconfig.h"

namespace Qorva::Test {
namespace {

// The buffer is zeroed and the call is given one byte less than its size, so the text stays
// terminated even when a long name is cut. If the call fails, the result is an empty string.
std::string HostName()
{
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// Without a newline, find returns npos and substr keeps the whole text, so a one-line file reads
// the same with or without its line end.
std::string FirstLine(std::string const& path)
{
    std::string const text = ReadWholeFile(path);
    return text.substr(0, text.find('\n'));
}

class LocalLinuxTest : public UnixHostTest
{
protected:
    // The collector takes ownership of the target, so the returned reference is good only while
    // the collector keeps it.
    LocalLinux& AddLocal()
    {
        auto* target = new LocalLinux(NeverNull<TargetManager>(collector.get()));
        collector->AddTarget(NeverNullTransfer<Target>(target));
        return *target;
    }
};

TEST_F(LocalLinuxTest, ThisMachineIsDiscoveredUnderItsHostName)
{
    script.disks = {{"sda", 100, 0, 100}, {"sdb", 200, 0, 200}, {"sdc", 300, 0, 300}};
    LocalLinux& target = AddLocal();
    // The display name stays empty until discovery has completed, so this check has to come before
    // BeginAuthenticate.
    EXPECT_EQ(Text(target.GetDisplayName()), "");
    target.BeginAuthenticate(CanBeNull<Credentials>());
    ASSERT_TRUE(collector->PumpUntilCount("OnAutheticationComplete", 1));
    EXPECT_EQ(Text(target.GetDisplayName()), HostName());
    Machine& machine = *target.GetMachine(0);
    EXPECT_EQ(Text(machine._MachineName), HostName());
    // Ties the test to a machine with /etc/debian_version: a first line of 12.5 there would
    // require "Debian 12.5".
    EXPECT_EQ(Text(machine._OperatingSystem), "Debian " + FirstLine("/etc/debian_version"));
    EXPECT_EQ(Text(machine._Protocol), "linuxlocalsysstats");
}

TEST_F(LocalLinuxTest, APollFileUnreadableOnceIsReadAgainAtTheNextPoll)
{
    script.disks = {{"sda", 100, 0, 100}};
    LocalLinux& target = AddLocal();
    target.BeginAuthenticate(CanBeNull<Credentials>());
    ASSERT_TRUE(collector->PumpUntilCount("OnAutheticationComplete", 1));
    // The hook captures this flag by reference, so it must outlive both polls. The first fetch
    // reports the error and clears it, and the second runs without one.
    bool failOnce = true;
    script.onFetch = [&failOnce](UnixTarget& self) {
        if (failOnce)
            self.SendError(UnixTarget::ErrorCommandAfterDiscovery, String("Failed to read file x: /sys/block/sda/stat."));
        failOnce = false;
    };
    DateTime time(637134336000000000ULL, false);
    for (int poll = 0; poll < 2; ++poll) {
        target.Fetch(poll, time);
        time.AddSeconds(120);
    }
    // The failed poll must deliver its result too, and the target must still be ready afterwards.
    ASSERT_TRUE(collector->PumpUntilCount("OnDevicePollResultReceived", 2));
    EXPECT_EQ(script.CallCount("Fetch"), 2);
    EXPECT_EQ(target.GetStatus(), UnixTarget::StatusReady);
}

TEST_F(LocalLinuxTest, TheSavedRecordHoldsTheRelabelAndTheRemovedDisksOnly)
{
    script.disks = {{"sda", 100, 0, 100}, {"sdb", 200, 0, 200}, {"sdc", 300, 0, 300}};
    LocalLinux& target = AddLocal();
    Ostiv_Target_ostivconfig early;
    EXPECT_THROW(target.FillConfiguration(NeverNull<Ostiv_Target_ostivconfig>(&early)), IndexOutOfRangeException);
    target.BeginAuthenticate(CanBeNull<Credentials>());
    ASSERT_TRUE(collector->PumpUntilCount("OnAutheticationComplete", 1));

    Ostiv_Target_ostivconfig plain;
    target.FillConfiguration(NeverNull<Ostiv_Target_ostivconfig>(&plain));
    EXPECT_EQ(Text(plain.Type), "local");
    // Both lists are empty before any change, so the entries checked further down come from the
    // rename and the two removals.
    EXPECT_EQ(plain.MachineRelabel.Count(), 0);
    EXPECT_EQ(plain.IgnoreDevice.Count(), 0);

    target.ChangeHostName(String("db-primary"));
    // Index 2 goes before index 0, so the first removal cannot shift the second. It also makes
    // removal order (sdc, sda) differ from discovery order, and the record must follow the former.
    target.RemoveDevice(NeverNull<Device>(target.GetDevice(2).ptr()));
    target.RemoveDevice(NeverNull<Device>(target.GetDevice(0).ptr()));
    Ostiv_Target_ostivconfig record;
    target.FillConfiguration(NeverNull<Ostiv_Target_ostivconfig>(&record));
    EXPECT_EQ(Text(record.Type), "local");
    ASSERT_EQ(record.MachineRelabel.Count(), 1);
    // The record keeps the machine's own host name as the key even after the rename; only the
    // label carries the new name.
    EXPECT_EQ(Text(record.MachineRelabel[0]->Machine), HostName());
    EXPECT_EQ(Text(record.MachineRelabel[0]->Label), "db-primary");
    ASSERT_EQ(record.IgnoreDevice.Count(), 2);
    EXPECT_EQ(Text(record.IgnoreDevice[0]->Device), "sdc");
    EXPECT_EQ(Text(record.IgnoreDevice[1]->Device), "sda");
    EXPECT_EQ(Text(record.IgnoreDevice[1]->Machine), HostName());
    EXPECT_TRUE(record.Address.IsNull() || record.Address.GetLength() == 0);
    EXPECT_TRUE(record.CommandLine.IsNull() || record.CommandLine.GetLength() == 0);
}

} // namespace
} // namespace Qorva::Test
