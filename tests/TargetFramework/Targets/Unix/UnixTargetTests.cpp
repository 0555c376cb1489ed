// The Unix host target: the back-end chosen from the uname text, the distribution search, the
// discovery with its sudo exchange, the polls and the error reporting.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "Core/Framework/Credentials.h"
#include "Core/Framework/Exception.h"

#include "Core/Strings/Secret.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Messaging/TargetCallback.h"
#include "TargetFramework/Targets/Unix/UnixHostTesting.h"
#include "VmSoap/Ostiv_IgnoreDevice_ostivconfig.h"

namespace Qorva::Test {
namespace {

// Spelled out in full, double space included, because tests compare it with the callback text
// exactly. The host name is part of it, so a target checked against it must keep the default name
// host1.
std::string const NoDevicesText = "Failed to detect any devices for host1.  Support for this kernel version and/or "
                                  "the configuration of this system is not yet available.";

// Gives each test a Linux host that discovers cleanly: one distribution file in the root folder
// and three disks in the shared script. Tests change the script before they start a discovery,
// since the back-end reads it while the discovery runs.
class UnixTargetTest : public UnixHostTest
{
protected:
    UnixTargetTest()
    {
        // Lands in the root folder only. Targets added with a folder of their own do not see it,
        // which lets the distribution tests start from an empty tree.
        HostFile("/etc/debian_version", "12.11\n");
        // The numbers are total, free and used blocks, in that order: sda has 1000 blocks, 400
        // free and 600 used.
        script.disks = {{"sda", 1000, 400, 600}, {"sdb", 2000, 0, 2000}, {"sdc", 3000, 1000, 2000}};
    }

    std::string MachineOs(RecordedHost& target)
    {
        // A missing machine becomes a marker text, so a failed discovery shows up as a readable
        // mismatch instead of a null dereference.
        CanBeNull<Machine> machine = target.GetMachine(0);
        return machine.IsNull() ? "<no machine>" : Text(machine->_OperatingSystem);
    }

