// Network interfaces of this machine, inside the test program's own network namespace: a veth
// pair ethq0/ethq1 (real ethtool: 10000Mb/s), an ifb wlanq0 that is no Ethernet name, an ifb
// whose name holds shell syntax, and addresses of every kind for ifconfig and ip (three IPv4
// ones on wlanq0, of which ifconfig shows the first). Raw frames sent on
// ethq0 (IPv6 is off on the pair, so nothing else moves its counters) and chosen poll times
// make the rates exact; no interface sends anything of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Collecting/Unix/Linux/LocalLinux.h"
#include "Core/OS/Linux/LocalShellCommand.h"
#include "Core/OS/Linux/ShellFileBase.h"
#include "LinuxUsageTesting.h"
#include "Support/NetNamespace.h"
#include "Support/ScopedEnvironment.h"
#include "TargetFramework/DataObjects/CustomKeyValue.h"
#include "ToolWrappers.h"

namespace Qorva::Test {
namespace {

// Before main, so before any thread: the whole program lives in its own namespace.
std::string const NamespaceFailure = EnterOwnNetworkNamespace();

std::string const Hostile = "eth$(id>q)";
// The addresses worth recording of the namespace: wlanq0's three IPv4 ones and its IPv6 one.
std::set<std::string> const AllAddresses = {"10.77.0.1", "198.51.100.7", "203.0.113.9", "fd00:77::1"};
// Ctrl-U would erase what a line editor holds of the line; the rest would run as a command.
std::string const WithControlByte = "eth\x15id>q;#";

class LinuxNetNamespaceTest : public LinuxUsageTest
{
protected:
    static void SetUpTestSuite()
    {
        if (!NamespaceFailure.empty())
            return;
        RunShell("ip link set lo up"
                 " && ip link add ethq0 type veth peer name ethq1"
                 " && echo 1 > /proc/sys/net/ipv6/conf/ethq0/disable_ipv6"
                 " && echo 1 > /proc/sys/net/ipv6/conf/ethq1/disable_ipv6"
                 " && ip link set ethq0 up && ip link set ethq1 up"
                 // The kernel would solicit routers on it for good (at 1, 5, 13, 29 s... of its
                 // life), moving its counters between a test's two readings of them.
                 " && ip link add wlanq0 type ifb"
                 " && echo 0 > /proc/sys/net/ipv6/conf/wlanq0/router_solicitations"
                 " && ip link set wlanq0 up"
                 " && ip addr add 10.77.0.1/24 dev wlanq0"
                 // ifconfig shows the first IPv4 address of an interface only.
                 " && ip addr add 198.51.100.7/24 dev wlanq0"
                 " && ip addr add 203.0.113.9/24 dev wlanq0"
                 " && ip -6 addr add fd00:77::1/64 dev wlanq0 nodad"
                 // A self-assigned address and an alias on lo: link-local and loopback.
                 " && ip addr add 169.254.10.20/16 dev wlanq0 label wlanq0:1"
                 " && ip addr add 127.0.0.2/8 dev lo label lo:1"
                 " && ip link add 'eth$(id>q)' type ifb"
                 " && ip link add '" + WithControlByte + "' type ifb");
    }

    void SetUp() override { ASSERT_EQ(NamespaceFailure, ""); }

    // Discovery on this machine with the shell's working directory in a fresh folder, so a
    // command the name got into would leave its file there.
    LinuxDiskHost& Discovered()
    {
        LinuxDiskHost& host = SettledHost("");
        std::filesystem::path const before = std::filesystem::current_path();
        std::filesystem::current_path(work.Path());
        host.Back().GetNetworkInterfaces();
        std::filesystem::current_path(before);
        return host;
    }

    // The machine's addresses, each numbered in order from 0 and left out of anonymous logs.
    static std::set<std::string> Addresses(Machine& machine)
    {
        std::set<std::string> addresses;
        for (int i = 0; i < machine._CustomValues.Count(); ++i) {
            CustomKeyValue const& value = *machine._CustomValues[i];
            EXPECT_EQ(Text(value.GetName()), "IP-Address-" + std::to_string(i));
            EXPECT_EQ(Text(value.GetFormat()), "skip");
            addresses.insert(Text(value.GetValue()));
        }
        return addresses;
    }

