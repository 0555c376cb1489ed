// Network interfaces of Linux hosts over recorded hosts: which names count, ethtool's speed
// classes, the host's addresses, the exact command texts, sudo wrapping, and the rates of the
// polls (first sample stored, CompareName matching, zero intervals, counters that went down).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LinuxUsageTesting.h"
#include "TargetFramework/DataObjects/CustomKeyValue.h"

namespace Qorva::Test {
namespace {

// Neither title line holds a colon, whereas every interface line has one after its name.
std::string const Header1 = "Inter-|   Receive                                                |  Transmit";
std::string const Header2 =
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
    "carrier compressed";

// A /proc/net/dev line as the kernel pads it.
std::string NetDev(std::string const& name, uint64_t received, uint64_t sent)
{
    // Names shorter than six characters are right-aligned: "lo" becomes "    lo" and "eth0"
    // becomes "  eth0", while "ens192" and the longer "docker0" stay as they are. The code under
    // test therefore has to cope with leading blanks before a name.
    std::string padded = name;
    while (padded.size() < 6)
        padded = " " + padded;
    // Sixteen numbers follow the colon, eight for receiving and eight for sending, as in Header2.
    // Received bytes are the first number and sent bytes the ninth; the packet counts 10 and 20
    // differ from the other fillers, so a column read one place off shows up in the rates.
    return padded + ": " + std::to_string(received) + " 10 0 0 0 0 0 0 " + std::to_string(sent) + " 20 0 0 0 0 0 0";
}

// Recorded commands are looked up by their text, so this must match what discovery sends character
// for character. The pipeline leaves only the second word of the Speed line, which is why the
// recorded answers are bare values such as "1000Mb/s".
std::string Ethtool(std::string const& name)
{
    return "ethtool " + name + " | grep Speed | awk '{ print $2 }'";
}

std::string const Ifconfig = "ifconfig";
std::string const IpAddr = "ip addr show up";

// ifconfig's listing of the addresses, one interface each.
std::vector<std::string> Inet(std::vector<std::string> const& addresses)
{
    // An empty address list gives empty output, which stands for an ifconfig that runs but shows
    // nothing.
    std::vector<std::string> lines;
    for (std::string const& address : addresses) {
        lines.push_back("eth0: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500");
        lines.push_back((address.find(':') == std::string::npos ? "        inet " : "        inet6 ") + address +
                        "  netmask 255.255.255.0");
    }
    return lines;
}

// What the host's /proc/net/dev holds from now on (a poll reads it as a file).
void Listing(RecordedHostFolder& folder, std::vector<std::string> const& lines)
{
    std::string text;
    for (std::string const& line : lines)
        text += line + "\n";
    // This is separate from the recorded "cat /proc/net/dev" command: discovery runs the command,
    // polls open the file. A test that polls needs both.
    folder.File("/proc/net/dev", text);
}

// A plain copy of what the tests compare of a network interface. The speed is in bits per second,
// so "1000Mb/s" is 1000000000, and 0 means ethtool gave no usable number. The defaulted comparison
// lets whole lists be checked at once, order included.
struct Nic
{
    std::string name;
    uint64_t speed;
    bool operator==(Nic const&) const = default;
};

class LinuxInterfacesTest : public LinuxUsageTest
{
protected:
    static std::vector<Nic> Nics(Machine& machine)
    {
        std::vector<Nic> nics;
        for (int i = 0; i < machine._NetworkInterfaces.Count(); ++i)
            nics.push_back({Text(machine._NetworkInterfaces[i]->_Name), machine._NetworkInterfaces[i]->_Speed});
        return nics;
    }
    static std::vector<std::string> Addresses(Machine& machine)
    {
        std::vector<std::string> values;
        for (int i = 0; i < machine._CustomValues.Count(); ++i) {
            CustomKeyValue const& value = *machine._CustomValues[i];
            values.push_back(Text(value.GetName()) + "=" + Text(value.GetValue()) + " " + Text(value.GetFormat()));
        }
        return values;
    }
};

TEST_F(LinuxInterfacesTest, DiscoveryKeepsEthernetNamesWithTheirSpeedsAndReadsTheAddresses)
{
    RecordedHostFolder folder(root.Path());
    // Besides the plain speeds, the listing holds the odd cases: "eth9:" has a name but no
    // counters, one line has no colon, and "Eth0" differs from an accepted name only in case.
    folder.Host("db1")
        .Command("cat /proc/net/dev",
                 {Header1, Header2, NetDev("lo", 1, 1), NetDev("eth0", 1, 1), NetDev("ens192", 1, 1),
                  NetDev("enp0s3", 1, 1), NetDev("em1", 1, 1), NetDev("p1p1", 1, 1), NetDev("eth7", 1, 1),
                  NetDev("eth8", 1, 1), "  eth9:", "no colon here", NetDev("wlan0", 1, 1), NetDev("docker0", 1, 1),
                  NetDev("bond0", 1, 1), NetDev("virbr0", 1, 1), NetDev("Eth0", 1, 1)})
        .Command(Ethtool("eth0"), {"1000Mb/s"})
        .Command(Ethtool("ens192"), {"10000Mb/s"})
        .Command(Ethtool("enp0s3"), {"100Mb/s"})
        .Command(Ethtool("em1"), {"10Mb/s"})
        .Command(Ethtool("p1p1"), {"2500Mb/s"})
        .Command(Ethtool("eth7"), {"Unknown!"})
        .CannotRun(Ethtool("eth8"))
        .Command(Ifconfig, Inet({"127.0.0.1", "10.0.0.5", "::1", "fe80::1", "192.168.1.7"}));
    LinuxDiskHost& host = SettledHost(root.Path());
    // Settling the host may leave its own entries in the log; clearing it here lets the exact
    // comparison at the end cover discovery alone.
    host.ClearAccessLog();
    host.Back().GetNetworkInterfaces();

    Machine& machine = MachineOf(host);
    // Every speed is kept, an unknown one too; ethtool that cannot run drops the interface.
    std::vector<Nic> const expected = {{"eth0", 1000000000},  {"ens192", 10000000000}, {"enp0s3", 100000000},
                                       {"em1", 10000000},     {"p1p1", 2500000000},    {"eth7", 0}};
    EXPECT_EQ(Nics(machine), expected);
    // Six interfaces are kept but only three are counted: the 10Mb, the 2500Mb and the unknown one
    // fall into none of these classes.
    EXPECT_EQ(machine._Net1Gb, 1);
    EXPECT_EQ(machine._Net10Gb, 1);
    EXPECT_EQ(machine._Net100Mb, 1);
    // "Ignoring" refers to the class counters only: em1 is still in the list above with its speed
    // of 10000000.
    EXPECT_EQ(LogCount("Ignoring 10Mb network interfaces (ah days of ole.)"), 1);
    // A number outside the known classes is logged as an error with the number, while an answer
    // that is no number, "Unknown!", is logged as information with the interface's name.
    EXPECT_EQ(LogCount("[ERROR] Unknown linux eth network speed of 2500"), 1);
    EXPECT_EQ(LogCount("[INFO ] Unknown linux eth network speed of eth7"), 1);
    EXPECT_EQ(LogCount("Adding network interface 'eth0' speed:1000Mb/s"), 1);
    EXPECT_EQ(LogCount("Adding network interface 'eth7' speed:Unknown!"), 1);
    for (char const* ignored : {"wlan0", "docker0", "bond0", "virbr0", "Eth0"})
        EXPECT_EQ(LogCount(std::string("Ignoring network interface '") + ignored + "'"), 1) << ignored;
    // Loopback is passed over silently, unlike the other names that do not count.
    EXPECT_EQ(LogCount("Ignoring network interface 'lo'"), 0);
    // Loopback addresses of both families and the link-local fe80::1 are left out before
    // numbering. Of the five addresses, the second and the fifth remain and become 0 and 1,
    // without gaps.
    EXPECT_EQ(Addresses(machine),
              (std::vector<std::string>{"IP-Address-0=10.0.0.5 skip", "IP-Address-1=192.168.1.7 skip"}));

    // The texts as sent: awk's program in single braces, ifconfig's literal untouched.
    std::vector<std::string> expectedCommands = {"script: cat /proc/net/dev"};
    // One ethtool call per accepted name, in listing order. eth8 is asked although it is dropped
    // afterwards; eth9, without counters, and the ignored names are never asked.
    for (char const* name : {"eth0", "ens192", "enp0s3", "em1", "p1p1", "eth7", "eth8"})
        expectedCommands.push_back("script: " + Ethtool(name));
    expectedCommands.push_back("script: " + Ifconfig);
    // A host without ip: ifconfig's addresses are all there is.
    expectedCommands.push_back("script (unrecorded): " + IpAddr);
    EXPECT_EQ(host.CommandLog(), expectedCommands);
}

// ifconfig shows one IPv4 address an interface: eth7's further two come from ip, after those
// ifconfig shows, which keep their numbers.
TEST_F(LinuxInterfacesTest, AnInterfacesFurtherAddressesComeFromIpWhereIfconfigShowsOne)
{
    RecordedHostFolder folder(root.Path());
    folder.Host("db1")
        .Command("cat /proc/net/dev", {Header1, Header2, NetDev("lo", 1, 1), NetDev("eth7", 1, 1)})
        .Command(Ethtool("eth7"), {"1000Mb/s"})
        .Command(Ifconfig, {"eth7: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500",
                            "        inet 192.0.2.10  netmask 255.255.255.0  broadcast 192.0.2.255",
                            "        inet6 2001:db8::7  prefixlen 64  scopeid 0x0<global>",
                            "        inet6 fe80::a00:27ff:fe4e:66a1  prefixlen 64  scopeid 0x20<link>",
                            "lo: flags=73<UP,LOOPBACK,RUNNING>  mtu 65536",
                            "        inet 127.0.0.1  netmask 255.0.0.0"})
        .Command(IpAddr, {"1: lo: <LOOPBACK,UP,LOWER_UP> mtu 65536 qdisc noqueue state UNKNOWN group default qlen 1000",
                          "    inet 127.0.0.1/8 scope host lo",
                          "2: eth7: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc fq_codel state UP qlen 1000",
                          "    inet 192.0.2.10/24 brd 192.0.2.255 scope global eth7",
                          "       valid_lft forever preferred_lft forever",
                          "    inet 198.51.100.7/24 brd 198.51.100.255 scope global eth7",
                          "    inet 203.0.113.9/24 brd 203.0.113.255 scope global eth7",
                          "    inet6 2001:db8::7/64 scope global ",
                          "    inet6 fe80::a00:27ff:fe4e:66a1/64 scope link "});
    LinuxDiskHost& host = SettledHost(root.Path());
    host.ClearAccessLog();
    host.Back().GetNetworkInterfaces();

    EXPECT_EQ(Addresses(MachineOf(host)),
              (std::vector<std::string>{"IP-Address-0=192.0.2.10 skip", "IP-Address-1=2001:db8::7 skip",
                                        "IP-Address-2=198.51.100.7 skip", "IP-Address-3=203.0.113.9 skip"}));
    // ip is asked even when ifconfig succeeded, and after it; that order is what keeps ifconfig's
    // numbers stable.
    EXPECT_EQ(host.CommandLog(),
              (std::vector<std::string>{"script: cat /proc/net/dev", "script: " + Ethtool("eth7"), "script: " + Ifconfig,
                                        "script: " + IpAddr}));
}

TEST_F(LinuxInterfacesTest, SudoWrapsTheRootCommandsAndTrimsTheirFirstLine)
{
    RecordedHostFolder folder(root.Path());
    folder.Host("db1");
    SudoPasses(folder);
    // The password prompt has no line break, so it sits in front of the first line of output. For
    // ethtool that line is the only one, and the speed can be read only once the prompt is cut
    // off.
    folder.Command(Sudo("cat /proc/net/dev"), {"[sudo] password for u: " + Header1, Header2, NetDev("eth0", 1, 1)})
        .Command(Sudo(Ethtool("eth0")), {"[sudo] password for u: 1000Mb/s"})
        .Command(Ifconfig, Inet({"10.0.0.5"}));
    LinuxDiskHost& host = SettledHost(root.Path(), "u");
    host.ClearAccessLog();
    host.Back().GetNetworkInterfaces();

    EXPECT_EQ(Nics(MachineOf(host)), (std::vector<Nic>{{"eth0", 1000000000}}));
    EXPECT_EQ(MachineOf(host)._Net1Gb, 1);
    // Only the listing and ethtool go through sudo; ifconfig and ip are sent bare for the same
    // user.
    EXPECT_EQ(host.CommandLog(), (std::vector<std::string>{"script: " + Sudo("cat /proc/net/dev"),
                                                           "script: " + Sudo(Ethtool("eth0")), "script: " + Ifconfig,
                                                           "script (unrecorded): " + IpAddr}));
}

TEST_F(LinuxInterfacesTest, CommandsThatCannotRunEndTheirStepOnly)
{
    RecordedHostFolder folder(root.Path());
    // Without a listing there are no interfaces to ask ethtool about, yet the address step still
    // runs.
    folder.Host("db1").CannotRun("cat /proc/net/dev").Command(Ifconfig, Inet({"10.0.0.5"}));
    LinuxDiskHost& host = SettledHost(root.Path());
    host.Back().GetNetworkInterfaces();
    EXPECT_EQ(MachineOf(host)._NetworkInterfaces.Count(), 0);
    EXPECT_EQ(Addresses(MachineOf(host)), (std::vector<std::string>{"IP-Address-0=10.0.0.5 skip"}));

    RecordedHostFolder second(root.Path() + "/b");
    // Here ethtool runs but prints nothing, which keeps eth0 with speed 0. Compare eth8 in the
    // first test, where ethtool cannot run and the interface is dropped.
    second.Host("db2").Command("cat /proc/net/dev", {Header1, Header2, NetDev("eth0", 1, 1)}).Command(Ethtool("eth0"), {}).CannotRun(
        Ifconfig);
    LinuxDiskHost& other = SettledHost(second.Path());
    other.Back().GetNetworkInterfaces();
    EXPECT_EQ(Nics(MachineOf(other)), (std::vector<Nic>{{"eth0", 0}}));
    EXPECT_EQ(LogCount("[ERROR] Failed to run ifconfig"), 1);
    EXPECT_EQ(MachineOf(other)._CustomValues.Count(), 0);
}

TEST_F(LinuxInterfacesTest, PollsTurnCountersIntoRatesSinceEachInterfacesLastSample)
{
    // Ticks are 100 nanoseconds long, so a second has ten million of them.
    uint64_t const second = 10000000;
    DateTime const t0 = At(0), t120 = At(120), t180 = At(180);

    RecordedHostFolder folder(root.Path());
    // The order matters: eth0 comes before eth_0 in the machine's list, and both match a line
    // named "eth0", so the earlier one gets the first chance at it.
    folder.Host("db1")
        .Command(Ethtool("eth0"), {"1000Mb/s"})
        .Command(Ethtool("eth_0"), {"1000Mb/s"})
        .Command(Ethtool("ens3"), {"1000Mb/s"})
        .Command(Ifconfig, Inet({}))
        .Command("cat /proc/net/dev", {Header1, Header2, NetDev("eth0", 0, 0), NetDev("eth_0", 0, 0),
                                       NetDev("ens3", 0, 0)});
    LinuxDiskHost& host = SettledHost(root.Path());
    host.Back().GetNetworkInterfaces();
    // The entries 0 to 2 are dereferenced below, so a wrong count has to stop the test here.
    ASSERT_EQ(MachineOf(host)._NetworkInterfaces.Count(), 3);

    // Poll 1: every interface's first sample; docker0 is not the machine's.
    Listing(folder, {Header1, Header2, NetDev("eth0", 1000, 5000), NetDev("ens3", 900000, 1000),
                     NetDev("docker0", 1, 1)});
    host.ClearAccessLog();
    EXPECT_TRUE(PollInterfaces(host, 1, t0).empty());
    // A remote host's poll reads the listing as a file through its shell, nothing else.
    EXPECT_EQ(host.AccessLog(), (std::vector<std::string>{"open: /proc/net/dev"}));
    // Poll 2, 120 s later: ENS-3 is ens3 to CompareName; its received counter went down (the
    // interface was re-created): no rate across that, the new counters are its baseline.
    Listing(folder, {Header1, Header2, NetDev("eth0", 1000 + 122880000, 5000 + 1024 * 120),
                     NetDev("ENS-3", 1000, 1000 + 61440), "garbage: x y"});
    std::vector<InterfaceRateSeen> const rates = PollInterfaces(host, 2, t120);
    // Only eth0 yields a rate. ens3's sent counter rose by 61440, but its received counter fell
    // from 900000 to 1000, and one falling counter discards the whole interval.
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_EQ(rates[0].name, "eth0");
    // A rate carries the time of the previous sample, the start of the interval it covers.
    EXPECT_EQ(rates[0].startTicks, t0.GetTicks());
    // 122880000 bytes / 1024 / 120 s = 1000 KB/s received, and 122880 bytes / 1024 / 120 s = 1
    // KB/s sent.
    EXPECT_DOUBLE_EQ(rates[0].receivedKBsec, 1000.0);
    EXPECT_DOUBLE_EQ(rates[0].sentKBsec, 1.0);
    // This reference is used again after the next poll, so polls must update the machine's
    // interfaces in place and not rebuild the list.
    NetworkInterface& ens3 = *MachineOf(host)._NetworkInterfaces[2];
    EXPECT_EQ(ens3._LastSampleTime.GetTicks(), t120.GetTicks());
    EXPECT_EQ(ens3._LastBytesReceived, 1000u);
    EXPECT_EQ(LogCount("Network interface ens3: its counters went down since the previous poll"), 1);

    // Poll 3 at the same time as poll 2: eth0's interval is 0, so eth_0 (the same name to
    // CompareName) takes the line, its first sample.
    Listing(folder, {Header1, Header2, NetDev("eth0", 1, 1)});
    EXPECT_TRUE(PollInterfaces(host, 3, t120).empty());
    NetworkInterface& eth0 = *MachineOf(host)._NetworkInterfaces[0];
    NetworkInterface& eth_0 = *MachineOf(host)._NetworkInterfaces[1];
    // eth0 keeps its counters from poll 2; had it taken the line, this would be 1 and the next
    // rate would be wrong.
    EXPECT_EQ(eth0._LastBytesReceived, 1000 + 122880000u);
    EXPECT_EQ(eth_0._LastSampleTime.GetTicks(), t120.GetTicks());
    // ens3 is not listed: whatever comes back under its name starts from its own first reading.
    EXPECT_EQ(ens3._LastSampleTime.GetTicks(), 0u);
    EXPECT_EQ(LogCount("Network interface ens3 is not listed in /proc/net/dev"), 1);

    // Poll 4, 60 s later.
    Listing(folder, {Header1, Header2, NetDev("eth0", 1000 + 122880000 + 61440, 5000 + 1024 * 120)});
    // eth0 now has a 60 s interval and takes the line before eth_0 again. Its baseline is still
    // poll 2's: 61440 bytes / 1024 / 60 s = 1 KB/s.
    std::vector<InterfaceRateSeen> const later = PollInterfaces(host, 4, t180);
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].name, "eth0");
    EXPECT_EQ(later[0].startTicks, t120.GetTicks());
    EXPECT_DOUBLE_EQ(later[0].receivedKBsec, 1.0);
    EXPECT_EQ(t180.GetTicks() - later[0].startTicks, 60 * second);
}