    // Answers every sudo request of the target with the password, or skips.
    void AnswerSudo(RecordedHost& target, char const* password, bool skip)
    {
        // The handler keeps a reference to the target and the bare password pointer, so both must
        // outlive it; callers pass string literals. It stays installed until onCallback is set
        // again.
        collector->onCallback = [this, &target, password, skip](Callback const& callback) {
            if (callback.kind != "OnRequestSudo")
                return;
            Secret secret;
            secret.SetFromPlainText(String(password));
            // The answer goes back through the collector's message queue and not by a direct call.
            // The password is sent even with a skip, so the target has to look at the flag to tell
            // the two apart.
            collector->PostCustomTargetMessage(NeverNullTransfer<Target::CustomTargetMessage>(
                new ContinueSudoMsg(NeverNull<UnixTarget>(&target),
                                    NeverNullTransfer<RequestSudoResponse>(new RequestSudoResponse(secret, skip)))));
        };
    }
};

// A supported system is recognised by the protocol its machine reports, an unsupported one by its
// error code, text and status. The match depends on case: "a linux box" is accepted while "LINUX"
// is refused.
TEST_F(UnixTargetTest, TheUnameTextChoosesTheBackEnd)
{
    struct Case
    {
        // Null makes the fixture record an empty uname text, which must still lead to the Linux
        // back-end.
        char const* uname;
        // Null marks a system that must be refused; the two error fields count only then.
        char const* protocol;
        int errorCode;
        std::string errorText;
    } const cases[] = {
        {nullptr, "linuxfixturesysstats", 0, ""},
        {"Linux 6.1.0-18-amd64", "linuxfixturesysstats", 0, ""},
        {"a linux box", "linuxfixturesysstats", 0, ""},
        {"SunOS 5.11 11.4", "solaris", 0, ""},
        {"solaris", "solaris", 0, ""},
        {"HP-UX B.11.31", "hpux", 0, ""},
        {"AIX 7.2", nullptr, 0x200007D3,
         "Server 'host1' is running the operating system 'AIX 7.2'. At this time this operating system is not "
         "currently supported by Brenvale.\n"},
        {"LINUX", nullptr, 0x200007D3,
         "Server 'host1' is running the operating system 'LINUX'. At this time this operating system is not currently "
         "supported by Brenvale.\n"},
        {"VMkernel 7.0.3", nullptr, 0x200007D3,
         "host1 is a VMware ESX server.  Brenvale only supports communication with vCenter servers."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.uname == nullptr ? "unset" : c.uname);
        // One collector serves all rows, so its counts keep growing. Each row compares against the
        // counts taken before its own target starts.
        int const completes = collector->Count("OnAutheticationComplete");
        int const errors = collector->Count("OnCommunicationError");
        RecordedHost& target = AddFixtureTarget(c.uname);
        ASSERT_TRUE(Discover(target));
        if (c.protocol != nullptr) {
            EXPECT_EQ(collector->Count("OnAutheticationComplete"), completes + 1);
            EXPECT_EQ(Text(target.GetMachine(0)->_Protocol), c.protocol);
            EXPECT_EQ(target.GetStatus(), UnixTarget::StatusReady);
            continue;
        }
        EXPECT_EQ(collector->Count("OnAutheticationComplete"), completes);
        ASSERT_EQ(collector->Count("OnCommunicationError"), errors + 1);
        Callback const error = collector->Callbacks("OnCommunicationError").back();
        EXPECT_EQ(error.code, c.errorCode);
        EXPECT_EQ(error.text, c.errorText);
        EXPECT_EQ(target.GetStatus(), UnixTarget::StatusError);
        // The log also spans the whole test. A count of one holds because each refused uname text
        // appears in a single row.
        EXPECT_EQ(LogCount(std::string(c.uname) + " is not currently supported."), 1);
    }
}

// Each row lists the files present and the name expected from them. Empty or blank files are
// passed over, a Debian version gets "Debian " in front, and lsb-release counts only if both its
// ID and its release can be read. With "22.04=x" as the release, the search goes on to
// debian_version and gives "Debian bookworm".
TEST_F(UnixTargetTest, TheDistributionSearchTakesTheFirstFileThatGivesALine)
{
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> files;
        std::string os;
    } const cases[] = {
        {{{"/etc/debian_version", "11.6\n"}}, "Debian 11.6"},
        {{{"/etc/redhat-release", ""}, {"/etc/gentoo-release", "Gentoo Base System release 2.14\n"}},
         "Gentoo Base System release 2.14"},
        {{{"/etc/fedora-release", "Fedora release 39\n"}, {"/etc/debian_version", "11.6\n"}}, "Fedora release 39"},
        {{{"/etc/centos-release", "\n"}, {"/etc/debian_version", " \n"}, {"/proc/version", "Linux version 6.1.0\n"}},
         "Linux version 6.1.0"},
        {{{"/etc/lsb-release", "DISTRIB_ID=Ubuntu\nDISTRIB_RELEASE=22.04\nDISTRIB_CODENAME=jammy\n"}}, "Ubuntu 22.04"},
        {{{"/etc/lsb-release", "DISTRIB_ID=Ubuntu\n"}, {"/etc/debian_version", "11.6\n"}}, "Debian 11.6"},
        {{{"/etc/lsb-release", "DISTRIB_ID=Ubuntu\nDISTRIB_RELEASE=22.04=x\n"}, {"/etc/debian_version", "bookworm\n"}},
         "Debian bookworm"},
        {{{"/proc/version", "Linux version 6.1.0 (gcc 12)\n"}}, "Linux version 6.1.0 (gcc 12)"},
        // A remote cat that was refused hands on its complaint in the file's place: no system.
        {{{"/etc/debian_version", "cat: /etc/debian_version: Permission denied\n"},
          {"/proc/version", "Linux version 6.1.0\n"}},
         "Linux version 6.1.0"},
        {{}, "UnknownLinux"},
    };
    // Every row gets a fresh folder, starting with /host1. In a shared one, files of earlier rows
    // would still be there and could win the search.
    int folder = 0;
    for (Case const& c : cases) {
        std::string const at = "/host" + std::to_string(++folder);
        for (auto const& [path, text] : c.files)
            HostFile(path, text, at);
        RecordedHost& target = AddFixtureTarget(nullptr, "host1", at);
        ASSERT_TRUE(Discover(target));
        EXPECT_EQ(MachineOs(target), c.os) << folder;
    }
    // Only the row without files runs through the whole search and finds nothing, so this line is
    // logged once although other rows read /proc/version too.
    EXPECT_EQ(LogCount("Failed to read /proc/version to get the operating system."), 1);
    // The refused cat must leave a trace in the log, quoting the complaint, even though the search
    // goes on and finds a name elsewhere.
    EXPECT_EQ(LogCount("[ERROR] cat /etc/debian_version failed on host1: it said 'cat: /etc/debian_version: "
                       "Permission denied'; its values are left out."),
              1);
}

// With the connection gone before the search, finding no file says nothing about the system. The
// target must not fall back to UnknownLinux and go on to look for disks.
TEST_F(UnixTargetTest, ALostConnectionEndsTheSearchSilently)
{
    RecordedHost& target = AddFixtureTarget(nullptr, "host1", "/empty");
    // Cut before the discovery begins. Discover still returns, because it waits for
    // authenticationsDone to rise and not for a callback.
    target.CutConnection();
    ASSERT_TRUE(Discover(target));
    EXPECT_EQ(script.CallCount("FindDevices"), 0);
    EXPECT_EQ(collector->Callbacks().size(), 0u);
    // No error is sent, so nothing moves the status on from discovering.
    EXPECT_EQ(target.GetStatus(), UnixTarget::StatusDiscovering);
}

TEST_F(UnixTargetTest, ADiscoveryReportsItsDisksAfterDiscoveryCompleteThenCompletes)
{
    RecordedHost& target = AddFixtureTarget();
    ASSERT_TRUE(Discover(target));
    // The order matters as well as the set: disks come first, and the inventory calls follow only
    // once the device search is over.
    EXPECT_EQ(script.Calls(), (std::vector<std::string>{"FindDevices", "GetDomain", "GetCpuInfo", "GetMemoryInfo",
                                                        "GetInstalledApps"}));
    std::vector<Callback> const callbacks = collector->Callbacks();
    // Three disks with one callback each, then the completion. A listener can therefore rely on
    // knowing the disks by the time it hears that authentication is complete.
    ASSERT_EQ(callbacks.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(callbacks[i].kind, "OnNewDevice");
        ASSERT_EQ(callbacks[i].devices.size(), 1u);
        // Compares addresses: the callback must carry the very objects the target holds, in the
        // order of its list.
        EXPECT_EQ(callbacks[i].devices[0], target.GetDevice(i).ptr());
    }
    EXPECT_EQ(callbacks[3].kind, "OnAutheticationComplete");
    EXPECT_EQ(LogCount("Discovery Complete."), 1);
    EXPECT_EQ(LogCount("Gathering information from 'host1'."), 1);
    EXPECT_EQ(target.GetStatus(), UnixTarget::StatusReady);
    EXPECT_TRUE(target.IsDiscoveryComplete());
    // The recorded host's commands run in the local shell, so the user found is the one running
    // the tests. An unset USER is expected as an empty text.
    EXPECT_EQ(Text(target._shellUser), std::getenv("USER") != nullptr ? std::getenv("USER") : "");
    // Index 3 is one past the last of the three disks and must give null.
    EXPECT_FALSE(target.GetDevice(3).ptr() != nullptr);
}

// A main-thread reader of the disk list waits while the back-end discovers.
TEST_F(UnixTargetTest, FindDevicesRunsUnderTheTargetLock)
{
    std::future<int> reader;
    bool blocked = false;
    // The hook runs inside the back-end's search, while the target should hold its lock. Its wait
    // must have a limit: the reader cannot finish before the hook returns, so an open-ended wait
    // would deadlock.
    script.onFindDevices = [&](UnixTarget& target) {
        // The async policy is needed. A deferred task would make wait_for answer "deferred"
        // instead of "timeout", and blocked would stay false.
        reader = std::async(std::launch::async, [&target] { return target.DeviceCount(); });
        blocked = reader.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout;
    };
    RecordedHost& target = AddFixtureTarget();
    ASSERT_TRUE(Discover(target));
    EXPECT_TRUE(blocked);
    // Once the lock is released the reader gets through, and it sees the finished list of three
    // disks, not a partial one.
    EXPECT_EQ(reader.get(), 3);
}

// For Linux an empty disk list is an error whatever the back-end answers, even FindDone. The three
// rounds share one script and one log, hence the count of three at the end.
TEST_F(UnixTargetTest, ALinuxHostWithoutDisksEndsInError)
{
    for (int findResult : {UnixVariant::FindDone, UnixVariant::FindFailed, UnixVariant::FindSudoRejected}) {
        script.disks.clear();
        script.findResult = findResult;
        RecordedHost& target = AddFixtureTarget();
        ASSERT_TRUE(Discover(target));
        Callback const error = collector->Callbacks("OnCommunicationError").back();
        EXPECT_EQ(error.code, 0x200007D2);
        EXPECT_EQ(error.text, NoDevicesText);
        EXPECT_EQ(target.GetStatus(), UnixTarget::StatusError);
    }
    EXPECT_EQ(LogCount("Failed to detect any devices using all known Linux Kernel variants."), 3);
    // The inventory is not started for a host without disks.
    EXPECT_EQ(script.CallCount("GetDomain"), 0);
    EXPECT_EQ(collector->Count("OnAutheticationComplete"), 0);
}

// A Linux back-end that found disks and still answered "failed" completes the discovery.
TEST_F(UnixTargetTest, ALinuxHostWithDisksCompletesWhateverTheAnswer)
{
    // The three default disks stay scripted, so only the answer is bad. On Linux the disks found
    // decide the outcome, not the answer.
    script.findResult = UnixVariant::FindFailed;
    RecordedHost& target = AddFixtureTarget();
    ASSERT_TRUE(Discover(target));
    EXPECT_EQ(collector->Count("OnAutheticationComplete"), 1);
}

// Here the back-end's answer decides, unlike on Linux: the script still lists its three disks, yet
// a failed answer ends in error.
TEST_F(UnixTargetTest, SolarisAndHpUxReportNoDevicesUnlessTheBackEndSucceeds)
{
    script.findResult = UnixVariant::FindFailed;
    for (char const* uname : {"SunOS 5.10", "HP-UX B.11.31"}) {
        RecordedHost& target = AddFixtureTarget(uname);
        ASSERT_TRUE(Discover(target));
        EXPECT_EQ(collector->Callbacks("OnCommunicationError").back().text, NoDevicesText);
        EXPECT_EQ(target.GetStatus(), UnixTarget::StatusError);
    }
    // A shorter log line than the Linux one, which speaks of kernel variants; the callback text is
    // the same for both.
    EXPECT_EQ(LogCount("Failed to detect any devices."), 2);
    EXPECT_EQ(collector->Count("OnAutheticationComplete"), 0);
}

TEST_F(UnixTargetTest, AnUnregisteredBackEndFindsNoDevicesNeverASuccess)
{
    // Removes the back-end for Solaris alone. Nothing has to be put back, as the fixture's
    // destructor clears all the kinds anyway.
    ScriptedUnixVariant::Install(nullptr, {UnixVariantKind::Solaris});
    RecordedHost& target = AddFixtureTarget("SunOS 5.11");
    ASSERT_TRUE(Discover(target));
    EXPECT_EQ(collector->Callbacks("OnCommunicationError").back().text, NoDevicesText);
    EXPECT_EQ(collector->Count("OnAutheticationComplete"), 0);
}

TEST_F(UnixTargetTest, NoInventoryWhenTheConnectionFailsFirst)
{
    // The cast holds because every target of these tests is made by AddFixtureTarget as a
    // RecordedHost.
    script.onFindDevices = [](UnixTarget& target) { static_cast<RecordedHost&>(target).CutConnection(); };
    RecordedHost& target = AddFixtureTarget("SunOS 5.11");
    ASSERT_TRUE(Discover(target));
    // The search itself ran, but none of the inventory calls may follow on a dead connection, and
    // no callback may report the disks or an error.
    EXPECT_EQ(script.Calls(), std::vector<std::string>{"FindDevices"});
    EXPECT_EQ(collector->Callbacks().size(), 0u);
}

// FindDevices runs once and asks for sudo; each answer then leads to one ContinueFindDevices. A
// rejected password asks again, so rejected followed by done makes two requests and two continues.
// After a skip, the same rejected result ends the exchange after one request.
TEST_F(UnixTargetTest, ASudoRequestIsAnsweredThroughContinueFindDevices)
{
    struct Case
    {
        bool skip;
        std::vector<int> continueResults;
        int requests;
        int continues;
    } const cases[] = {
        {false, {UnixVariant::FindDone}, 1, 1},
        {false, {UnixVariant::FindSudoRejected, UnixVariant::FindDone}, 2, 2},
        // A skip is final: the answer is not read.
        {true, {UnixVariant::FindSudoRejected}, 1, 1},
    };
    // Install takes a bare pointer. Holding the scripts by unique_ptr keeps their addresses fixed
    // while the vector grows, and keeps them alive until the last row is done.
    std::vector<std::unique_ptr<UnixScript>> scripts;
    for (Case const& c : cases) {
        scripts.push_back(std::make_unique<UnixScript>());
        UnixScript& local = *scripts.back();
        local.findResult = UnixVariant::FindNeedsSudo;
        local.disks.clear();
        // The first search finds nothing, so the single disk counted below can only have come from
        // the continued one.
        local.disksOnContinue = {{"sdd", 100, 0, 100}};
        local.continueResults = c.continueResults;
        ScriptedUnixVariant::Install(&local, {UnixVariantKind::Linux});
        RecordedHost& target = AddFixtureTarget();
        AnswerSudo(target, "pw", c.skip);
        int const completes = collector->Count("OnAutheticationComplete");
        int const requests = collector->Count("OnRequestSudo");
        target.BeginAuthenticate(CanBeNull<Credentials>());
        ASSERT_TRUE(collector->PumpUntilCount("OnAutheticationComplete", completes + 1));
        EXPECT_EQ(collector->Count("OnRequestSudo") - requests, c.requests);
        EXPECT_EQ(local.CallCount("FindDevices"), 1);
        EXPECT_EQ(local.CallCount("ContinueFindDevices"), c.continues);
        EXPECT_EQ(local.skipSudoSeen.load(), c.skip);
        EXPECT_EQ(target.DeviceCount(), 1);
        // The handler refers to this row's target, which is shut down next, so it is removed
        // first.
        collector->onCallback = nullptr;
        target.ShutdownTarget();
    }
    // The local scripts die with this test's body, before the fixture's destructor runs. The
    // installed pointer must go back to the fixture's own script by then.
    ScriptedUnixVariant::Install(&script, {UnixVariantKind::Linux});
}

// The continued discovery grows the disk list while the main thread reads it.
TEST_F(UnixTargetTest, TheMainThreadReadsTheDisksWhileAContinuedDiscoveryAddsThem)
{
    script.findResult = UnixVariant::FindNeedsSudo;
    script.disks.clear();
    // A long list gives the reads below a fair chance to overlap with the growth.
    for (int i = 0; i < 1000; ++i)
        script.disksOnContinue.push_back({"disk" + std::to_string(i), 100, 0, 100});
    RecordedHost& target = AddFixtureTarget();
    AnswerSudo(target, "pw", false);
    target.BeginAuthenticate(CanBeNull<Credentials>());
    int reads = 0;
    bool consistent = true;
    // The reads sit in the pump's condition, so they run on the test's thread between messages
    // while the discovery adds disks elsewhere.
    ASSERT_TRUE(collector->PumpUntil([&] {
        for (int k = 0; k < 50; ++k) {
            int const count = target.DeviceCount();
            CanBeNull<Device> last = target.GetDevice(count - 1);
            // Count and disk are fetched by two separate calls. That works because the list only
            // grows here, so count - 1 stays a valid index. With a count of 0 the index is -1,
            // which gives null and is accepted. The block check shows that a disk is filled in
            // before it becomes visible.
            consistent = consistent && (count == 0 || (!last.IsNull() && last->_blocks == 100));
            ++reads;
        }
        return collector->Count("OnAutheticationComplete") == 1;
    }));
    EXPECT_TRUE(consistent);
    EXPECT_EQ(target.DeviceCount(), 1000);
    EXPECT_GT(reads, 0);
}

// Only a ready target polls, or a reconnecting one whose reconnect succeeds, which is ready again
// afterwards. In every other state Fetch must neither send a result nor touch the status.
TEST_F(UnixTargetTest, APollActsOnlyWhenReadyOrReconnected)
{
    RecordedHost& target = AddFixtureTarget();
    ASSERT_TRUE(Discover(target));
    struct Case
    {
        int32_t status;
        bool reconnects;
        bool polled;
        int32_t after;
    } const cases[] = {
        {UnixTarget::StatusCreated, false, false, UnixTarget::StatusCreated},
        {UnixTarget::StatusDiscovering, false, false, UnixTarget::StatusDiscovering},
        {UnixTarget::StatusReady, false, true, UnixTarget::StatusReady},
        {UnixTarget::StatusFetching, false, false, UnixTarget::StatusFetching},
        {UnixTarget::StatusError, false, false, UnixTarget::StatusError},
        {UnixTarget::StatusReconnecting, false, false, UnixTarget::StatusReconnecting},
        {UnixTarget::StatusReconnecting, true, true, UnixTarget::StatusReady},
    };
    DateTime time(637134336000000000ULL, false);
    for (Case const& c : cases) {
        int const polls = collector->Count("OnDevicePollResultReceived");
        target.SetStatus(c.status);
        target.reconnects = c.reconnects;
        target.Fetch(7, time);
        // The condition is never true, so this pumps for the full 20 ms. Rows that expect no
        // result need that time to show that none arrives.
        collector->PumpUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_EQ(collector->Count("OnDevicePollResultReceived") - polls, c.polled ? 1 : 0) << c.status;
        EXPECT_EQ(target.GetStatus(), c.after) << c.status;
    }
}

TEST_F(UnixTargetTest, APollBuildsOneResultWithTheMachineAndEachDisk)
{
    script.counters = [](int disk, int poll) {
        linux_poll_t sample;
        // Reads grow by 120 per poll for the first disk, 240 for the second and 360 for the third.
        // Over the 120 seconds between polls that is 1, 2 and 3 reads per second.
        sample.read_ios = static_cast<uint32_t>(poll * 120 * (disk + 1));
        sample.read_sectors = static_cast<uint64_t>(poll) * 960;
        sample.read_ticks = static_cast<uint32_t>(poll * 600);
        return sample;
    };
    RecordedHost& target = AddFixtureTarget();
    ASSERT_TRUE(Discover(target));
    std::vector<int> deviceResults;
    std::vector<double> readIOPS;
    uint64_t freeMemory = 0;
    collector->onPollResults = [&](PollResults& results) {
        deviceResults.push_back(results._deviceResults.Count());
        for (DevicePollResult* result : results._deviceResults)
            readIOPS.push_back(static_cast<LinuxDevicePollResult*>(result)->_readIOPS);
        // Stays at zero if the machine's result is missing or doubled, and the check on the free
        // memory then fails.
        if (results._machineResults.Count() == 1)
            freeMemory = results._machineResults[0]->_freeMemoryKB;
    };
    DateTime time(637134336000000000ULL, false);
    for (int poll = 0; poll < 2; ++poll) {
        target.Fetch(poll, time);
        time.AddSeconds(120);
    }
    ASSERT_TRUE(collector->PumpUntilCount("OnDevicePollResultReceived", 2));
    // Rates need two samples. The first poll only sets the base and carries no disk results; the
    // second has one for each disk.
    EXPECT_EQ(deviceResults, (std::vector<int>{0, 3}));
    EXPECT_EQ(readIOPS, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(freeMemory, 4096u);
}

TEST_F(UnixTargetTest, ADiskRemovedWhileItsResultsWaitIsSkippedWhenTheyAreHandled)
{
    RecordedHost& target = AddFixtureTarget();
    ASSERT_TRUE(Discover(target));
    std::vector<std::string> names;
    collector->onPollResults = [&](PollResults& results) {
        for (DevicePollResult* result : results._deviceResults)
            names.push_back(Text(result->GetDevice()._Name));
    };
    DateTime time(637134336000000000ULL, false);
    for (int poll = 0; poll < 2; ++poll) {
        // Fetch queues its results, and nothing is pumped inside this loop, so both polls are
        // still unhandled when the disk is removed.
        target.Fetch(poll, time);
        time.AddSeconds(120);
    }
    // Both polls' results wait in the queue while the user removes the second disk.
    target.RemoveDevice(NeverNull<Device>(target.GetDevice(1).ptr()));
    ASSERT_TRUE(collector->PumpUntilCount("OnDevicePollResultReceived", 2));
    // Only the second poll has disk results, so each remaining disk is named once, and sdb is left
    // out without disturbing its neighbours.
    EXPECT_EQ(names, (std::vector<std::string>{"sda", "sdc"}));
}

TEST_F(UnixTargetTest, ClosingDuringAPollDropsItsResults)
{
    RecordedHost& target = AddFixtureTarget();
    ASSERT_TRUE(Discover(target));
    // Closes the target from inside its own poll, after the back-end was called but before the
    // results are sent.
    script.onFetch = [](UnixTarget& self) { self.ShutdownTarget(); };
    target.Fetch(1, DateTime(637134336000000000ULL, false));
    collector->PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(collector->Count("OnDevicePollResultReceived"), 0);
    EXPECT_EQ(script.CallCount("Fetch"), 1);
    // The machine's figures are read after the disks, so a target closed in between must not go on
    // to ask for them.
    EXPECT_EQ(script.CallCount("FetchMachinePollInfo"), 0);
}

TEST_F(UnixTargetTest, AnErrorDuringAPollKeepsTheStatusItSet)
{
    RecordedHost& target = AddFixtureTarget();
    ASSERT_TRUE(Discover(target));
    // The error sets the status to reconnecting in the middle of the poll. The poll still delivers
    // its result, but its normal return to ready must not overwrite that status.
    script.onFetch = [](UnixTarget& self) { self.SendError(UnixTarget::ErrorCommandAfterDiscovery, String("lost")); };
    target.Fetch(1, DateTime(637134336000000000ULL, false));
    ASSERT_TRUE(collector->PumpUntilCount("OnDevicePollResultReceived", 1));
    EXPECT_EQ(target.GetStatus(), UnixTarget::StatusReconnecting);
}

TEST_F(UnixTargetTest, APollThatThrowsIsAFailedPollOfThatHostAlone)
{
    RecordedHost& failing = AddFixtureTarget(nullptr, "host1");
    RecordedHost& healthy = AddFixtureTarget(nullptr, "host2");
    ASSERT_TRUE(Discover(failing));
    ASSERT_TRUE(Discover(healthy));
    // Both targets share this script, so the hook picks its victim by host name.
    script.onFetch = [](UnixTarget& self) {
        if (Text(self._hostName) == "host1")
            throw std::out_of_range("garbage line 'sda x y'");
    };
    DateTime time(637134336000000000ULL, false);
    // BeginFetch runs the poll as a job of the target, and the exception has to be caught there.
    // It becomes an error callback and a log line, and the other host's poll is not affected.
    failing.BeginFetch(time);
    healthy.BeginFetch(time);
    ASSERT_TRUE(collector->PumpUntil([&] {
        return collector->Count("OnCommunicationError") == 1 && collector->Count("OnDevicePollResultReceived") == 1;
    }));
    Callback error = collector->Callbacks("OnCommunicationError")[0];
    EXPECT_EQ(error.target, &failing);
    EXPECT_EQ(error.code, UnixTarget::ErrorCommandAfterDiscovery);
    EXPECT_EQ(error.text, "garbage line 'sda x y'");
    EXPECT_EQ(collector->Callbacks("OnDevicePollResultReceived")[0].target, &healthy);
    std::vector<std::string> lines = LogLines("A job of target host1 failed: garbage line 'sda x y'");
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 looks only at the start of the line, so this checks the prefix.
    EXPECT_EQ(lines[0].rfind("[ERROR] ", 0), 0u);
    EXPECT_EQ(failing.GetStatus(), UnixTarget::StatusReconnecting);

    // The next poll is tried as after any failed poll.
    script.onFetch = nullptr;
    // The failed poll left the target reconnecting, where a poll acts only if the reconnect
    // succeeds.
    failing.reconnects = true;
    time.AddSeconds(120);
    failing.BeginFetch(time);
    ASSERT_TRUE(collector->PumpUntilCount("OnDevicePollResultReceived", 2));
    EXPECT_EQ(failing.GetStatus(), UnixTarget::StatusReady);
}

// The same kind of failure as in a poll, but before the target was ever ready: it ends in error
// instead of reconnecting.
TEST_F(UnixTargetTest, ADiscoveryThatThrowsEndsThatTargetInError)
{
    script.onFindDevices = [](UnixTarget&) { throw RuntimeException("unexpected listing"); };
    RecordedHost& target = AddFixtureTarget();
    target.BeginAuthenticate(CanBeNull<Credentials>());
    ASSERT_TRUE(collector->PumpUntilCount("OnCommunicationError", 1));
    Callback error = collector->Callbacks("OnCommunicationError")[0];
    EXPECT_EQ(error.code, UnixTarget::ErrorNoDevices);
    // RuntimeException puts its own prefix before the message, while a standard exception's text
    // is passed on as it is.
    EXPECT_EQ(error.text, "Runtime Error: unexpected listing");
    EXPECT_EQ(target.GetStatus(), UnixTarget::StatusError);
}

// Bit 0x40000000 means reconnecting and 0x20000000 means error; with both set, reconnecting wins.
// A code with neither, such as 0x7D2, is posted but leaves the status alone. A target already in
// error stays there and posts nothing.
TEST_F(UnixTargetTest, SendErrorSetsTheStatusByTheCodesBits)
{
    struct Case
    {
        int32_t status;
        int32_t code;
        int32_t after;
        bool posted;
    } const cases[] = {
        {UnixTarget::StatusReady, 0x400007D2, UnixTarget::StatusReconnecting, true},
        {UnixTarget::StatusReady, 0x200007D2, UnixTarget::StatusError, true},
        {UnixTarget::StatusReady, 0x600007D2, UnixTarget::StatusReconnecting, true},
        {UnixTarget::StatusReady, 0x7D2, UnixTarget::StatusReady, true},
        {UnixTarget::StatusReconnecting, 0x200007D0, UnixTarget::StatusError, true},
        {UnixTarget::StatusError, 0x400007D2, UnixTarget::StatusError, false},
        {UnixTarget::StatusError, 0x200007D2, UnixTarget::StatusError, false},
    };
    RecordedHost& target = AddFixtureTarget();
    for (Case const& c : cases) {
        int const errors = collector->Count("OnCommunicationError");
        target.SetStatus(c.status);
        // The code doubles as the format argument and comes out as plain decimal digits: 0x7D2
        // gives "text 2002".
        target.SendError(c.code, String("text {0,n}"), FormatArgs(c.code));
        collector->PumpUntil([] { return false; }, std::chrono::milliseconds(10));
        EXPECT_EQ(target.GetStatus(), c.after) << std::hex << c.code;
        ASSERT_EQ(collector->Count("OnCommunicationError") - errors, c.posted ? 1 : 0) << std::hex << c.code;
        if (c.posted) {
            EXPECT_EQ(collector->Callbacks("OnCommunicationError").back().code, c.code);
            EXPECT_EQ(collector->Callbacks("OnCommunicationError").back().text, "text " + std::to_string(c.code));
        }
    }
}

// A notice (a disk gone or back) is news, never a failure: the status stays as it was, and a
// target that has failed says nothing more.
TEST_F(UnixTargetTest, ANoticeLeavesTheStatusAndIsSilentOnceTheTargetFailed)
{
    struct Case
    {
        int32_t status;
        bool posted;
    } const cases[] = {
        {UnixTarget::StatusReady, true},
        {UnixTarget::StatusReconnecting, true},
        {UnixTarget::StatusError, false},
    };
    RecordedHost& target = AddFixtureTarget();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.status);
        int const notices = collector->Count("OnTargetNotice");
        int const errors = collector->Count("OnCommunicationError");
        target.SetStatus(c.status);
        target.SendNotice(String("Disk sdq of host1 is back"));
        // The notice is queued before SendNotice returns: one turn of the pump runs it.
        collector->MessagePumpAwake();
        EXPECT_EQ(target.GetStatus(), c.status);
        // A notice has a callback of its own and must not be counted as a communication error as
        // well.
        EXPECT_EQ(collector->Count("OnCommunicationError"), errors);
        ASSERT_EQ(collector->Count("OnTargetNotice") - notices, c.posted ? 1 : 0);
        if (c.posted) {
            EXPECT_EQ(collector->Callbacks("OnTargetNotice").back().text, "Disk sdq of host1 is back");
        }
    }
}

