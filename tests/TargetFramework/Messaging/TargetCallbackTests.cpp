#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Strings/Secret.h"
#include "Support/CollectorTest.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/DiskSerialNumber.h"
#include "TargetFramework/Messaging/PLogWriterMessages.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Messaging/TargetCallback.h"

using namespace Qorva;
using Qorva::Test::Callback;
using Qorva::Test::TestCollector;
using Qorva::Test::TestTarget;

namespace {

// Runs a function on a pool worker, as a target's own job would.
class FunctionJob : public Target::CustomTargetMessage
{
public:
    FunctionJob(NeverNull<Target> const& target, std::function<void()> work)
        : CustomTargetMessage(target), _work(std::move(work))
    {
    }
    void OnProcessCustomMessage(NeverNull<Target> const&) override { _work(); }

private:
    std::function<void()> _work;
};

void OnPool(TargetManager& manager, Target& target, std::function<void()> work)
{
    manager.PostCustomTargetMessage(NeverNullTransfer<Target::CustomTargetMessage>(new FunctionJob(&target, std::move(work))));
}

// What the pool worker read of a sudo answer.
struct SudoAnswer
{
    std::mutex mutex;
    bool arrived = false;
    bool heldMasked = false;
    std::string password;
    bool skip = false;
    std::thread::id thread;
};

// The application's answer to a sudo request, as a custom job of the target.
class ContinueSudo : public Target::CustomTargetMessage
{
public:
    ContinueSudo(NeverNull<Target> const& target, RequestSudoResponse* response, SudoAnswer& answer)
        : CustomTargetMessage(target), _response(response), _answer(answer)
    {
    }
    void OnProcessCustomMessage(NeverNull<Target> const&) override
    {
        Secret password(_response->_password);
        password.Decrypt();
        std::lock_guard<std::mutex> guard(_answer.mutex);
        _answer.heldMasked = _response->_password.GetPtr() == nullptr;
        _answer.password = Qorva::Test::Text(password);
        _answer.skip = _response->_skip;
        _answer.thread = std::this_thread::get_id();
        _answer.arrived = true;
    }

private:
    std::unique_ptr<RequestSudoResponse> _response;
    SudoAnswer& _answer;
};

// Notes that it ran.
class FlagState : public CustomMsgState
{
public:
    explicit FlagState(bool& ran) : _ran(ran) {}
    void ProcessCustomMsg(NeverNull<TargetManager> const&) override { _ran = true; }

private:
    bool& _ran;
};

} // namespace

class TargetCallbackTest : public Qorva::Test::CollectorTest
{
};

TEST_F(TargetCallbackTest, EachKindPostedFromAWorkerReachesItsOperationOnceOnThePumpingThread)
{
    TestTarget& target = AddTestTarget("host");
    Machine& machine = target.AddMachine("m");
    Device& device = target.AddDevice(machine, "sda");
    struct Row
    {
        const char* operation;
        std::function<void()> post;
        Callback expected;
    };
    std::vector<Row> rows = {
        {"OnNewDevice", [&] { target.OnNewDevice(new NewDevice(&target, &device)); },
         {"OnNewDevice", {}, &target, "", 0, 0, {&device}}},
        {"OnNewDevice", [&] { target.OnNewDevice(new NewDevice(&target)); }, {"OnNewDevice", {}, &target, "", 0, 0, {}}},
        {"OnDevicePollResultReceived", [&] { target.OnDevicePollResultReceived(new PollResults(&target)); },
         {"OnDevicePollResultReceived", {}, &target, "", 0, 0, {}}},
        {"OnCommunicationError", [&] { target.OnCommunicationError(new CommunicationError(&target, 0x400007D2)); },
         {"OnCommunicationError", {}, &target, "", 0x400007D2, 0, {}}},
        {"OnTargetNotice", [&] { target.SendNotice(String("Disk sdq of host is back")); },
         {"OnTargetNotice", {}, &target, "Disk sdq of host is back", 0, 0, {}}},
        {"OnAutheticationComplete", [&] { target.OnAutheticationComplete(new AuthenticationComplete(&target)); },
         {"OnAutheticationComplete", {}, &target, "", 0, 0, {}}},
        {"OnProgressUpdate",
         [&] {
             auto* update = new ProgressUpdate(&target, 3, 7);
             update->_text = FixedString(String("Reading archives"));
             target.OnProgressUpdate(update);
         },
         {"OnProgressUpdate", {}, &target, "Reading archives", 3, 7, {}}},
        {"OnRequestSudo", [&] { target.OnRequestSudo(new RequestSudoMsg(&target)); },
         {"OnRequestSudo", {}, &target, "", 0, 0, {}}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.operation);
        size_t before = collector->Callbacks().size();
        OnPool(*collector, target, row.post);
        ASSERT_TRUE(collector->PumpUntil([&] { return collector->Callbacks().size() > before; }));
        collector->MessagePumpAwake();
        std::vector<Callback> callbacks = collector->Callbacks();
        ASSERT_EQ(callbacks.size(), before + 1);
        Callback const& seen = callbacks.back();
        EXPECT_EQ(seen.kind, row.expected.kind);
        EXPECT_EQ(seen.thread, std::this_thread::get_id());
        EXPECT_EQ(seen.target, row.expected.target);
        EXPECT_EQ(seen.text, row.expected.text);
        EXPECT_EQ(seen.code, row.expected.code);
        EXPECT_EQ(seen.total, row.expected.total);
        EXPECT_EQ(seen.devices, row.expected.devices);
    }
    // Borrowed: the device outlived its message and is still the target's.
    ASSERT_EQ(target.DeviceCount(), 1);
    EXPECT_EQ(Qorva::Test::Text(target.GetDevice(0)->_Name), "sda");
}