    static NetworkInterface* Find(Machine& machine, std::string const& name)
    {
        for (int i = 0; i < machine._NetworkInterfaces.Count(); ++i)
            if (Text(machine._NetworkInterfaces[i]->_InternalName) == name)
                return machine._NetworkInterfaces[i];
        return nullptr;
    }

    // What the tests need of one whole poll of the local host.
    struct WholePoll
    {
        std::vector<InterfaceRateSeen> interfaces;
        std::vector<double> diskReadIOPS;
        uint64_t freeMemoryKB = 0;
    };

    // This machine as the collector's own host, counting every command runner it hands out.
    class WatchedLocalHost : public LocalLinux
    {
    public:
        explicit WatchedLocalHost(NeverNull<TargetManager> const& manager) : LocalLinux(manager)
        {
            Initialize();
            _shellUser.Copy(String("root"));
            _machines.Add(Machine::Allocate(String("linux"), _hostName).Release());
        }
        NeverNullTransfer<ShellCommandBase> AllocShellCommandBase() override
        {
            ++commands;
            return LocalLinux::AllocShellCommandBase();
        }
        LinuxSysStats& Back() { return static_cast<LinuxSysStats&>(GetVariant()); }

        std::atomic<int> commands{0};
    };

    static Machine& MachineOf(UnixTarget& host) { return *host.GetMachine(0).ptr(); }

    // The target's own fetch, as the poll clock runs it, and what reached the collector.
    WholePoll PollWhole(UnixTarget& host, int sequence, DateTime time)
    {
        WholePoll seen;
        collector->onPollResults = [&](PollResults& results) {
            for (int i = 0; i < results._interfaceResults.Count(); ++i) {
                NetworkInterfaceResult const& result = *results._interfaceResults[i];
                seen.interfaces.push_back({Text(result._interface->_InternalName), result._time.GetTicks(),
                                           result._receivedKBsec, result._sentKBsec});
            }
            for (DevicePollResult* result : results._deviceResults)
                seen.diskReadIOPS.push_back(static_cast<LinuxDevicePollResult*>(result)->_readIOPS);
            if (results._machineResults.Count() > 0)
                seen.freeMemoryKB = results._machineResults[0]->_freeMemoryKB;
        };
        int const before = collector->Count("OnDevicePollResultReceived");
        // The frames sent between the polls are what is measured: the reads stand at the ticks.
        host.readClock = [time] { return time; };
        host.Fetch(sequence, time);
        EXPECT_TRUE(collector->PumpUntilCount("OnDevicePollResultReceived", before + 1));
        collector->onPollResults = nullptr;
        return seen;
    }

