// The inventory JSON export: every active target adds its machines and disks (and guests when
// asked) on a pool worker; the file is written once the last target has reported.
#include <gtest/gtest.h>

#include <filesystem>

#include "Collecting/Inventory/TavisolInventoryHelper.h"
#include "Core/Framework/Exception.h"
#include "Core/Json/Json.h"
#include "Support/TestFiles.h"
#include "TargetFramework/DataObjects/DevicesTesting.h"
#include "TargetFramework/Framework/TargetInventoryExport.h"
#include "TargetFramework/Messaging/TargetManagerMessages.h"

namespace Qorva::Test {
namespace {

class InventoryExportTest : public DeviceTest
{
protected:
    InventoryExportTest()
    {
        TavisolInventoryHelper::Register();
        // Sends the export into this test's own folder, so a test can check both where the file
        // went and that nothing was written.
        state.State()->_tempDirectory = String(_folder.Path());
    }
    // Takes the inventory writer away again, so that none stays set for the tests that run after
    // this one.
    ~InventoryExportTest() override { SetTargetInventoryWriter(nullptr); }

    // Reads the exported file back as JSON. The count is tested a second time because EXPECT_EQ
    // carries on after a failure, and ASSERT_EQ cannot be used in a function that returns a value;
    // callers assert on the null pointer instead.
    std::unique_ptr<Json> ExportedDocument()
    {
        EXPECT_EQ(collector->GetInventoryFiles().Count(), 1);
        if (collector->GetInventoryFiles().Count() != 1)
            return nullptr;
        std::string const text = ReadWholeFile(Text(*collector->GetInventoryFiles()[0]));
        std::unique_ptr<Json> document(Json::Parse(String(text)).Release());
        return document;
    }

    // -1 tells an array that is not there from an empty one, which gives 0.
    static int Items(Json const* array) { return array == nullptr ? -1 : array->_items.Count(); }
    // Null when the object has no such member, which the test for the guest array relies on.
    static Json const* Member(Json const& object, char const* name)
    {
        return object._children.GetItem(StaticString(name));
    }

    TemporaryDirectory _folder{"inventory"};
};

TEST_F(InventoryExportTest, TwoTargetsGiveOneFileAfterTheSecondReport)
{
    TestTarget& first = AddTestTarget("alpha");
    Machine& m1 = first.AddMachine("host1");
    Disk(first, m1, "sda", 100, 0, 100);
    Disk(first, m1, "sdb", 200, 0, 200);
    TestTarget& second = AddTestTarget("beta");
    Disk(second, second.AddMachine("host2"), "sdc", 300, 0, 300);
    // One target that asks is enough for the guest array to appear. It stays empty here, since
    // neither target has guests.
    second.SetOption("GuestVMPerformance", "TRUE");

    collector->SaveInventory();
    EXPECT_EQ(LogCount("UI requesting SaveInventory()"), 1);
    ASSERT_TRUE(collector->PumpUntilCount("OnAllTargetsInventoryComplete", 1));
    // With two targets the outstanding count goes from 2 to 1 and then to 0; the log positions
    // show that the reports were counted one after the other.
    int const one = LogIndex("OnTargetInventoryComplete() outstanding targets:1");
    int const zero = LogIndex("OnTargetInventoryComplete() outstanding targets:0");
    ASSERT_GE(one, 0);
    EXPECT_GT(zero, one);

    std::unique_ptr<Json> document = ExportedDocument();
    ASSERT_TRUE(document);
    // Servers, disks and guests, and no fourth member. The counts below add up both targets: 1 + 1
    // machines and 2 + 1 disks.
    EXPECT_EQ(document->_children.Count(), 3);
    EXPECT_EQ(Items(Member(*document, "servers")), 2);
    EXPECT_EQ(Items(Member(*document, "disks")), 3);
    EXPECT_EQ(Items(Member(*document, "VmVirtualMachine")), 0);
    std::string const path = Text(*collector->GetInventoryFiles()[0]);
    EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(_folder.Path()));
}

TEST_F(InventoryExportTest, NoGuestArrayUnlessATargetAsks)
{
    TestTarget& target = AddTestTarget("alpha");
    Disk(target, target.AddMachine("host1"), "sda", 100, 0, 100);
    collector->SaveInventory();
    ASSERT_TRUE(collector->PumpUntilCount("OnAllTargetsInventoryComplete", 1));
    std::unique_ptr<Json> document = ExportedDocument();
    ASSERT_TRUE(document);
    // The member must be absent altogether: an empty array would mean that a target had asked for
    // guests and none were found.
    EXPECT_EQ(Member(*document, "VmVirtualMachine"), nullptr);
    EXPECT_EQ(Items(Member(*document, "disks")), 1);
}

TEST_F(InventoryExportTest, NoTargetNoFile)
{
    collector->SaveInventory();
    EXPECT_EQ(collector->GetOutstandingInventoryTargets(), 0);
    // The condition never holds, so this pumps messages for the whole 100 ms and gives a wrongly
    // sent completion time to arrive.
    EXPECT_FALSE(collector->PumpUntil([] { return false; }, std::chrono::milliseconds(100)));
    EXPECT_EQ(collector->Count("OnAllTargetsInventoryComplete"), 0);
    EXPECT_EQ(collector->GetInventoryFiles().Count(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(_folder.Path())));
}

TEST_F(InventoryExportTest, AReportBeforeAnyExportFails)
{
    // Posted without a SaveInventory() before it, so there is no document the report could belong
    // to.
    collector->PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(new TargetManager::TargetInventoryCompleteMsg()));
    try {
        // The message is handled inside the pump, on this thread, so the exception comes out of
        // this call and not out of the post above.
        collector->PumpUntil([] { return false; }, std::chrono::milliseconds(50));
        FAIL() << "no exception";
    } catch (RuntimeException const& error) {
        EXPECT_EQ(error.getMessage().std_str(), "OnTargetInventoryComplete() called when _inventoryJson was NULL");
    }
}

TEST_F(InventoryExportTest, AnonymousMachinesKeepTheirPseudonymsAndDisksNameThem)
{
    SetAnonymous(true);
    TestTarget& target = AddTestTarget("alpha");
    Machine& machine = target.AddMachine("secret-host");
    Disk(target, machine, "sda", 100, 0, 100);
    collector->SaveInventory();
    ASSERT_TRUE(collector->PumpUntilCount("OnAllTargetsInventoryComplete", 1));
    std::string const pseudonym = Text(machine._MachineName);
    // rfind with position 0 looks at the start only: 0 means that the name begins with "Server ".
    EXPECT_EQ(pseudonym.rfind("Server ", 0), 0u);
    std::unique_ptr<Json> document = ExportedDocument();
    ASSERT_TRUE(document);
    // The disk and the server entry must carry the same pseudonym, or a reader of the file could
    // not tell which machine a disk belongs to.
    Json const& disk = *Member(*document, "disks")->_items[0];
    EXPECT_EQ(Text(Member(disk, "machineName")->_stringValue), pseudonym);
    EXPECT_EQ(Text(Member(*Member(*document, "servers")->_items[0], "name")->_stringValue), pseudonym);
}

} // namespace
} // namespace Qorva::Test
