// The machine: its three forms for a fully described inventory (stored documents), the
// failures of its element, the virtual-machine test, the CPU summary and the reserve pool.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Framework/Exception.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Support/InventoryDocuments.h"
#include "TargetFramework/DataObjects/DataObjectTesting.h"

namespace Qorva {
namespace {

using Qorva::Test::Text;

class MachineFormsTest : public Qorva::Test::DataObjectTest
{
};

// The description holds two machines: one with every kind of record and custom value, and a
// bare one (no CPUs, empty domain and cluster). Each mode gets a fresh state, so ids start at 1.
TEST(MachineStoredFormsTest, DescribedInventoryGivesTheStoredForms)
{
    struct Case
    {
        bool anonymous;
        char const* prefix;
    };
    for (Case const& c : {Case{false, "plain"}, Case{true, "anonymous"}})
    {
        // Declared before the inventory so that it is destroyed after it, and set to the right
        // mode before anything is built or written.
        Qorva::Test::ScopedStaticState state;
        state.State()->_anonymous = c.anonymous;
        std::unique_ptr<Qorva::Test::Inventory> inventory = Qorva::Test::BuildInventory(Qorva::Test::InventoryFile("description.json"));
        std::string const prefix = c.prefix;

        // All three forms are written from one inventory, so a form that changed the machine could
        // spoil the ones after it.
        std::string const xml = Qorva::Test::WriteInventoryXml(*inventory);
        EXPECT_EQ(xml, Qorva::Test::InventoryFile(prefix + ".xml")) << prefix;
        Qorva::Test::ExpectWellFormed(prefix + ".xml", xml);

        std::string const records = Qorva::Test::WriteServerRecords(*inventory);
        EXPECT_EQ(records, Qorva::Test::InventoryFile(prefix + ".record.xml")) << prefix;
        Qorva::Test::ExpectWellFormed(prefix + ".record.xml", records);

        EXPECT_EQ(Qorva::Test::WriteInventoryJson(*inventory), Qorva::Test::InventoryFile(prefix + ".json")) << prefix;
    }
}

TEST_F(MachineFormsTest, ServerRecordsReadBackAsFilled)
{
    std::unique_ptr<Qorva::Test::Inventory> inventory = Qorva::Test::BuildInventory(Qorva::Test::InventoryFile("description.json"));
    Machine const& full = *inventory->machines[0];
    // The record goes through XML and back, so the values below were both written and parsed. The
    // true asks for the installed applications, without which App would be empty.
    std::unique_ptr<Ostiv_ServerType_ostivdata> record = Qorva::Test::ServerRecordReadBack(full, true, "full-server");
    EXPECT_EQ(record->id, 1);
    EXPECT_EQ(Text(record->name), "db01 prod");
    EXPECT_EQ(Text(record->cluster), "cluster-a");
    EXPECT_EQ(Text(record->cpu), "Intel(R) Xeon(R) Gold 6130 CPU @ 2.10GHz");
    EXPECT_EQ(record->cores, 32);
    EXPECT_EQ(record->sockets, 2);
    EXPECT_TRUE(record->virtualServer);
    EXPECT_EQ(record->gvmcount, 2);
    EXPECT_EQ(record->hostedBy, 0);
    EXPECT_EQ(record->App.Count(), 2);
    EXPECT_EQ(record->Process.Count(), 5);
    EXPECT_EQ(record->Guest.Count(), 2);
    // Quotes, angle brackets and ampersands have to be escaped on writing and restored on reading.
    EXPECT_EQ(Text(record->Guest[1]->uid), "x\"<&y");
    EXPECT_EQ(record->Custom.Count(), 4);
    EXPECT_EQ(Text(record->Custom[3]->value), "a&b<\"c\">");

    Machine const& bare = *inventory->machines[1];
    std::unique_ptr<Ostiv_ServerType_ostivdata> bareRecord = Qorva::Test::ServerRecordReadBack(bare, true, "bare-server");
    // A machine without CPUs still reports one core and one socket, while its clock speed stays
    // zero.
    EXPECT_EQ(bareRecord->cores, 1);
    EXPECT_EQ(bareRecord->sockets, 1);
    EXPECT_EQ(bareRecord->clockSpeedGHz, 0.0);
    EXPECT_TRUE(bareRecord->cpu.IsNull() || bareRecord->cpu.GetLength() == 0);
}

TEST_F(MachineFormsTest, InstalledApplicationsOnlyWhereAsked)
{
    std::unique_ptr<Qorva::Test::Inventory> inventory = Qorva::Test::BuildInventory(Qorva::Test::InventoryFile("description.json"));
    Machine const& machine = *inventory->machines[0];
    struct Case
    {
        bool anonymous;
        bool include;
        bool inElement;
        int inRecord;
    };
    // The columns are anonymous, include, in the element, in the record. The element follows the
    // include flag in both modes; the record wants the flag and clear mode together, so {true,
    // true} gives an app in the element and none in the record.
    std::vector<Case> const cases = {
        {false, true, true, 2}, {false, false, false, 0}, {true, true, true, 0}, {true, false, false, 0}};
    for (Case const& c : cases)
    {
        SetAnonymous(c.anonymous);
        std::string const xml = Qorva::Test::MachineXml(machine, c.include, "apps");
        EXPECT_EQ(xml.find("<app name=\"openssl\"") != std::string::npos, c.inElement);
        Ostiv_ServerType_ostivdata record;
        machine.FillServer(NeverNull<Ostiv_ServerType_ostivdata>(&record), c.include);
        EXPECT_EQ(record.App.Count(), c.inRecord);
        std::unique_ptr<Json> json(machine.GetJson(c.anonymous).Release());
        // GetJson takes no include flag and lists both applications in all four cases.
        EXPECT_EQ(Qorva::Test::Member(*json, "installedApps")->_items.Count(), 2);
    }
}

TEST_F(MachineFormsTest, ElementNeedsProtocolNameAndOperatingSystem)
{
    struct Case
    {
        char const* protocol;
        char const* name;
        char const* operatingSystem;
        std::string message;
    };
    // The checks run in the order protocol, name, operating system, and the first null one is
    // named: the first row lacks all three yet names only the protocol.
    std::vector<Case> const cases = {
        {nullptr, nullptr, nullptr, "_Protocol.GetPtr()"},
        {"linux", nullptr, nullptr, "_MachineName.GetPtr()"},
        {"linux", "db01", nullptr, "_OperatingSystem.GetPtr()"},
        {nullptr, "db01", "Linux", "_Protocol.GetPtr()"},
    };
    for (Case const& c : cases)
    {
        Machine machine(7, StaticString(c.protocol), StaticString(c.name));
        if (c.operatingSystem != nullptr)
            machine.SetOperatingSystem(StaticString(c.operatingSystem));
        StringCat text;
        // Text already in the buffer shows that a failed write leaves it as it was, with no
        // half-written start tag behind.
        text.Append("kept");
        try
        {
            machine.WriteXmlTag(text, true);
            ADD_FAILURE() << c.message << " did not fail";
        }
        catch (NullPtrException const& e)
        {
            EXPECT_EQ(e.getMessage().std_str(), c.message);
        }
        EXPECT_EQ(Text(text), "kept");
    }
}

// A plain TEST instead of the fixture, so that no shared state exists. Making a machine with a
// given id works without it; writing the element, filling the record and allocating, which draws
// the next id, do not.
TEST(MachineNoStateTest, WithoutSharedStateTheFormsAndAllocateNameIt)
{
    Machine machine(7, StaticString("linux"), StaticString("db01"), StaticString("Linux"));
    std::vector<std::function<void()>> const uses = {
        [&machine] {
            StringCat text;
            machine.WriteXmlTag(text, true);
        },
        [&machine] {
            Ostiv_ServerType_ostivdata record;
            machine.FillServer(NeverNull<Ostiv_ServerType_ostivdata>(&record), true);
        },
        [] { Machine::Allocate(StaticString("linux"), StaticString("db01")); },
    };
    for (auto const& use : uses)
    {
        try
        {
            use();
            ADD_FAILURE() << "no failure without a shared state";
        }
        catch (NullPtrException const& e)
        {
            EXPECT_EQ(e.getMessage().std_str(), "staticState");
        }
    }
}

TEST_F(MachineFormsTest, VirtualMachineTest)
{
    struct Case
    {
        char const* model;
        char const* manufacturer;
        bool preset;
        bool isVirtual;
    };
    // Either field can decide. ProLiant DL380 is virtual through its manufacturer Nutanix, KVM
    // through its model with no manufacturer at all, and vmware7,1 shows that a name may be part
    // of a longer text. Two null fields give false unless the flag was set beforehand.
    std::vector<Case> const cases = {
        {"Some Virtual Platform", "Dell Inc.", false, true},
        {"vmware7,1", nullptr, false, true},
        {"HVM domU", "Xen", false, true},
        {"Standard PC (Q35 + ICH9, 2009)", "qemu", false, true},
        {"ProLiant DL380", "Nutanix", false, true},
        {"KVM", nullptr, false, true},
        // Xen names virtualisation only as a manufacturer.
        {"xen", "HP", false, false},
        {"PowerEdge R740", "Dell Inc.", false, false},
        {nullptr, nullptr, false, false},
        {nullptr, nullptr, true, true},
    };
    for (Case const& c : cases)
    {
        Machine machine(1, StaticString("linux"), StaticString("db01"));
        machine._Model.Copy(StaticString(c.model));
        machine._Manufacturer.Copy(StaticString(c.manufacturer));
        // Set before the test runs, to show that a test which finds nothing does not clear the
        // flag.
        if (c.preset)
            machine.SetYesIsVirtual();
        machine.SetIsVirtualMachine();
        EXPECT_EQ(machine.IsVirtual(), c.isVirtual) << (c.model ? c.model : "-") << " / "
                                                    << (c.manufacturer ? c.manufacturer : "-");
    }
}

TEST_F(MachineFormsTest, CpuSummaryInJsonAndRecord)
{
    struct Case
    {
        int packages;
        int64_t cores;
        int64_t sockets;
        bool description;
    };
    // Cores are added up over the packages, so two of 8 give 16, while the clock speed stays that
    // of a single package, 2.5. With no package the counts fall back to 1 and 1, the clock to 0.0,
    // and the JSON has no description member.
    for (Case const& c : {Case{0, 1, 1, false}, Case{1, 8, 1, true}, Case{2, 16, 2, true}})
    {
        Machine machine(1, StaticString("linux"), StaticString("db01"), StaticString("Linux"));
        for (int i = 0; i < c.packages; ++i)
        {
            auto* cpu = new Cpu();
            // The blanks around the name are there to be trimmed: the record must hold Xeon.
            cpu->_Description.Copy(StaticString(" Xeon "));
            cpu->_Cores = 8;
            cpu->_ClockGHz = 2.5;
            machine._Cpus.Add(cpu);
        }
        std::unique_ptr<Json> json(machine.GetJson(false).Release());
        EXPECT_EQ(Qorva::Test::Member(*json, "cores")->_intValue, c.cores);
        EXPECT_EQ(Qorva::Test::Member(*json, "sockets")->_intValue, c.sockets);
        EXPECT_EQ(Qorva::Test::Member(*json, "cpuGHz")->_doubleValue, c.packages > 0 ? 2.5 : 0.0);
        EXPECT_EQ(Qorva::Test::Member(*json, "description") != nullptr, c.description);

        Ostiv_ServerType_ostivdata record;
        machine.FillServer(NeverNull<Ostiv_ServerType_ostivdata>(&record), false);
        EXPECT_EQ(record.cores, c.cores);
        EXPECT_EQ(record.sockets, c.sockets);
        EXPECT_EQ(Text(record.cpu), c.description ? "Xeon" : "");
    }
}

TEST_F(MachineFormsTest, StartTagEndsWithTheReservePoolOnlyWhenSet)
{
    Machine machine(1, StaticString("linux"), StaticString("db01"), StaticString("Linux"));
    machine._ClusterName.Copy(StaticString("c1"));
    std::string const without = Qorva::Test::MachineXml(machine, false, "reserve-none");
    // The match runs from the last attribute to the end tag, so a reserve pool attribute written
    // as 0 would break it.
    EXPECT_NE(without.find(" cluster=\"c1\">\n</machine>\n"), std::string::npos) << without;
    Ostiv_ServerType_ostivdata before;
    machine.FillServer(NeverNull<Ostiv_ServerType_ostivdata>(&before), false);
    EXPECT_EQ(before.vmGuestMemoryReservePool, 0);

    // The largest 64-bit unsigned value, 2^64 - 1, has to appear in full; handled as signed it
    // would print as -1.
    machine.SetGuestMemoryReservePool(18446744073709551615ULL);
    std::string const with = Qorva::Test::MachineXml(machine, false, "reserve-set");
    EXPECT_NE(with.find(" cluster=\"c1\" vmGuestMemoryReservePool=\"18446744073709551615\">\n</machine>\n"),
              std::string::npos)
        << with;
}

TEST_F(MachineFormsTest, AnonymousNamesAndCutsInElementAndRecord)
{
    // The name is 120 letters between blanks. Trimming comes before the cut: cutting to 100 first
    // would leave a blank and 99 letters, not the 100 the record expects.
    Machine machine(1, StaticString("linux"), String(" " + std::string(120, 'm') + " "), StaticString("Linux"));
    machine._ClusterName.Copy(String(std::string(120, 'c')));
    machine.SetDomain(String(std::string(300, 'd')));
    machine._Model.Copy(String(std::string(70, 'x')));

    // The element cuts the cluster to 100 characters but writes the domain and the model whole, at
    // 300 and 70.
    std::string const xml = Qorva::Test::MachineXml(machine, false, "cuts");
    EXPECT_NE(xml.find(" cluster=\"" + std::string(100, 'c') + "\""), std::string::npos);
    EXPECT_NE(xml.find(" domain=\"" + std::string(300, 'd') + "\""), std::string::npos);
    EXPECT_NE(xml.find(" model=\"" + std::string(70, 'x') + "\""), std::string::npos);
    Ostiv_ServerType_ostivdata record;
    machine.FillServer(NeverNull<Ostiv_ServerType_ostivdata>(&record), false);
    // The record has limits of its own: 100 for name and cluster, 256 for the domain, 64 for the
    // model.
    EXPECT_EQ(Text(record.name), std::string(100, 'm'));
    EXPECT_EQ(Text(record.cluster), std::string(100, 'c'));
    EXPECT_EQ(Text(record.domain), std::string(256, 'd'));
    EXPECT_EQ(Text(record.model), std::string(64, 'x'));

    SetAnonymous(true);
    // Builds the expected pseudonym from the machine's stored text, not from the cut one, so the
    // forms must hand the full text to AnonName.
    auto pseudonym = [](char const* format, IString const& text) { return Text(AnonName().Set(format, text)); };
    std::string const anonymous = Qorva::Test::MachineXml(machine, false, "cuts-anonymous");
    EXPECT_NE(anonymous.find(" name=\"" + pseudonym("Server {0,s}", machine._MachineName) + "\""), std::string::npos);
    EXPECT_NE(anonymous.find(" domain=\"" + pseudonym("{0,s}", machine.GetDomain()) + "\""), std::string::npos);
    EXPECT_NE(anonymous.find(" cluster=\"" + pseudonym("Cluster {0,s}", machine._ClusterName) + "\""),
              std::string::npos);
    Ostiv_ServerType_ostivdata anonymousRecord;
    machine.FillServer(NeverNull<Ostiv_ServerType_ostivdata>(&anonymousRecord), false);
    EXPECT_EQ(Text(anonymousRecord.name), pseudonym("Server {0,s}", machine._MachineName));
    // The model is not treated as a name: it is cut as before but not replaced.
    EXPECT_EQ(Text(anonymousRecord.model), std::string(64, 'x'));
    std::unique_ptr<Json> json(machine.GetJson(true).Release());
    // The JSON object holds the stored machine name, neither cut nor replaced, although it was
    // asked for in anonymous mode.
    EXPECT_EQ(Text(Qorva::Test::Member(*json, "name")->_stringValue), Text(machine._MachineName));
}

TEST_F(MachineFormsTest, RenamingKeepsTheInitialName)
{
    NeverNullTransfer<Machine> made = Machine::Allocate(StaticString("linux"), StaticString("db<01>"));
    std::unique_ptr<Machine> machine(made.Release());
    // Angle brackets are stored as a backslash, an x and their hex code, < as \x3C and > as \x3E,
    // while the initial name keeps them.
    EXPECT_EQ(Text(machine->_MachineName), "db\\x3C01\\x3E");
    EXPECT_EQ(Text(machine->GetInitialName()), "db<01>");
    // The two names already differ here, so being relabelled cannot be a comparison of them; it
    // takes a call to ChangeMachineName.
    EXPECT_FALSE(machine->IsRelabelled());
    machine->ChangeMachineName(StaticString("primary"));
    EXPECT_EQ(Text(machine->_MachineName), "primary");
    EXPECT_EQ(Text(machine->GetInitialName()), "db<01>");
    EXPECT_TRUE(machine->IsRelabelled());
    std::unique_ptr<Machine> next(Machine::Allocate(StaticString("linux"), StaticString("db02")).Release());
    // Ids are handed out in sequence, and the renaming in between used none up.
    EXPECT_EQ(next->GetId(), machine->GetId() + 1);
}

} // namespace
} // namespace Qorva
