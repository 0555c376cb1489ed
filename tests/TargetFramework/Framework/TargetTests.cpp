/*
 * Drives a target through the collector fixture: the poll interval check in its constructor,
 * device filtering, machine lookup, one option, error building and event publishing. Most checks
 * call the target and look at the return value or the filled list at once. A sent error or a
 * published event is seen only through the collector's records, so those tests pump the collector
 * until a record appears and then read it. Table tests name the current row with SCOPED_TRACE, so
 * a failure inside the loop tells which row broke.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Framework/Exception.h"
#include "Core/Json/Json.h"
#include "Support/CollectorTest.h"
#include "Support/TestStrings.h"
#include "TargetFramework/Messaging/TargetCallback.h"
#include "VmSoap/Ostiv_IgnoreDevice_ostivconfig.h"

using namespace Qorva;
using Qorva::Test::TestTarget;

class TargetTest : public Qorva::Test::CollectorTest
{
};

TEST_F(TargetTest, ThePollIntervalMustFitTheFiveSecondClock)
{
    struct Row
    {
        int seconds;
        int ticksPerPoll;
    };
    // The tick count is the interval divided by 5: 120 / 5 = 24 and 5 / 5 = 1. Zero is accepted as
    // well and gives zero ticks.
    for (Row row : {Row{120, 24}, Row{5, 1}, Row{0, 0}}) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(AddTestTarget("t", row.seconds).TicksPerPoll(), row.ticksPerPoll);
    }
    // None of these is a multiple of 5: 121 leaves a remainder of 1 just above the accepted 120,
    // and 3 is shorter than one tick.
    for (int seconds : {7, 121, 3}) {
        SCOPED_TRACE(seconds);
        try {
            // Built directly on the stack because the constructor itself must throw; the next line
            // is reached only when it did not.
            TestTarget target(collector.get(), "t", seconds);
            ADD_FAILURE() << "accepted";
        } catch (Exception const& error) {
            EXPECT_EQ(error.getExceptionType().std_str(), "Failed Validation");
            EXPECT_EQ(error.getMessage().std_str(), "The target polling interval of " + std::to_string(seconds) +
                                                        " is not a legal value.  It must be an interval of 5 seconds.");
        }
    }
}

TEST_F(TargetTest, AFilterPicksTheFirstDeviceMatchingDeviceAndMachineName)
{
    TestTarget& target = AddTestTarget("host");
    Machine& alpha = target.AddMachine("alpha");
    Machine& beta = target.AddMachine("beta");
    // Beta's disk is added before alpha's, so a filter that ignored the machine name would return
    // the wrong device for the alpha row.
    Device& betaSda = target.AddDevice(beta, "sda");
    Device& alphaSda = target.AddDevice(alpha, "sda");
    // A second device with the same machine and name: the filter must still yield one entry, and
    // it must be the earlier one.
    target.AddDevice(alpha, "sda");
    struct Row
    {
        const char* machine;
        const char* device;
        Device* expected;
    };
    // The last three rows find nothing: an unknown machine, an unknown device, and a machine name
    // that differs only in case, so matching is case-sensitive.
    std::vector<Row> rows = {
        {"alpha", "sda", &alphaSda},
        {"beta", "sda", &betaSda},
        {"gamma", "sda", nullptr},
        {"alpha", "sdz", nullptr},
        {"ALPHA", "sda", nullptr},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.machine) + "/" + row.device);
        Ostiv_IgnoreDevice_ostivconfig filter;
        filter.Machine = String(row.machine);
        filter.Device = String(row.device);
        // A new list for each row keeps the count free of earlier matches.
        SimpleList<Device*> found;
        target.ProcessFilter(&filter, found);
        if (row.expected == nullptr) {
            EXPECT_EQ(found.Count(), 0);
        } else {
            ASSERT_EQ(found.Count(), 1);
            EXPECT_EQ(found[0], row.expected);
        }
    }
}

TEST_F(TargetTest, MachinesOutsideTheListAreNone)
{
    TestTarget& target = AddTestTarget("host");
    Machine& only = target.AddMachine("m");
    EXPECT_EQ(target.GetMachine(0).ptr(), &only);
    // With one machine the only valid index is 0. One past the end and a negative index both give
    // a null pointer instead of throwing.
    EXPECT_TRUE(target.GetMachine(1).IsNull());
    EXPECT_TRUE(target.GetMachine(-1).IsNull());
}

TEST_F(TargetTest, GuestPerformanceIsOnlyForTheOptionTrueInAnyCase)
{
    struct Row
    {
        const char* value;
        bool enabled;
    };
    // A target on which the option was not set counts as disabled.
    EXPECT_FALSE(AddTestTarget("none").IsGrabPerfVMEnabled());
    for (Row row : {Row{"true", true}, Row{"TRUE", true}, Row{"False", false}, Row{"yes", false}, Row{"", false}}) {
        SCOPED_TRACE(row.value);
        // Each row gets its own target, so an option value set by an earlier row cannot affect
        // this one.
        TestTarget& target = AddTestTarget("t");
        target.SetOption("GuestVMPerformance", row.value);
        EXPECT_EQ(target.IsGrabPerfVMEnabled(), row.enabled);
    }
}

TEST_F(TargetTest, ErrorsAreBuiltForTheTargetWithTheirCodeAndText)
{
    TestTarget& target = AddTestTarget("host");
    // Release hands the generated error over to the local holder, which owns it from here on.
    NeverNullTransferable<CommunicationError> plain(target.GenerateError(0x20000FA1, String("plain text")).Release());
    EXPECT_EQ(&plain->GetTarget(), &target);
    EXPECT_EQ(plain->_code, 0x20000FA1);
    EXPECT_EQ(Qorva::Test::Text(plain->_message), "plain text");
    // The placeholders take the arguments by index: {0,s} becomes "login" and {1,n} becomes 3.
    NeverNullTransferable<CommunicationError> formatted(
        target.GenerateError(0x40000FA2, String("{0,s} failed {1,n} times"), FormatArgs(String("login"), 3)).Release());
    EXPECT_EQ(Qorva::Test::Text(formatted->_message), "login failed 3 times");

    // An error built without a message holds an empty string, not a null one, so readers of
    // _message need no null check for this case.
    CommunicationError untitled(&target, 5);
    EXPECT_EQ(Qorva::Test::Text(untitled._message), "");
    EXPECT_FALSE(untitled._message.IsNull());

    // The text comes first and the code second here, the reverse of GenerateError.
    target.SendError(String("sent"), 0x200007D2);
    ASSERT_TRUE(collector->PumpUntilCount("OnCommunicationError", 1));
    Qorva::Test::Callback error = collector->Callbacks("OnCommunicationError")[0];
    EXPECT_EQ(error.target, &target);
    EXPECT_EQ(error.text, "sent");
    EXPECT_EQ(error.code, 0x200007D2);
}

TEST_F(TargetTest, APublishedEventCarriesItsNameSourceAddressAndData)
{
    struct Row
    {
        const char* dataName;
        const char* eventName;
    };
    // An empty data name is filled with the published name, while a name already present is kept
    // in the payload.
    for (Row row : {Row{"", "given"}, Row{"own", "own"}}) {
        SCOPED_TRACE(row.dataName);
        TestTarget& target = AddTestTarget("source-host");
        // Kept as a raw pointer so the node can be filled in first; ownership passes on in the
        // Publish call, and data must not be used after it.
        Json* data = Json::GetRootNode().Release();
        data->_name = String(row.dataName);
        data->AddChildPropertyInt("n", 1);
        target.Publish(String("given"), NeverNullTransfer<Json>(data));
        ASSERT_TRUE(collector->PumpUntil([&] { return !collector->published.empty(); }));
        Qorva::Test::TestCollector::Published event = collector->published.back();
        // Without this the next row's wait would be satisfied at once by the old event. The event
        // was copied above, so clearing the list leaves it intact.
        collector->published.clear();
        EXPECT_EQ(event.target, &target);
        // The name handed to the collector is the Publish argument in both rows, even where the
        // payload's eventName is "own".
        EXPECT_EQ(event.eventName, "given");
        NeverNullTransferable<Json> parsed(Json::Parse(String(event.payload)).Release());
        std::vector<std::string> names;
        for (int i = 0; i < parsed->_children.Count(); ++i)
            names.push_back(Qorva::Test::Text(parsed->_children[i]->_name));
        // Comparing vectors fixes the order of the fields as well as their presence.
        EXPECT_EQ(names, (std::vector<std::string>{"eventName", "messageId", "correlationId", "source", "address", "data"}));
        auto text = [&](const char* name) { return Qorva::Test::Text(parsed->_children.GetItem(String(name))->_stringValue); };
        EXPECT_EQ(text("eventName"), row.eventName);
        EXPECT_EQ(text("messageId"), "");
        EXPECT_EQ(text("correlationId"), "");
        EXPECT_EQ(text("source"), "source-host");
        EXPECT_EQ(text("address"), "source-host");
        EXPECT_EQ(parsed->_children.GetItem(String("data"))->_children.GetItem(String("n"))->_intValue, 1);
    }
}