// With 0 free and 0 used, sde has no usage figures, so all its 1000 blocks count as used. sdf
// brings 300 and 700 and keeps them.
TEST_F(UnixTargetTest, AddDiskCountsAnUnfilledDiskAsFullyUsed)
{
    script.disks = {{"sde", 1000, 0, 0, true}, {"sdf", 1000, 300, 700, true}};
    RecordedHost& target = AddFixtureTarget();
    ASSERT_TRUE(Discover(target));
    ASSERT_EQ(target.DeviceCount(), 2);
    EXPECT_EQ(target.GetDevice(0)->_blocksUsed, 1000u);
    EXPECT_EQ(target.GetDevice(0)->_blocksFree, 0u);
    EXPECT_EQ(target.GetDevice(1)->_blocksUsed, 700u);
    EXPECT_EQ(target.GetDevice(1)->_blocksFree, 300u);
    EXPECT_EQ(script.CallCount("FillDisk"), 2);
}

TEST_F(UnixTargetTest, RemovingADiskKeepsTheOrderAndRecordsTheMachinesFirstName)
{
    RecordedHost& target = AddFixtureTarget();
    RecordedHost& other = AddFixtureTarget(nullptr, "host2");
    ASSERT_TRUE(Discover(target));
    ASSERT_TRUE(Discover(other));
    // Renaming changes the name shown, but the ignored entry checked below must still carry host1,
    // the name the machine had first.
    target.ChangeHostName(String("renamed"));
    EXPECT_EQ(Text(target.GetDisplayName()), "renamed");
    Device* first = target.GetDevice(0).ptr();
    Device* third = target.GetDevice(2).ptr();
    // This disk belongs to the other target. Removing it here must change nothing, and the single
    // ignored entry below shows that it was not recorded either.
    target.RemoveDevice(NeverNull<Device>(other.GetDevice(0).ptr()));
    EXPECT_EQ(target.DeviceCount(), 3);
    target.RemoveDevice(NeverNull<Device>(target.GetDevice(1).ptr()));
    ASSERT_EQ(target.DeviceCount(), 2);
    EXPECT_EQ(target.GetDevice(0).ptr(), first);
    // The third disk moves down to index 1 as the same object, so pointers to the remaining disks
    // stay valid.
    EXPECT_EQ(target.GetDevice(1).ptr(), third);
    ASSERT_EQ(target.Ignored().Count(), 1);
    EXPECT_EQ(Text(target.Ignored()[0]->Machine), "host1");
    EXPECT_EQ(Text(target.Ignored()[0]->Device), "sdb");
    // An index below zero or past the end gives null, so callers can probe without checking the
    // count first.
    EXPECT_TRUE(target.GetDevice(-1).IsNull());
    EXPECT_TRUE(target.GetDevice(2).IsNull());
}

} // namespace
} // namespace Qorva::Test
