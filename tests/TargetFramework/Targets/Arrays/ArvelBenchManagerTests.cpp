// The Arvel target under the array benchmarks' own manager (bench/ArrayBench.h), which knows no
// code of the target's: a notice reaches it as a notice, and its one outcome is the run's.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ArrayBench.h"
#include "ArrayTestSupport.h"
#include "TargetFramework/Targets/Arrays/ArvelArrayTarget.h"

using namespace Qorva;
using namespace Qorva::Test;

namespace {

constexpr int Fatal = 0x20000000;
// What a run downloads: one hourly archive.
constexpr char const* OneArchive = R"([{"id": "a0", "name": "archive_a0", "startTime": "2026-03-10T12:00:00.000Z", )"
                                   R"("endTime": "2026-03-10T13:00:00.000Z", "size": 1000}])";

class ArvelBenchManagerTest : public ArrayTargetTest
{
protected:
    // Pumps as the bench's main loop does, until the manager has its outcome or the deadline.
    static bool PumpUntilDone(Bench::CollectManager& manager)
    {
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        while (!manager.done && std::chrono::steady_clock::now() < end)
            manager.WaitAndPump(1000);
        return manager.done;
    }
};

// The login answered with one 302: to another port of the array's host the bench's run follows
// it and completes; to another server it ends with the refusal, never with the notice that the
// login was redirected (which is said in both).
TEST_F(ArvelBenchManagerTest, ALoginRedirectedOnceIsANoticeAndTheRunEndsByWhatFollows)
{
    struct Row
    {
        char const* name;
        // The Location's host: the array's own (its other port) or another server.
        char const* host;
        bool completed;
        int code;
        int loginsThere;
    } const rows[] = {
        {"another port of the array's host", "127.0.0.1", true, 0, 1},
        {"another server", "other.qorva.test", false, Fatal + 5003, 0},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        ArrayPeer there("arvel_array.py", "{}");
        std::string const location =
            "https://" + std::string(row.host) + ":" + std::to_string(there.Port()) + "/api/types/loginSessionInfo";
        ArrayPeer array("arvel_array.py", R"({"archives": )" + std::string(OneArchive) +
                                              R"(, "login": [{"redirect_url": ")" + location +
                                              R"("}, {"status": 200}]})");
        StopsWorkersFirst<Bench::CollectManager> manager;
        auto* target = new ArvelArrayTarget(NeverNull<TargetManager>(&manager), String(array.Address()), false);
        manager.AddTarget(NeverNullTransfer<Target>(target));
        Credentials credentials = MakeCredentials();
        target->BeginAuthenticate(CanBeNull<Credentials>(&credentials));
        ASSERT_TRUE(PumpUntilDone(manager));
        EXPECT_EQ(manager.completed, row.completed) << ::testing::PrintToString(LogLines("ERROR"));
        EXPECT_EQ(manager.code, row.code);
        EXPECT_EQ(manager.notices, 1);
        EXPECT_EQ(array.CountTargets("/api/types/loginSessionInfo"), 1);
        EXPECT_EQ(there.CountTargets("/api/types/loginSessionInfo"), row.loginsThere);
        EXPECT_TRUE(array.Problems().empty()) << array.Problems()[0];
        EXPECT_TRUE(there.Problems().empty()) << there.Problems()[0];
    }
}

} // namespace