TEST_F(TargetCallbackTest, EachNewDeviceIsLoggedWithItsSizesInGigabytesBeforeThePost)
{
    TestTarget& target = AddTestTarget("host");
    Machine& machine = target.AddMachine("web01");
    struct Row
    {
        const char* name;
        uint64_t blocks;
        uint64_t used;
        uint64_t free;
        const char* serial;
        const char* sizes;
    };
    std::vector<Row> rows = {
        {"sda", 2097152, 1048576, 1048576, "ABCDEFGHIJK", "size=1.00GB used=0.50GB free=0.50GB"},
        {"sdb", 0, 0, 0, nullptr, "size=0.00GB used=0.00GB free=0.00GB"},
        {"dm-3", 3145728, 1, 3145727, "", "size=1.50GB used=0.00GB free=1.50GB"},
        {"nvme0n1", 1ULL << 40, 1ULL << 39, 1ULL << 39, nullptr, "size=524288.00GB used=262144.00GB free=262144.00GB"},
    };
    auto* message = new NewDevice(&target);
    std::vector<std::string> expected;
    for (Row const& row : rows) {
        Device& device = target.AddDevice(machine, row.name);
        device._blocks = row.blocks;
        device._blocksUsed = row.used;
        device._blocksFree = row.free;
        if (row.serial != nullptr)
            device.SetSerialNumber(LinuxDiskSerialNumber(String(row.serial)));
        message->_devices.Add(&device);
        expected.push_back("[INFO ] Invoking OnNewDevice'" + std::string(row.name) + "' " + row.sizes +
                           " clusterId=" + std::to_string(device.GetClusterId()) + " index=" +
                           std::to_string(device.GetId()) + " sn='" + (row.serial ? row.serial : "") + "' 'web01'");
    }
    target.OnNewDevice(message);
    EXPECT_EQ(LogLines("Invoking OnNewDevice"), expected);
    ASSERT_TRUE(collector->PumpUntilCount("OnNewDevice", 1));
    EXPECT_EQ(collector->Callbacks("OnNewDevice")[0].devices.size(), rows.size());
}

