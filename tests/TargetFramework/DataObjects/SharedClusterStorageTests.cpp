// Shared cluster storage: one LUN reported by several machines becomes one shared disk; a serial
// that turns up twice on one machine, or on a "C:" device, ends sharing for good.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "TargetFramework/DataObjects/DevicesTesting.h"
#include "TargetFramework/DataObjects/DiskSerialNumber.h"
#include "TargetFramework/DataObjects/SharedClusterStorage.h"

namespace Qorva::Test {
namespace {

// Gives the tests the state's serial number table, so they can look at the storage behind a serial
// as well as at the devices that share it.
class SharedClusterStorageTest : public DeviceTest
{
protected:
    DiskSerialNumberTable& Table() { return state.State()->_diskSerialNumbers; }
    // An empty key gives null. A key that no disk has reported yet must still give a storage,
    // because ADeviceSavesItsOwnCapacityBeforeAPartnerOverwritesIt dereferences the result before
    // any device registers.
    SharedClusterStorage* StorageOf(char const* key)
    {
        return Table().Lookup(LinuxDiskSerialNumber(String(key))).ptr();
    }
};

// The numbers passed to Disk are total, free and used blocks. Device a starts at 1000/400/600 and
// ends at b's 2000/500/1500, so both machines show the same disk.
TEST_F(SharedClusterStorageTest, TwoMachinesReportingOneSerialShareOneDisk)
{
    TestTarget& first = AddTestTarget("alpha");
    TestTarget& second = AddTestTarget("beta");
    Device& a = Disk(first, first.AddMachine("m1"), "sdb", 1000, 400, 600, "ABCDEFGHIJ");
    Device& b = Disk(second, second.AddMachine("m2"), "sdc", 2000, 500, 1500, "ABCDEFGHIJ");

    SharedClusterStorage* storage = StorageOf("ABCDEFGHIJ");
    ASSERT_NE(storage, nullptr);
    // One line per device. A single device is not yet shared, so the line for a can come no
    // earlier than b's arrival.
    EXPECT_EQ(LogCount("as shared cluster storage."), 2);
    EXPECT_EQ(LogCount("Marking device 'sdb' target 'alpha' as shared cluster storage."), 1);
    for (Device* device : {&a, &b}) {
        EXPECT_TRUE(device->IsShared());
        EXPECT_TRUE(device->IsClusterDevice());
        EXPECT_EQ(device->GetClusterId(), storage->GetClusterId());
        EXPECT_EQ(device->_blocks, 2000u);
        EXPECT_EQ(device->_blocksFree, 500u);
        EXPECT_EQ(device->_blocksUsed, 1500u);
        // A shared disk is shown under its serial, since its device names differ from machine to
        // machine.
        EXPECT_EQ(Attribute(DeviceXml(*device, "shared-" + Text(device->_Name)), "name"), "ABCDEFGHIJ");
    }
    // The values a reported itself are kept aside when the shared ones replace them; they are
    // needed again when sharing ends.
    EXPECT_TRUE(a.HasSavedValues());
    EXPECT_EQ(a.GetSavedBlocks(), 1000u);
}

// The duplicate on m1 ends sharing before the disk on m2 arrives. The verdict belongs to the
// serial, not to the machine, so c stays unshared although its own machine reports the serial
// once.
TEST_F(SharedClusterStorageTest, ASerialTwiceOnOneMachineIsNeverShared)
{
    TestTarget& first = AddTestTarget("alpha");
    TestTarget& second = AddTestTarget("beta");
    Machine& m1 = first.AddMachine("m1");
    Device& a = Disk(first, m1, "sdb", 1000, 0, 1000, "DUPLICATE-1");
    Device& b = Disk(first, m1, "sdc", 1000, 0, 1000, "DUPLICATE-1");
    Device& c = Disk(second, second.AddMachine("m2"), "sdd", 3000, 0, 3000, "DUPLICATE-1");

    EXPECT_EQ(LogCount("Serial number 'DUPLICATE-1' for device 'sdc' will not be considered unique as same serial "
                       "number is showing up for multiple devices on this machine."),
              1);
    EXPECT_EQ(LogCount("Marking device"), 0);
    for (Device* device : {&a, &b}) {
        EXPECT_FALSE(device->IsShared());
        // A serial that is not unique is left out of the element altogether.
        EXPECT_EQ(Attribute(DeviceXml(*device, "duplicate-" + Text(device->_Name)), "serialNumber"), "<absent>");
        // The record may come back with a null or an empty string; either one means that no serial
        // was stored.
        EXPECT_EQ(DiskRecordReadBack(*device, "duplicate")->serialNumber.IsNull() ||
                      DiskRecordReadBack(*device, "duplicate")->serialNumber.GetLength() == 0,
                  true);
    }
    EXPECT_FALSE(c.IsShared());
    EXPECT_EQ(a._blocks, 1000u);
    EXPECT_EQ(c._blocks, 3000u);
}

// One device is enough here: no second report of the serial is needed for its storage to be marked
// as not unique.
TEST_F(SharedClusterStorageTest, ACDriveEndsSharingAtOnce)
{
    TestTarget& target = AddTestTarget("win");
    Disk(target, target.AddMachine("w1"), "C:", 1000, 0, 1000, "WINDOWSDISK1");
    EXPECT_EQ(LogCount("Serial number 'WINDOWSDISK1' for device 'C:' will not be considered unique as it contains a "
                       "C: drive."),
              1);
    EXPECT_TRUE(StorageOf("WINDOWSDISK1")->IsNotUnique());
}

// A storage with a single device leaves it unshared, so the display name falls back to the
// device's own and the serial is not used.
TEST_F(SharedClusterStorageTest, OneDeviceIsShownUnderItsOwnName)
{
    TestTarget& target = AddTestTarget("alpha");
    Device& a = Disk(target, target.AddMachine("m1"), "sdb", 1000, 0, 1000, "LONELYSERIAL");
    EXPECT_FALSE(a.IsShared());
    EXPECT_FALSE(a.IsClusterDevice());
    String name;
    a.CopyDisplayName(name);
    EXPECT_EQ(Text(name), "sdb");
    EXPECT_NE(DeviceJson(a, false).find("\"isClusterDevice\":false"), std::string::npos);
}

// Removing b leaves one device on the storage, which ends sharing for a and puts its saved
// 1000/400/600 back.
TEST_F(SharedClusterStorageTest, ADiskWhosePartnerIsRemovedTakesBackItsOwnCapacity)
{
    TestTarget& first = AddTestTarget("alpha");
    TestTarget& second = AddTestTarget("beta");
    Device& a = Disk(first, first.AddMachine("m1"), "sdb", 1000, 400, 600, "PARTNERGONE");
    Device& b = Disk(second, second.AddMachine("m2"), "sdc", 2000, 500, 1500, "PARTNERGONE");
    // Proves that a really took on b's capacity. Without this, the checks below would also pass if
    // the two had never been shared.
    ASSERT_EQ(a._blocks, 2000u);
    second.RemoveDevice(NeverNull<Device>(&b));
    EXPECT_FALSE(a.IsShared());
    EXPECT_EQ(a._blocks, 1000u);
    EXPECT_EQ(a._blocksFree, 400u);
    EXPECT_EQ(a._blocksUsed, 600u);
}

// The storage stays in the table with no devices, so a disk that comes back under the same serial
// finds the same cluster id.
TEST_F(SharedClusterStorageTest, AStorageKeepsItsClusterIdAfterItsDevicesAreGone)
{
    TestTarget& target = AddTestTarget("alpha");
    Machine& machine = target.AddMachine("m1");
    Device& first = Disk(target, machine, "sdb", 1000, 0, 1000, "KEEPSITSID");
    // The number is copied before the removal, so the last check compares against the old id even
    // if the table were to hand out a new storage.
    uint32_t const clusterId = StorageOf("KEEPSITSID")->GetClusterId();
    target.RemoveDevice(NeverNull<Device>(&first));
    EXPECT_EQ(StorageOf("KEEPSITSID")->DeviceCount(), 0);
    Device& again = Disk(target, machine, "sdb", 1000, 0, 1000, "KEEPSITSID");
    EXPECT_EQ(again.GetSharedClusterStorage(), StorageOf("KEEPSITSID"));
    EXPECT_EQ(StorageOf("KEEPSITSID")->GetClusterId(), clusterId);
}

// HP-UX takes any scsimgr line as the serial: empty serials on two hosts are not one LUN.
TEST_F(SharedClusterStorageTest, AnEmptySerialGivesNoStorage)
{
    // With no storage behind them, both disks keep their own names and capacities, and nothing is
    // logged about sharing.
    TestTarget& first = AddTestTarget("alpha");
    TestTarget& second = AddTestTarget("beta");
    Device& a = Disk(first, first.AddMachine("h1"), "disk1", 1000, 0, 1000, "");
    Device& b = Disk(second, second.AddMachine("h2"), "disk7", 2000, 0, 2000, "");
    EXPECT_EQ(StorageOf(""), nullptr);
    EXPECT_EQ(a.GetSharedClusterStorage(), nullptr);
    EXPECT_EQ(Attribute(DeviceXml(a, "empty-serial-a"), "name"), "disk1");
    EXPECT_EQ(Attribute(DeviceXml(b, "empty-serial-b"), "name"), "disk7");
    EXPECT_EQ(a._blocks, 1000u);
    EXPECT_EQ(b._blocks, 2000u);
    EXPECT_EQ(LogCount("shared cluster storage"), 0);
}

// A device registered but not yet updated keeps what it reported itself, even when a partner's
// update copies its capacity in first.
TEST_F(SharedClusterStorageTest, ADeviceSavesItsOwnCapacityBeforeAPartnerOverwritesIt)
{
    TestTarget& first = AddTestTarget("alpha");
    TestTarget& second = AddTestTarget("beta");
    Machine& m1 = first.AddMachine("m1");
    // Built by hand because the test has to stop between registering and updating. The capacity is
    // set before the registration, so there is something to save when the partner's update
    // arrives.
    Device& a = first.AddDevice(m1, "sdb");
    a._blocks = 1000;
    a._blocksUsed = 1000;
    LinuxDiskSerialNumber const serial(String("SAVEDFIRST1"));
    SharedClusterStorage* storage = StorageOf("SAVEDFIRST1");
    a.SetSerialNumber(serial);
    a.RegisterWithSharedClusterDevice(*storage);

    // Registers and updates the partner in one go, which copies 2000 blocks into a before a's own
    // update has run.
    Disk(second, second.AddMachine("m2"), "sdc", 2000, 0, 2000, "SAVEDFIRST1");
    // By now a already shows 2000 blocks. The note must still name 1000 as the original, and the
    // saved value must not become 2000.
    a.UpdateSharedClusterStorage();
    EXPECT_EQ(LogCount("Note:  device 'sdb' original blocks reported as 1000 being set to 2000 in shared cluster "
                       "storage context."),
              1);
    EXPECT_EQ(a.GetSavedBlocks(), 1000u);

    // A later duplicate on a's machine ends sharing: a gets its own capacity back.
    Disk(first, m1, "sdd", 500, 0, 500, "SAVEDFIRST1");
    EXPECT_FALSE(a.IsShared());
    EXPECT_EQ(a._blocks, 1000u);
    // Leaving the shared disk also gives back the cluster id that a had before.
    EXPECT_EQ(a.GetClusterId(), a.GetSavedClusterId());
}

// Discoveries of two targets register and update disks of the same LUNs on two workers at once.
TEST_F(SharedClusterStorageTest, TwoWorkersShareTheSameLunsConsistently)
{
    // Many LUNs, walked in the same order by both workers, make it likely that the two meet on the
    // same storage.
    constexpr int Luns = 200;
    TestTarget& first = AddTestTarget("alpha");
    TestTarget& second = AddTestTarget("beta");
    // Targets and machines exist before the threads start, so the disks are all that is created
    // concurrently.
    Machine& m1 = first.AddMachine("m1");
    Machine& m2 = second.AddMachine("m2");
    // Sized in advance: each worker writes to its own vector, and no element moves while the
    // threads run.
    std::vector<Device*> left(Luns);
    std::vector<Device*> right(Luns);
    auto discover = [&](TestTarget& target, Machine& machine, std::vector<Device*>& out, uint64_t blocks) {
        for (int i = 0; i < Luns; ++i)
            out[i] = &Disk(target, machine, "lun" + std::to_string(i), blocks, 0, blocks,
                           ("SHAREDLUN-" + std::to_string(i)).c_str());
    };
    std::thread one([&] { discover(first, m1, left, 1000); });
    std::thread two([&] { discover(second, m2, right, 2000); });
    one.join();
    two.join();
    // Both threads have been joined, so plain reads are enough. Which capacity wins is not
    // checked, just that both sides agree on it; the saved values must still be each side's own
    // 1000 or 2000, however the updates interleaved.
    for (int i = 0; i < Luns; ++i) {
        EXPECT_TRUE(left[i]->IsShared()) << i;
        EXPECT_EQ(left[i]->_blocks, right[i]->_blocks) << i;
        EXPECT_EQ(left[i]->GetClusterId(), right[i]->GetClusterId()) << i;
        EXPECT_EQ(left[i]->GetSavedBlocks(), 1000u) << i;
        EXPECT_EQ(right[i]->GetSavedBlocks(), 2000u) << i;
    }
}

// The unified name is the key as a text field holds it: the element stays well-formed and its
// pseudonym is the record's.
TEST_F(SharedClusterStorageTest, TheUnifiedNameIsTheFilteredKeyInEveryForm)
{
    TestTarget& first = AddTestTarget("alpha");
    TestTarget& second = AddTestTarget("beta");
    Device& a = Disk(first, first.AddMachine("m1"), "sdb", 1000, 0, 1000, "AMP&KEY<12345");
    Disk(second, second.AddMachine("m2"), "sdc", 1000, 0, 1000, "AMP&KEY<12345");

    // The key's bytes off the list are written as \xNN, once, not dropped.
    EXPECT_EQ(Attribute(DeviceXml(a, "unified-plain"), "name"), "AMP\\x26KEY\\x3C12345");
    // JSON escapes the backslash itself, so \x26 appears as \\x26 in the text and needs four
    // backslashes in the literal.
    EXPECT_NE(DeviceJson(a, false).find("\"name\":\"AMP\\\\x26KEY\\\\x3C12345\""), std::string::npos);
    EXPECT_EQ(Text(DiskRecordReadBack(a, "unified-plain")->name), "AMP\\x26KEY\\x3C12345");

    SetAnonymous(true);
    // The pseudonym is taken from the element and then looked for in the record and the JSON, so
    // the three forms are tested against each other and not against a fixed name.
    std::string const pseudonym = Attribute(DeviceXml(a, "unified-anon"), "name");
    // rfind from position 0 matches at the very start or not at all, so this is a prefix check.
    EXPECT_EQ(pseudonym.rfind("Disk ", 0), 0u);
    EXPECT_EQ(Text(DiskRecordReadBack(a, "unified-anon")->name), pseudonym);
    EXPECT_NE(DeviceJson(a, true).find("\"name\":\"" + pseudonym + "\""), std::string::npos);
}

} // namespace
} // namespace Qorva::Test