TEST_F(LinuxInterfacesTest, APollWhoseListingCannotBeReadLeavesTheSamplesForTheNextOne)
{
    DateTime const t0 = At(0), t120 = At(120), t240 = At(240);
    RecordedHostFolder folder(root.Path());
    folder.Host("db1")
        .Command(Ethtool("eth0"), {"1000Mb/s"})
        .Command(Ifconfig, Inet({}))
        .Command("cat /proc/net/dev", {Header1, Header2, NetDev("eth0", 0, 0)});
    // Discovery, then polls at 0 s (stored), 120 s (cannot read) and 240 s.
    LinuxDiskHost& host = SettledHost(root.Path());
    host.Back().GetNetworkInterfaces();
    // Counters of zero are a real first sample, not a missing one: the last poll measures its rate
    // from them.
    Listing(folder, {Header1, Header2, NetDev("eth0", 0, 0)});
    EXPECT_TRUE(PollInterfaces(host, 1, t0).empty());
    // Recorded files lie under "root" in the host's folder, so removing this one makes the poll's
    // open fail until Listing writes it again.
    std::filesystem::remove(folder.Path() + "/root/proc/net/dev");
    EXPECT_TRUE(PollInterfaces(host, 2, t120).empty());
    // An unreadable listing says nothing about the interface, so its sample stays. A readable
    // listing that lacks the interface resets the sample time to 0, as the previous test shows.
    EXPECT_EQ(MachineOf(host)._NetworkInterfaces[0]->_LastSampleTime.GetTicks(), t0.GetTicks());
    Listing(folder, {Header1, Header2, NetDev("eth0", 245760, 0)});
    std::vector<InterfaceRateSeen> const rates = PollInterfaces(host, 3, t240);
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_EQ(rates[0].startTicks, t0.GetTicks());
    // The interval spans the failed poll: 245760 bytes / 1024 / 240 s = 1 KB/s. Had the failed
    // poll moved the sample time to 120 s, the result would be 2.
    EXPECT_DOUBLE_EQ(rates[0].receivedKBsec, 1.0);
}

} // namespace
} // namespace Qorva::Test
