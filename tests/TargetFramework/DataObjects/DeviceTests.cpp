// Device: the capacity check and the three forms of one disk.
#include <gtest/gtest.h>

#include "Core/Json/Json.h"
#include "TargetFramework/DataObjects/DevicesTesting.h"
#include "TargetFramework/DataObjects/DiskSerialNumber.h"

namespace Qorva::Test {
namespace {

// Gives each test a target "alpha" with one machine "host1" to hang disks on. The order of the two
// members matters: `machine` is initialised from `target`, so `target` must be declared first.
class DeviceFormsTest : public DeviceTest
{
protected:
    TestTarget& target = AddTestTarget("alpha");
    Machine& machine = target.AddMachine("host1");
};

// Each case makes a disk with the given counts, writes it in several forms and looks at both the
// corrected fields and the log.
TEST_F(DeviceFormsTest, TheCapacityCheckCorrectsInPlaceAndLogsOnce)
{
    // Used blocks win over free ones. With 1000 blocks, 300 free and 800 used, the 800 stay and
    // free becomes 200. A used count of 2000 is lowered to 1000, which leaves nothing free; 1500
    // free with none used is lowered to 1000. The last case adds up to 1000 and is left alone.
    struct Case
    {
        uint64_t blocks, free, used;
        uint64_t wantFree, wantUsed;
        bool logged;
    } const cases[] = {
        {1000, 300, 800, 200, 800, true},
        {1000, 0, 2000, 0, 1000, true},
        {1000, 1500, 0, 1000, 0, true},
        {1000, 250, 750, 250, 750, false},
    };
    for (Case const& c : cases) {
        // All cases use the name "sdq", so lines left over from an earlier case would spoil the
        // count of "Sanity check".
        state.Trace().Clear();
        Device& device = Disk(target, machine, "sdq", c.blocks, c.free, c.used);
        std::string const xml = DeviceXml(device, "capacity");
        // The message quotes the counts as they were before the correction, hence the case's input
        // and not the device's fields.
        std::string const line = "Sanity check on device 'sdq' failed with blocks=" + std::to_string(c.blocks) +
                                 " free=" + std::to_string(c.free) + " used=" + std::to_string(c.used) +
                                 ".  Correcting.";
        EXPECT_EQ(LogCount(line), c.logged ? 1 : 0) << line;
        EXPECT_EQ(device._blocksFree, c.wantFree);
        EXPECT_EQ(device._blocksUsed, c.wantUsed);
        EXPECT_EQ(Attribute(xml, "blocksFree"), std::to_string(c.wantFree));
        // Two more writings must add no line: the correction was stored in the device, so its
        // counts now add up.
        DiskRecordReadBack(device, "capacity");
        DeviceXml(device, "capacity-again");
        EXPECT_EQ(LogCount("Sanity check"), c.logged ? 1 : 0);
    }
}

// The three forms differ in content: the element has scrubs and the serial number but not the
// records count, while JSON has records but neither of the other two.
TEST_F(DeviceFormsTest, ThePlainFormsAreExact)
{
    Device& device = Disk(target, machine, "sdb", 2048, 1024, 1024, "SERIAL-0001");
    device._Vendor.Copy(String("ACME"));
    device._Hba.Copy(String("qla2xxx"));
    device._Wwn.Copy(String("50:06:01"));
    device._scrubs = 3;
    device._records = 7;
    device._CustomValues.Add(new CustomKeyValue("tier", String("a&b"), nullptr));
    // The ids are read from the objects, so the test does not depend on which numbers they were
    // given.
    std::string const ids =
        " machineID=\"" + std::to_string(machine.GetId()) + "\" id=\"" + std::to_string(device.GetId()) + "\"";
    // The whole text is compared, so the order of the attributes and the line breaks count as
    // well. The custom value is escaped here and raw in the JSON below.
    EXPECT_EQ(DeviceXml(device, "plain"),
              "<device name=\"sdb\"" + ids +
                  " blockSize=\"512\" blocks=\"2048\" blocksFree=\"1024\" "
                  "blocksUsed=\"1024\" clusterId=\"" +
                  std::to_string(device.GetClusterId()) +
                  "\" scrubs=\"3\" serialNumber=\"SERIAL-0001\" vendor=\"ACME\" hba=\"qla2xxx\" wwn=\"50:06:01\">\n"
                  "<custom name=\"tier\" value=\"a&amp;b\"/>\n</device>\n");
    EXPECT_EQ(DeviceJson(device, false),
              "{\"name\":\"sdb\",\"id\":" + std::to_string(device.GetId()) +
                  ",\"clusterId\":" + std::to_string(device.GetClusterId()) +
                  ",\"machineName\":\"host1\",\"serverRef\":\"host1." + std::to_string(machine.GetId()) +
                  "\",\"blockSize\":512,\"blocks\":2048,\"blocksFree\":1024,\"blocksUsed\":1024,\"records\":7,"
                  "\"vendor\":\"ACME\",\"hba\":\"qla2xxx\",\"wwn\":\"50:06:01\",\"isClusterDevice\":false,"
                  "\"custom\":[{\"name\":\"tier\",\"value\":\"a&b\"}]}");
    std::unique_ptr<Ostiv_DiskType_ostivdata> record = DiskRecordReadBack(device, "plain");
    EXPECT_EQ(Text(record->name), "sdb");
    EXPECT_EQ(Text(record->serialNumber), "SERIAL-0001");
    EXPECT_EQ(record->blocks, 2048u);
    EXPECT_EQ(record->blocksUsed, 1024u);
    EXPECT_EQ(record->blockSize, 512u);
    EXPECT_EQ(record->id, static_cast<int>(device.GetId()));
    EXPECT_EQ(record->clusterId, static_cast<int>(device.GetClusterId()));
    EXPECT_EQ(Text(record->vendor), "ACME");
    EXPECT_EQ(Text(record->hba), "qla2xxx");
    EXPECT_EQ(Text(record->wwn), "50:06:01");
    ASSERT_EQ(record->Custom.Count(), 1);
}

// Vendor and adapter stay readable, as they do not identify a single disk.
TEST_F(DeviceFormsTest, AnonymousModeHidesNamesSerialAndWwnOnly)
{
    Device& device = Disk(target, machine, "sdb", 100, 0, 100, "SERIAL-0002");
    device._Vendor.Copy(String("ACME"));
    device._Hba.Copy(String("lpfc"));
    device._Wwn.Copy(String("wwn-1"));
    // Has neither serial number nor WWN, for the check at the end that a missing WWN gets no
    // pseudonym.
    Device& bare = Disk(target, machine, "sdc", 100, 0, 100);
    // Switched on only after the disks were made, so the names were stored in plain mode and must
    // be hidden when they are written.
    SetAnonymous(true);
    std::string const xml = DeviceXml(device, "anonymous");
    // rfind from position 0 matches only at the start, so this tests for the prefix "Disk ".
    EXPECT_EQ(Attribute(xml, "name").rfind("Disk ", 0), 0u);
    EXPECT_EQ(Attribute(xml, "vendor"), "ACME");
    EXPECT_EQ(Attribute(xml, "hba"), "lpfc");
    EXPECT_NE(Attribute(xml, "serialNumber"), "SERIAL-0002");
    EXPECT_NE(Attribute(xml, "wwn"), "wwn-1");
    std::unique_ptr<Ostiv_DiskType_ostivdata> record = DiskRecordReadBack(device, "anonymous");
    // Element and record must show the same pseudonyms, or one disk would look like two.
    EXPECT_EQ(Text(record->name), Attribute(xml, "name"));
    EXPECT_EQ(Text(record->serialNumber), Attribute(xml, "serialNumber"));
    EXPECT_EQ(Text(record->wwn), Attribute(xml, "wwn"));
    EXPECT_EQ(Attribute(DeviceXml(bare, "anonymous-bare"), "wwn"), "");
}

TEST_F(DeviceFormsTest, TheRecordCutsLongNamesTheElementDoesNot)
{
    // Sixty characters, which the element keeps in full and the record cuts to the first 42.
    std::string const name(60, 'n');
    Device& device = Disk(target, machine, name, 10, 0, 10);
    EXPECT_EQ(Attribute(DeviceXml(device, "long-name"), "name"), name);
    EXPECT_EQ(Text(DiskRecordReadBack(device, "long-name")->name), name.substr(0, 42));
}

TEST_F(DeviceFormsTest, FullyUsedTakesTheWholeCapacity)
{
    // Starts with everything free, so both counts have to change: used from 0 to 500 and free from
    // 500 to 0.
    Device& device = Disk(target, machine, "sdf", 500, 500, 0);
    device.MarkAsFullyUsed();
    EXPECT_EQ(device._blocksUsed, 500u);
    EXPECT_EQ(device._blocksFree, 0u);
}

} // namespace
} // namespace Qorva::Test
