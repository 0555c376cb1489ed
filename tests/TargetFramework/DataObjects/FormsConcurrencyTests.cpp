// The element, the server record and the JSON of one machine are written on different threads
// (log writer, web-service client, main thread); in anonymous mode they must still only read.
// Run under ThreadSanitizer to see a race; in every build the texts must not change.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Support/InventoryDocuments.h"
#include "Support/SoapXmlDocuments.h"
#include "TargetFramework/DataObjects/DataObjectTesting.h"

namespace Qorva {
namespace {

using Qorva::Test::Text;

class FormsConcurrencyTest : public Qorva::Test::DataObjectTest
{
};

std::string Element(Machine const& machine)
{
    StringCat text;
    machine.WriteXmlTag(text, true);
    return Text(text);
}

std::string Record(Machine const& machine)
{
    Ostiv_ServerType_ostivdata record;
    machine.FillServer(NeverNull<Ostiv_ServerType_ostivdata>(&record), true);
    soapXmlOutDocument document;
    record.ToXml(NeverNull<soapXmlOutDocument>(&document), CanBeNull<IString>(), record.GetTagName(), false);
    return Text(document.GetText());
}

std::string JsonText(Machine const& machine)
{
    std::unique_ptr<Json> json(machine.GetJson(true).Release());
    return Text(json->ToString());
}

TEST_F(FormsConcurrencyTest, ElementAndRecordOfOneMachineWrittenAtOnceInAnonymousMode)
{
    SetAnonymous(true);
    // Pseudonymised custom values in processes, guests and the machine, and numbers the clamps
    // correct: everything a form could be tempted to write back into the machine.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        std::unique_ptr<Qorva::Test::Inventory> inventory = Qorva::Test::BuildInventory(Qorva::Test::InventoryFile("description.json"));
        Machine const& machine = *inventory->machines[0];
        std::string elementSeen;
        std::string recordSeen;
        std::string jsonSeen;
        std::atomic<int> ready{0};
        auto startTogether = [&ready] {
            ready.fetch_add(1);
            while (ready.load() < 3)
                std::this_thread::yield();
        };
        std::thread element([&] {
            startTogether();
            elementSeen = Element(machine);
        });
        std::thread record([&] {
            startTogether();
            recordSeen = Record(machine);
        });
        std::thread json([&] {
            startTogether();
            jsonSeen = JsonText(machine);
        });
        element.join();
        record.join();
        json.join();

        // Written again, one after the other, the forms are the same.
        EXPECT_EQ(elementSeen, Element(machine));
        EXPECT_EQ(recordSeen, Record(machine));
        EXPECT_EQ(jsonSeen, JsonText(machine));
    }
}

} // namespace
} // namespace Qorva
