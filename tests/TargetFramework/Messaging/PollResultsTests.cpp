// Poll results: built on a pool worker, read on the main thread, deleted with their results
// but never with the objects they name; self-writing results reach the writer and the
// connection through the framework's one-call interfaces.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Collecting/Vmware/GuestVmPerfPollResult.h"
#include "TargetFramework/DataObjects/DevicesTesting.h"
#include "TargetFramework/Messaging/PollResults.h"

namespace Qorva::Test {
namespace {

// Counts destructor runs of the two counted result types below. It is atomic because results are
// built on a worker and the count is read on the main thread. It outlives a single test, so a test
// that relies on it resets it first.
std::atomic<int> g_deleted{0};

class CountedResult : public LinuxDevicePollResult
{
public:
    using LinuxDevicePollResult::LinuxDevicePollResult;
    // The override compiles only because the base destructor is virtual, so deleting through a
    // base pointer is counted too.
    ~CountedResult() override { ++g_deleted; }
};

class CountedExtensible : public ExtensiblePollResult
{
public:
    ~CountedExtensible() override { ++g_deleted; }
};

class PollResultsTest : public DeviceTest
{
};

TEST_F(PollResultsTest, APollPostedOnAWorkerIsReadOnTheMainThreadThenDeletedAlone)
{
    g_deleted = 0;
    TestTarget& target = AddTestTarget("alpha");
    Machine& machine = target.AddMachine("host1");
    Device& device = target.AddDevice(machine, "sdb");
    // The machine's list and the interface result below both point at this object; the test still
    // reads it after the results are gone.
    NetworkInterface* nic = new NetworkInterface(NeverNull<Machine>(&machine), String("eth0"), String("eth0"), 0);
    machine._NetworkInterfaces.Add(nic);
    std::thread::id worker;
    // Runs on a worker and writes to the test's locals by reference, so the test must wait for the
    // poll to arrive before reading them or returning.
    target.onFetch = [&](TestTarget& self, int sequence, DateTime time) {
        worker = std::this_thread::get_id();
        auto* results = new PollResults(NeverNull<Target>(&self));
        auto* disk = new CountedResult(NeverNull<Device>(&device), sequence, time);
        disk->_readIOPS = 42.0;
        results->_deviceResults.Add(disk);
        results->_machineResults.Add(new MachinePollResult(NeverNull<Machine>(&machine)));
        auto* interfaceResult = new NetworkInterfaceResult();
        interfaceResult->_interface = nic;
        results->_interfaceResults.Add(interfaceResult);
        results->_extensibleResults.Add(new CountedExtensible());
        // Ownership of the whole result tree passes on here, so the worker must not touch it
        // afterwards.
        self.OnDevicePollResultReceived(NeverNullTransfer<PollResults>(results));
    };
    std::thread::id reader;
    double readIOPS = 0.0;
    int counts[4] = {};
    // The results are deleted once the poll has been delivered, so the handler copies out the
    // counts and the value instead of keeping a pointer.
    collector->onPollResults = [&](PollResults& results) {
        reader = std::this_thread::get_id();
        counts[0] = results._deviceResults.Count();
        counts[1] = results._machineResults.Count();
        counts[2] = results._interfaceResults.Count();
        counts[3] = results._extensibleResults.Count();
        // The static cast is valid because the only device result added above is a CountedResult,
        // which derives from LinuxDevicePollResult.
        readIOPS = static_cast<LinuxDevicePollResult&>(*results._deviceResults[0])._readIOPS;
        // Nothing may be deleted while the handler is still reading.
        EXPECT_EQ(g_deleted.load(), 0);
    };
    DateTime time(637134336000000000ULL, false);
    target.BeginFetch(time);
    ASSERT_TRUE(collector->PumpUntilCount("OnDevicePollResultReceived", 1));
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(reader, std::this_thread::get_id());
    EXPECT_EQ(readIOPS, 42.0);
    // One entry in each of the four lists: 1 + 1 + 1 + 1 = 4.
    EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3], 4);
    // Two, not four: only the disk and the extensible result are counted types, and the machine
    // and interface results do not touch the counter.
    EXPECT_EQ(g_deleted.load(), 2);
    // The device, machine and interface are the target's and still usable.
    EXPECT_EQ(Text(device._Name), "sdb");
    EXPECT_EQ(Text(nic->_Name), "eth0");
    EXPECT_EQ(machine._NetworkInterfaces.Count(), 1);
}

TEST_F(PollResultsTest, AnEmptyPollReachesTheApplication)
{
    TestTarget& target = AddTestTarget("alpha");
    target.onFetch = [](TestTarget& self, int, DateTime) {
        self.OnDevicePollResultReceived(NeverNullTransfer<PollResults>(new PollResults(NeverNull<Target>(&self))));
    };
    // Starts at -1 so that a handler that did not run cannot be mistaken for a poll with zero
    // results.
    int total = -1;
    collector->onPollResults = [&](PollResults& results) {
        total = results._deviceResults.Count() + results._machineResults.Count() + results._interfaceResults.Count() +
                results._extensibleResults.Count();
    };
    DateTime time(637134336000000000ULL, false);
    target.BeginFetch(time);
    ASSERT_TRUE(collector->PumpUntilCount("OnDevicePollResultReceived", 1));
    EXPECT_EQ(total, 0);
}

class RecordingWriter : public IPLogWriterInvalidation
{
public:
    void InvalidateMachinesAndDevices() override { ++calls; }
    int calls = 0;
};

class RecordingConnection : public IGuestVmPerformanceSink
{
public:
    void AddGuestVmPerformance(NeverNull<GuestVmPerfPollResult> const& result) override
    {
        // Copies the text and the count, so the checks do not depend on the result object.
        uuid = Text(result->_instanceUuid);
        values = result->_values.Count();
    }
    std::string uuid;
    // Stays at -1 until the call arrives, which tells a missing call from a result with no values.
    int values = -1;
};

TEST_F(PollResultsTest, AGuestResultReachesTheWriterAndTheConnectionThroughOneCallEach)
{
    GuestVmPerfPollResult guest;
    guest._instanceUuid = String("4210-abcd");
    guest._values.Add(new CustomKeyValue("cpu.usage", String("12"), nullptr));
    // Both updates go through the base reference, as a caller that knows only ExtensiblePollResult
    // would make them, so the overrides must be reached by virtual dispatch.
    ExtensiblePollResult& result = guest;
    RecordingWriter writer;
    RecordingConnection connection;
    result.UpdateZelvanFile(NeverNull<IPLogWriterInvalidation>(&writer));
    result.UpdateOstivWebService(NeverNull<IGuestVmPerformanceSink>(&connection));
    EXPECT_EQ(writer.calls, 1);
    EXPECT_EQ(connection.uuid, "4210-abcd");
    EXPECT_EQ(connection.values, 1);
    // The base writes nothing anywhere.
    CountedExtensible plain;
    plain.UpdateZelvanFile(NeverNull<IPLogWriterInvalidation>(&writer));
    // Still 1 from the guest result's call above, so the plain result added no call of its own.
    EXPECT_EQ(writer.calls, 1);
}

} // namespace
} // namespace Qorva::Test