    TemporaryDirectory work{"netns"};
};

TEST_F(LinuxNetNamespaceTest, DiscoveryFindsThePairWithItsSpeedAndTheAddresses)
{
    LinuxDiskHost& host = Discovered();
    Machine& machine = MachineOf(host);

    std::map<std::string, uint64_t> speeds;
    for (int i = 0; i < machine._NetworkInterfaces.Count(); ++i)
        speeds[Text(machine._NetworkInterfaces[i]->_InternalName)] = machine._NetworkInterfaces[i]->_Speed;
    EXPECT_EQ(speeds, (std::map<std::string, uint64_t>{{"ethq0", 10000000000}, {"ethq1", 10000000000}, {Hostile, 0}, {WithControlByte, 0}}));
    EXPECT_EQ(machine._Net10Gb, 2);
    EXPECT_EQ(machine._Net1Gb, 0);
    EXPECT_EQ(LogCount("Ignoring network interface 'wlanq0'"), 1);
    EXPECT_EQ(LogCount("Ignoring network interface 'lo'"), 0);
    EXPECT_EQ(LogCount("Unknown linux eth network speed of " + Hostile), 1);
    // Never typed: kept, its speed unknown.
    EXPECT_EQ(LogCount("Skipped ethtool for the interface 'eth\\x15id>q;#': its name holds a control byte."), 1);

    // The host's name went to ethtool as one quoted word: nothing ran it.
    EXPECT_FALSE(std::filesystem::exists(work.File("q")));
    std::set<std::string> ethtool;
    for (std::string const& line : host.CommandLog())
        if (line.find("ethtool") != std::string::npos)
            ethtool.insert(line);
    EXPECT_EQ(ethtool, (std::set<std::string>{"script: ethtool ethq1 | grep Speed | awk '{ print $2 }'",
                                                 "script: ethtool ethq0 | grep Speed | awk '{ print $2 }'",
                                                 "script: ethtool 'eth$(id>q)' | grep Speed | awk '{ print $2 }'"}));

    // Every address of wlanq0, those ifconfig leaves out too; neither loopback (lo:1's too) nor
    // link-local addresses (the self-assigned one too).
    EXPECT_EQ(Addresses(machine), AllAddresses);
}

// A host of iproute2 alone: the same addresses, read with ip, and no failure said.
TEST_F(LinuxNetNamespaceTest, AHostWithoutIfconfigHasItsAddressesReadWithIp)
{
    TemporaryDirectory bin("netns-bin");
    LinkTools(bin, std::vector<char const*>{"cat", "grep", "awk", "ethtool", "ip", "sh"});
    ScopedEnvironment const path("PATH", bin.Path().c_str());
    LinuxDiskHost& host = Discovered();

    EXPECT_EQ(Addresses(MachineOf(host)), AllAddresses);
    EXPECT_EQ(MachineOf(host)._Net10Gb, 2);
    EXPECT_EQ(LogCount(" failed on "), 0);
    EXPECT_EQ(LogCount("Failed to run"), 0);
}

// A host of ifconfig without a working ip: what ifconfig shows, wlanq0's first IPv4 address of
// three; a missing ip is no failure, a refusing one is said.
TEST_F(LinuxNetNamespaceTest, AHostOfIfconfigWithoutAWorkingIpKeepsWhatIfconfigShows)
{
    struct Case
    {
        char const* name;
        char const* ip;
        int ipFailures;
    } const cases[] = {
        {"no ip", nullptr, 0},
        {"ip refusing", "echo 'RTNETLINK answers: Operation not permitted' >&2; exit 2", 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory bin("netns-bin");
        LinkTools(bin, std::vector<char const*>{"cat", "grep", "awk", "ethtool", "ifconfig", "sh"});
        if (c.ip != nullptr)
            WriteWholeFile(bin.File("ip"), std::string("#!/bin/sh\n") + c.ip + "\n", 0755);
        ScopedEnvironment const path("PATH", bin.Path().c_str());
        state.Trace().Clear();
        LinuxDiskHost& host = Discovered();

        EXPECT_EQ(Addresses(MachineOf(host)), (std::set<std::string>{"10.77.0.1", "fd00:77::1"}));
        EXPECT_EQ(LogCount("] ip failed on "), c.ipFailures);
        EXPECT_EQ(LogCount(" failed on "), c.ipFailures);
        EXPECT_EQ(LogCount("Failed to run"), 0);
    }
}

TEST_F(LinuxNetNamespaceTest, FramesSentBetweenTwoPollsBecomeExactRates)
{
    LinuxDiskHost& host = Discovered();
    DateTime const first = At(0), second = At(10);

    EXPECT_TRUE(PollInterfaces(host, 1, first).empty());
    // 10 KB in 10 s: 1 KB a second out of ethq0 and into ethq1.
    SendRawFrames("ethq0", 10, 1024);
    std::map<std::string, std::pair<double, double>> rates;
    for (InterfaceRateSeen const& rate : PollInterfaces(host, 2, second)) {
        EXPECT_EQ(rate.startTicks, first.GetTicks()) << rate.name;
        rates[rate.name] = {rate.receivedKBsec, rate.sentKBsec};
    }
    EXPECT_EQ(rates, (std::map<std::string, std::pair<double, double>>{
                         {"ethq0", {0.0, 1.0}}, {"ethq1", {1.0, 0.0}}, {Hostile, {0.0, 0.0}}, {WithControlByte, {0.0, 0.0}}}));
    NetworkInterface* ethq1 = Find(MachineOf(host), "ethq1");
    ASSERT_NE(ethq1, nullptr);
    EXPECT_EQ(ethq1->_LastSampleTime.GetTicks(), second.GetTicks());
    EXPECT_EQ(host.AccessLog().back(), "open: /proc/net/dev");
}

// The local host's whole poll (a disk, the interfaces, the machine sample) starts no process:
// the listing reaches the parser as the shell's cat hands it over, and the rates are exact.
TEST_F(LinuxNetNamespaceTest, TheLocalHostsPollStartsNoProcessAndReadsWhatCatPrints)
{
    WatchedLocalHost& host = *new WatchedLocalHost(NeverNull<TargetManager>(collector.get()));
    collector->AddTarget(NeverNullTransfer<Target>(&host));
    ASSERT_EQ(host.Back().SudoStep(), -1);
    host.Back().GetNetworkInterfaces();
    ASSERT_EQ(MachineOf(host)._NetworkInterfaces.Count(), 4);
    std::string const stat = work.File("stat");
    WriteWholeFile(stat, StatLine(100, 50));
    auto* disk = new LinuxSysStatsDisk(NeverNull<UnixTarget>(&host), String("sdq"), String(stat));
    disk->device._blockSize = 512;
    host.RegisterDisk(NeverNullTransfer<UnixDisk>(disk));
    host.SetStatus(UnixTarget::StatusReady);
    host.commands = 0;

    EXPECT_TRUE(PollWhole(host, 1, At(0)).interfaces.empty());
    SendRawFrames("ethq0", 10, 1024);
    WriteWholeFile(stat, StatLine(200, 50));
    WholePoll const polled = PollWhole(host, 2, At(10));
    EXPECT_EQ(host.commands, 0);

    std::map<std::string, std::pair<double, double>> rates;
    for (InterfaceRateSeen const& rate : polled.interfaces)
        rates[rate.name] = {rate.receivedKBsec, rate.sentKBsec};
    EXPECT_EQ(rates, (std::map<std::string, std::pair<double, double>>{
                         {"ethq0", {0.0, 1.0}}, {"ethq1", {1.0, 0.0}}, {Hostile, {0.0, 0.0}}, {WithControlByte, {0.0, 0.0}}}));
    EXPECT_EQ(polled.diskReadIOPS, (std::vector<double>{10.0}));
    EXPECT_GT(polled.freeMemoryKB, 0u);

    // Nothing moves the counters here: both readings are the same bytes, line for line.
    std::vector<std::string> read;
    std::unique_ptr<ShellFileBase> file(host.AllocShellFileBase().Release());
    ASSERT_EQ(file->Open(String("/proc/net/dev")), 0);
    for (String line; file->ReadLine(line);)
        read.push_back(Text(line));
    std::vector<std::string> printed;
    LocalShellCommand cat;
    ASSERT_EQ(cat.Script(String("cat /proc/net/dev"), 0, readresponse_default), 0);
    for (String line; cat.GetNextLine(line);)
        printed.push_back(Text(line));
    EXPECT_EQ(read, printed);
    EXPECT_GE(read.size(), 6u);
}

// Interfaces whose names were once stored as one text - an escape typed out and the byte it
// names, a name with the XML specials and the same without them - are stored apart, in the
// machine's list and in the log's element.
TEST_F(LinuxNetNamespaceTest, InterfacesWhoseNamesOnceReadAlikeAreStoredApart)
{
    struct Named
    {
        std::string name;
        std::string stored;
    } const names[] = {
        {"eth\\xFF", "eth\\x5CxFF"},
        {"eth\xff", "eth\\xFF"},
        {"etha\\x01b", "etha\\x5Cx01b"},
        {std::string("etha\x01") + "b", "etha\\x01b"},
        {"eth<qorvadata>", "eth\\x3Cqorvadata\\x3E"},
        {"ethqorvadata", "ethqorvadata"},
    };
    IfbInterfaces made;
    for (Named const& named : names)
        made.Add(named.name);

    Machine& machine = MachineOf(Discovered());
    for (Named const& named : names) {
        SCOPED_TRACE(named.stored);
        NetworkInterface* nic = Find(machine, named.name);
        ASSERT_NE(nic, nullptr);
        EXPECT_EQ(Text(nic->_Name), named.stored);
        StringCat element;
        nic->WriteXmlTag(element);
        EXPECT_EQ(Text(element).rfind("<networkInterface name=\"" + named.stored + "\" ", 0), 0u) << Text(element);
    }
}

} // namespace
} // namespace Qorva::Test
