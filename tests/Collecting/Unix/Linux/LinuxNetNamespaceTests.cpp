// Network interfaces of this machine, inside the test program's own network namespace: a veth
// pair ethq0/ethq1 (real ethtool: 10000Mb/s), an ifb wlanq0 that is no Ethernet name, an ifb
// whose name holds shell syntax, and addresses of every kind for ifconfig. Raw frames sent on
// ethq0 (IPv6 is off on the pair, so nothing else moves its counters) and chosen poll times
// make the rates exact.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "LinuxUsageTesting.h"
#include "Support/NetNamespace.h"
#include "TargetFramework/DataObjects/CustomKeyValue.h"

namespace Qorva::Test {
namespace {

// Before main, so before any thread: the whole program lives in its own namespace.
std::string const NamespaceFailure = EnterOwnNetworkNamespace();

std::string const Hostile = "eth$(id>q)";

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
                 " && ip link add wlanq0 type ifb && ip link set wlanq0 up"
                 " && ip addr add 10.77.0.1/24 dev wlanq0"
                 " && ip -6 addr add fd00:77::1/64 dev wlanq0 nodad"
                 " && ip link add 'eth$(id>q)' type ifb");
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

    static NetworkInterface* Find(Machine& machine, std::string const& name)
    {
        for (int i = 0; i < machine._NetworkInterfaces.Count(); ++i)
            if (Text(machine._NetworkInterfaces[i]->_InternalName) == name)
                return machine._NetworkInterfaces[i];
        return nullptr;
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
    EXPECT_EQ(speeds, (std::map<std::string, uint64_t>{{"ethq0", 10000000000}, {"ethq1", 10000000000}, {Hostile, 0}}));
    EXPECT_EQ(machine._Net10Gb, 2);
    EXPECT_EQ(machine._Net1Gb, 0);
    EXPECT_EQ(LogCount("Ignoring network interface 'wlanq0'"), 1);
    EXPECT_EQ(LogCount("Ignoring network interface 'lo'"), 0);
    EXPECT_EQ(LogCount("Unknown linux eth network speed of " + Hostile), 1);

    // The host's name went to ethtool as one quoted word: nothing ran it.
    EXPECT_FALSE(std::filesystem::exists(work.File("q")));
    std::set<std::string> ethtool;
    for (std::string const& line : host.CommandLog())
        if (line.find("ethtool") != std::string::npos)
            ethtool.insert(line);
    EXPECT_EQ(ethtool, (std::set<std::string>{"script: ethtool ethq1 2>&1 | grep Speed | awk '{ print $2 }'",
                                                 "script: ethtool ethq0 2>&1 | grep Speed | awk '{ print $2 }'",
                                                 "script: ethtool 'eth$(id>q)' 2>&1 | grep Speed | awk '{ print $2 }'"}));

    // Neither loopback nor link-local addresses; numbered from 0 in ifconfig's order.
    std::set<std::string> addresses;
    for (int i = 0; i < machine._CustomValues.Count(); ++i) {
        CustomKeyValue const& value = *machine._CustomValues[i];
        EXPECT_EQ(Text(value.GetName()), "IP-Address-" + std::to_string(i));
        EXPECT_EQ(Text(value.GetFormat()), "skip");
        addresses.insert(Text(value.GetValue()));
    }
    EXPECT_EQ(addresses, (std::set<std::string>{"10.77.0.1", "fd00:77::1"}));
}

TEST_F(LinuxNetNamespaceTest, FramesSentBetweenTwoPollsBecomeExactRates)
{
    LinuxDiskHost& host = Discovered();
    DateTime const first(637134336000000000ULL, false);
    DateTime second = first;
    second.AddSeconds(10);

    EXPECT_TRUE(PollInterfaces(host, 1, first).empty());
    // 10 KB in 10 s: 1 KB a second out of ethq0 and into ethq1.
    SendRawFrames("ethq0", 10, 1024);
    std::map<std::string, std::pair<double, double>> rates;
    for (InterfaceRateSeen const& rate : PollInterfaces(host, 2, second)) {
        EXPECT_EQ(rate.startTicks, first.GetTicks()) << rate.name;
        rates[rate.name] = {rate.receivedKBsec, rate.sentKBsec};
    }
    EXPECT_EQ(rates, (std::map<std::string, std::pair<double, double>>{
                         {"ethq0", {0.0, 1.0}}, {"ethq1", {1.0, 0.0}}, {Hostile, {0.0, 0.0}}}));
    NetworkInterface* ethq1 = Find(MachineOf(host), "ethq1");
    ASSERT_NE(ethq1, nullptr);
    EXPECT_EQ(ethq1->_LastSampleTime.GetTicks(), second.GetTicks());
    EXPECT_EQ(host.CommandLog().back(), "script: cat /proc/net/dev");
}

} // namespace
} // namespace Qorva::Test
