// The description reader the probe and the tests share: what it builds, and how it refuses
// what it cannot build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/InventoryBuilder.h"
#include "TargetFramework/DataObjects/DataObjectTesting.h"

namespace Qorva {
namespace {

using Qorva::Test::Text;

class InventoryBuilderTest : public Qorva::Test::DataObjectTest
{
};

TEST_F(InventoryBuilderTest, RefusesUnknownMembersAndWrongTypesNamingThem)
{
    struct Case
    {
        std::string json;
        std::string message;
    };
    // Each message gives the path to the offending member, with indices counted from zero: cpus[1]
    // is the second CPU, after an empty one that was accepted. Members belong to their kind of
    // record, so speed is refused on a CPU here though the next test sets it on a network
    // interface. Text that is cut short, an empty text and a top-level array share one message.
    std::vector<Case> const cases = {
        {"{\"servers\":[{\"name\":\"a\",\"colour\":\"red\"}]}", "unknown member servers[0].colour"},
        {"{\"machines\":[]}", "unknown member machines"},
        {"{\"servers\":{}}", "member servers must be an array"},
        {"{\"servers\":[5]}", "member servers[0] must be an object"},
        {"{\"servers\":[{\"name\":7}]}", "member servers[0].name must be a string"},
        {"{\"servers\":[{\"physicalMemoryKB\":\"1\"}]}", "member servers[0].physicalMemoryKB must be a number"},
        {"{\"servers\":[{\"hostsVMs\":1}]}", "member servers[0].hostsVMs must be true or false"},
        {"{\"servers\":[{\"cpus\":[{\"cores\":8.5}]}]}", "member servers[0].cpus[0].cores must be an integer"},
        {"{\"servers\":[{\"cpus\":[{},{\"speed\":1}]}]}", "unknown member servers[0].cpus[1].speed"},
        // What the forms derive cannot be set.
        {"{\"servers\":[{\"index\":3}]}", "unknown member servers[0].index"},
        {"{\"servers\":[{\"sockets\":2}]}", "unknown member servers[0].sockets"},
        {"{\"servers\":[{\"nics\":[{\"parentMachineName\":\"x\"}]}]}",
         "unknown member servers[0].nics[0].parentMachineName"},
        {"{\"servers\":[{\"installedApps\":[{\"versionIncluded\":true}]}]}",
         "unknown member servers[0].installedApps[0].versionIncluded"},
        {"{\"servers\":[{\"guestVMs\":[{\"custom\":[{\"name\":\"a\",\"value\":1}]}]}]}",
         "member servers[0].guestVMs[0].custom[0].value must be a string"},
        {"{\"servers\":[{\"runningProcs\":[{\"custom\":[{\"format\":null}]}]}]}",
         "member servers[0].runningProcs[0].custom[0].format must be a string"},
        {"[]", "the description is not a JSON object"},
        {"{\"servers\":[", "the description is not a JSON object"},
        {"", "the description is not a JSON object"},
    };
    for (Case const& c : cases)
    {
        try
        {
            Qorva::Test::BuildInventory(c.json);
            // Reaching this line means nothing was thrown; the failure is recorded and the loop
            // goes on to the next row.
            ADD_FAILURE() << c.json << " was accepted";
        }
        catch (Qorva::Test::InventoryInputError const& e)
        {
            EXPECT_EQ(std::string(e.what()), c.message) << c.json;
        }
    }
}

TEST_F(InventoryBuilderTest, KeepsOnlyTheRankedProcessesAndRunsTheVirtualTest)
{
    // The idle process is left out of the list and of the total. That leaves 1 + 3 = 4 of CPU
    // time, so p2 gets 3 / 4 = 75 percent and comes first; had the idle 100 counted, p2 would be
    // near 3 percent.
    std::string const json = R"({"servers":[{"name":"a","protocol":"linux","operatingSystem":"Linux",
        "manufacturer":"Xen",
        "runningProcs":[{"name":"System Idle Process","cpuTime":100},{"name":"p1","cpuTime":1},
                        {"name":"p2","cpuTime":3,"readBytes":9}],
        "nics":[{"displayName":"eth0","internalName":"eth0","speed":1000,
                 "custom":[{"name":"IP-Address-0","value":"10.0.0.1","format":"skip"}]}]}]})";
    std::unique_ptr<Qorva::Test::Inventory> inventory = Qorva::Test::BuildInventory(json);
    // The counts are asserted, not just expected, because the lines after them index into the
    // lists.
    ASSERT_EQ(inventory->machines.Count(), 1);
    Machine const& machine = *inventory->machines[0];
    // No model is given, so the manufacturer Xen alone decides this.
    EXPECT_TRUE(machine.IsVirtual());
    ASSERT_EQ(machine._RunningProcesses.Count(), 2);
    EXPECT_EQ(Text(machine._RunningProcesses[0]->_Name), "p2");
    EXPECT_EQ(machine._RunningProcesses[0]->_CpuPercentage, 75);
    EXPECT_EQ(Text(machine._RunningProcesses[1]->_Name), "p1");
    ASSERT_EQ(machine._NetworkInterfaces.Count(), 1);
    NetworkInterface const& nic = *machine._NetworkInterfaces[0];
    // The pointers are compared: the interface must refer to this very machine, not to an equal
    // one.
    EXPECT_EQ(nic.GetMachine().ptr(), &machine);
    EXPECT_EQ(nic._Speed, 1000u);
    // The format word skip marks a value that anonymous output may leave out.
    EXPECT_TRUE(nic._CustomValues[0]->ShouldBeSkippedIfAnonymous());
}

} // namespace
} // namespace Qorva