TEST_F(TargetCallbackTest, TargetCallbacksAreDroppedWhileTheManagerStopsAndOtherMessagesNever)
{
    enum Phase { Idle, Polling, Stopped };
    struct Kind
    {
        const char* name;
        bool targetCallback;
        std::function<void(TestCollector&, TestTarget&, bool&)> post;
        // The operation recorded, or empty when the message notes itself.
        const char* operation;
    };
    std::vector<Kind> kinds = {
        {"NewDevice", true, [](TestCollector&, TestTarget& t, bool&) { t.OnNewDevice(new NewDevice(&t)); }, "OnNewDevice"},
        {"PollResults", true, [](TestCollector&, TestTarget& t, bool&) { t.OnDevicePollResultReceived(new PollResults(&t)); },
         "OnDevicePollResultReceived"},
        {"CommunicationError", true, [](TestCollector&, TestTarget& t, bool&) { t.SendError(String("lost"), 0x400007D2); },
         "OnCommunicationError"},
        {"TargetNotice", true, [](TestCollector&, TestTarget& t, bool&) { t.SendNotice(String("back")); },
         "OnTargetNotice"},
        {"AuthenticationComplete", true,
         [](TestCollector&, TestTarget& t, bool&) { t.OnAutheticationComplete(new AuthenticationComplete(&t)); },
         "OnAutheticationComplete"},
        {"ProgressUpdate", true, [](TestCollector&, TestTarget& t, bool&) { t.OnProgressUpdate(new ProgressUpdate(&t, 1, 2)); },
         "OnProgressUpdate"},
        {"RequestSudoMsg", true, [](TestCollector&, TestTarget& t, bool&) { t.OnRequestSudo(new RequestSudoMsg(&t)); },
         "OnRequestSudo"},
        {"PLogWriterErrorMsg", false,
         [](TestCollector& c, TestTarget&, bool&) { c.PostTargetCallback(new TargetManager::PLogWriterErrorMsg()); },
         "OnPLogWriterError"},
        {"CompressionCompleteMsg", false,
         [](TestCollector& c, TestTarget&, bool&) { c.PostTargetCallback(new TargetManager::CompressionCompleteMsg()); },
         "OnCompressionComplete"},
        {"CancelCompleteMsg", false,
         [](TestCollector& c, TestTarget&, bool&) { c.PostTargetCallback(new TargetManager::CancelCompleteMsg()); },
         "OnCancelComplete"},
        {"CustomMsg", false,
         [](TestCollector& c, TestTarget&, bool& ran) {
             c.PostTargetCallback(new CustomMsg(NeverNullTransfer<CustomMsgState>(new FlagState(ran))));
         },
         ""},
    };
    struct Route
    {
        Phase post;
        Phase pump;
        bool callbackDelivered;
    };
    std::vector<Route> routes = {
        {Idle, Idle, true},        {Polling, Polling, true},  {Idle, Stopped, false},
        {Polling, Stopped, false}, {Stopped, Stopped, false}, {Stopped, Polling, false},
    };
    state.Trace().Clear();
    auto enter = [](TestCollector& manager, Phase phase) {
        if (phase == Polling)
            manager.StartPollingByHand();
        else if (phase == Stopped)
            manager.StopPolling();
    };
    for (Kind const& kind : kinds) {
        for (Route const& route : routes) {
            SCOPED_TRACE(std::string(kind.name) + " posted in " + std::to_string(route.post) + ", pumped in " +
                         std::to_string(route.pump));
            StopsWorkersFirst<TestCollector> manager;
            auto* target = new TestTarget(&manager, "t");
            manager.AddTarget(NeverNullTransfer<Target>(target));
            enter(manager, route.post);
            bool ran = false;
            kind.post(manager, *target, ran);
            if (route.pump != route.post)
                enter(manager, route.pump);
            manager.MessagePumpAwake();
            bool delivered = *kind.operation != '\0' ? manager.Count(kind.operation) == 1 : ran;
            EXPECT_EQ(delivered, kind.targetCallback ? route.callbackDelivered : true);
        }
    }
    EXPECT_EQ(LogCount("[ERROR]"), 0);
}

TEST_F(TargetCallbackTest, ASudoAnswerReachesTheTargetsWorkerWithItsPasswordMaskedAndIntact)
{
    struct Row
    {
        const char* typed;
        bool skip;
    };
    for (Row row : {Row{"s3cret 'pass'", false}, Row{"", true}}) {
        SCOPED_TRACE(row.typed);
        TestTarget& target = AddTestTarget("sudo-host");
        SudoAnswer answer;
        target.onAuthenticate = [](TestTarget& self, CanBeNull<Credentials> const&) {
            self.OnRequestSudo(new RequestSudoMsg(&self));
        };
        collector->onCallback = [&](Callback const& callback) {
            if (callback.kind != "OnRequestSudo")
                return;
            Secret typed;
            typed.SetFromPlainText(String(row.typed));
            collector->PostCustomTargetMessage(new ContinueSudo(callback.target, new RequestSudoResponse(typed, row.skip), answer));
        };
        int requests = collector->Count("OnRequestSudo");
        target.BeginAuthenticate(CanBeNull<Credentials>());
        ASSERT_TRUE(collector->PumpUntilCount("OnRequestSudo", requests + 1));
        ASSERT_TRUE(Qorva::Test::Eventually([&] {
            std::lock_guard<std::mutex> guard(answer.mutex);
            return answer.arrived;
        }));
        collector->onCallback = nullptr;

        EXPECT_TRUE(answer.heldMasked);
        EXPECT_EQ(answer.password, row.typed);
        EXPECT_EQ(answer.skip, row.skip);
        EXPECT_NE(answer.thread, std::this_thread::get_id());
        if (*row.typed != '\0') {
            EXPECT_EQ(LogCount("s3cret"), 0);
        }
    }
}
