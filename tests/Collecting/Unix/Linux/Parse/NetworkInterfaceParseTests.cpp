/*
 * Covers what is learned about a host's network interfaces: whether a name is an Ethernet one, the
 * speed ethtool prints, the IP addresses in an ifconfig or ip listing, the byte counters of
 * /proc/net/dev and the transfer rate between two readings. Addresses pass through two steps: a
 * parser for the listing's form takes them out of the text, then SelectIpAddresses drops loopback
 * and link-local ones. WithFurtherAddresses merges a second listing into a first. Counters
 * likewise go from a parsed line to a rate, but here each step is tested on its own with literal
 * values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Collecting/Unix/Linux/Parse/EthtoolSpeed.h"
#include "Collecting/Unix/Linux/Parse/IfconfigAddresses.h"
#include "Collecting/Unix/Linux/Parse/InterfaceNames.h"
#include "Collecting/Unix/Linux/Parse/InterfaceRate.h"
#include "Collecting/Unix/Linux/Parse/ProcNetDev.h"
#include "Core/Time/TimeSpan.h"

namespace Qorva {
namespace {

using Lines = std::vector<std::string>;

// The accepted names begin with eth, ens, enp, eno, epn, em, or p and a digit, which is why "pa"
// is ignored. Only the beginning is judged: "eth$(id>q)" is Ethernet as well, so the verdict
// vouches for nothing after the prefix. Loopback needs the exact name, and "lo0" is merely
// ignored. A leading blank spoils the match, so a name has to be trimmed before it gets here.
TEST(InterfaceNames, SixteenCaseSensitivePrefixesAndSilentLoopback)
{
    using V = InterfaceNameVerdict;
    struct Case
    {
        const char* name;
        V verdict;
    } const cases[] = {
        {"eth0", V::Ethernet}, {"ens192", V::Ethernet}, {"enp0s3", V::Ethernet}, {"eno1", V::Ethernet},
        {"epn1", V::Ethernet}, {"em1", V::Ethernet}, {"p1p1", V::Ethernet}, {"p0", V::Ethernet},
        {"p9p2", V::Ethernet}, {"eth$(id>q)", V::Ethernet},
        {"lo", V::Loopback},
        {"lo0", V::Ignored}, {"wlan0", V::Ignored}, {"docker0", V::Ignored}, {"bond0", V::Ignored},
        {"virbr0", V::Ignored}, {"Eth0", V::Ignored}, {"ENP0S3", V::Ignored}, {"e", V::Ignored},
        {"pa", V::Ignored}, {"", V::Ignored}, {" eth0", V::Ignored},
    };
    for (auto const& c : cases)
        EXPECT_EQ(ClassifyInterfaceName(c.name), c.verdict) << c.name;
}

// None means that no speed could be read, Unknown that a number was read but has no class of its
// own. So 25000Mb/s is Unknown and keeps its 25000 megabits, and 0Mb/s is Unknown too, while
// 99999999999Mb/s does not fit the 32-bit field and gives None with zeros.
TEST(EthtoolSpeed, SpeedClasses)
{
    using C = EthSpeedClass;
    struct Case
    {
        const char* line;
        C speedClass;
        uint32_t megabits;
        // Megabits are decimal here: 1000 megabits are 1000 x 1000000 bits, not a multiple of
        // 1048576. The product needs 64 bits, as 10000 megabits already exceed the 32-bit range.
        uint64_t bits;
    } const cases[] = {
        {"1000Mb/s", C::Gigabit, 1000, 1000000000ULL},
        {"10000Mb/s", C::TenGigabit, 10000, 10000000000ULL},
        {"100Mb/s", C::HundredMegabit, 100, 100000000ULL},
        {"10Mb/s", C::TenMegabit, 10, 10000000ULL},
        {"25000Mb/s", C::Unknown, 25000, 25000000000ULL},
        {"0Mb/s", C::Unknown, 0, 0},
        {"Unknown!", C::None, 0, 0},
        {"", C::None, 0, 0},
        {"sudo: ethtool: command not found", C::None, 0, 0},
        {"99999999999Mb/s", C::None, 0, 0},
    };
    for (auto const& c : cases) {
        EthSpeed const speed = ParseEthtoolSpeed(c.line);
        EXPECT_EQ(speed.speedClass, c.speedClass) << c.line;
        EXPECT_EQ(speed.megabits, c.megabits) << c.line;
        EXPECT_EQ(speed.BitsPerSecond(), c.bits) << c.line;
    }
    // A default span, with no text behind it, ends up the same as an empty line.
    EXPECT_EQ(ParseEthtoolSpeed(string_span()).speedClass, C::None);
}

// Loopback is 127.0.0.0/8 and ::1, link-local 169.254.0.0/16 and fe80::/10, whatever their
// spelling; the addresses beside those ranges are the host's.
TEST(IfconfigAddresses, LoopbackAndLinkLocalAreLeftOut)
{
    EXPECT_EQ(SelectIpAddresses({"127.0.0.1", "10.0.0.5", "127.0.0.2", "127.255.255.254", "::1", "0:0:0:0:0:0:0:1",
                                 "fe80::1", "fe80::a00:27ff:fe4e:66a1", "FE80::2", "febf::1", "169.254.10.20",
                                 "169.254.0.1", "192.168.1.7", "2001:db8::5", "10.1.1.1", "126.255.255.255",
                                 "128.0.0.1", "169.253.255.255", "169.255.0.1", "fec0::1", "fe7f::1", "::2"}),
              (Lines{"10.0.0.5", "192.168.1.7", "2001:db8::5", "10.1.1.1", "126.255.255.255", "128.0.0.1",
                     "169.253.255.255", "169.255.0.1", "fec0::1", "fe7f::1", "::2"}));
    // No addresses in, none out: an empty list is an ordinary result, not a failure.
    EXPECT_EQ(SelectIpAddresses({}), Lines{});
}

// Whole listings as each ifconfig (and ip) prints them, through what discovery records: the same
// addresses whatever the form, without a label or a prefix length, loopback and link-local left
// out; an address that ip lists under two interfaces is recorded once.
TEST(IfconfigAddresses, EveryFormGivesTheSameAddresses)
{
    // The listings differ in how they mark an address: "inet addr:" with a colon, "inet" followed
    // by a blank, or a prefix length after a slash. Netmasks, broadcast and hardware addresses
    // stand in the same lines or beside them and must not be recorded.
    struct Case
    {
        char const* name;
        Lines listing;
        Lines recorded;
        // Read as ip's listing (ip alone on the host).
        bool ip = false;
    } const cases[] = {
        {"net-tools 1.60",
         {"eth0      Link encap:Ethernet  HWaddr 08:00:27:4E:66:A1  ",
          "          inet addr:192.0.2.10  Bcast:192.0.2.255  Mask:255.255.255.0",
          "          inet6 addr: 2001:db8::10/64 Scope:Global",
          "          inet6 addr: fe80::a00:27ff:fe4e:66a1/64 Scope:Link",
          "          UP BROADCAST RUNNING MULTICAST  MTU:1500  Metric:1",
          "          RX packets:1234 errors:0 dropped:0 overruns:0 frame:0",
          "          collisions:0 txqueuelen:1000 ",
          "          RX bytes:123456 (120.5 KiB)  TX bytes:65432 (63.8 KiB)",
          "",
          "lo        Link encap:Local Loopback  ",
          "          inet addr:127.0.0.1  Mask:255.0.0.0",
          "          inet6 addr: ::1/128 Scope:Host",
          "          UP LOOPBACK RUNNING  MTU:16436  Metric:1"},
         {"192.0.2.10", "2001:db8::10"}},
        {"net-tools 2.10",
         {"eth0: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500",
          "        inet 192.0.2.10  netmask 255.255.255.0  broadcast 192.0.2.255",
          "        inet6 2001:db8::10  prefixlen 64  scopeid 0x0<global>",
          "        inet6 fe80::a00:27ff:fe4e:66a1  prefixlen 64  scopeid 0x20<link>",
          "        ether 08:00:27:4e:66:a1  txqueuelen 1000  (Ethernet)",
          "        RX packets 1234  bytes 123456 (120.5 KiB)",
          "",
          "lo: flags=73<UP,LOOPBACK,RUNNING>  mtu 65536",
          "        inet 127.0.0.1  netmask 255.0.0.0",
          "        inet6 ::1  prefixlen 128  scopeid 0x10<host>",
          "        loop  txqueuelen 1000  (Local Loopback)"},
         {"192.0.2.10", "2001:db8::10"}},
        {"an IPv6-only host, net-tools 2.10",
         {"ens3: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500",
          "        inet6 2001:db8:1::5  prefixlen 64  scopeid 0x0<global>",
          "        inet6 fe80::5054:ff:fe12:3456  prefixlen 64  scopeid 0x20<link>",
          "ens4: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 9000",
          "        inet6 2001:db8:2::7  prefixlen 48  scopeid 0x0<global>",
          "lo: flags=73<UP,LOOPBACK,RUNNING>  mtu 65536",
          "        inet6 ::1  prefixlen 128  scopeid 0x10<host>"},
         {"2001:db8:1::5", "2001:db8:2::7"}},
        {"an IPv6-only host, net-tools 1.60",
         {"eth0      Link encap:Ethernet  HWaddr 52:54:00:12:34:56  ",
          "          inet6 addr: 2001:db8:1::5/64 Scope:Global",
          "          inet6 addr: fe80::5054:ff:fe12:3456/64 Scope:Link",
          "eth1      Link encap:Ethernet  HWaddr 52:54:00:12:34:57  ",
          "          inet6 addr: 2001:db8:2::7/48 Scope:Global",
          "lo        Link encap:Local Loopback  ",
          "          inet6 addr: ::1/128 Scope:Host"},
         {"2001:db8:1::5", "2001:db8:2::7"}},
        // An alias on lo and a self-assigned address are loopback and link-local in every form.
        {"busybox, with lo:1 and a self-assigned address",
         {"eth0      Link encap:Ethernet  HWaddr 08:00:27:4E:66:A1  ",
          "          inet addr:192.0.2.10  Bcast:192.0.2.255  Mask:255.255.255.0",
          "          inet6 addr: 2001:db8::10/64 Scope:Global",
          "          inet6 addr: fe80::a00:27ff:fe4e:66a1/64 Scope:Link",
          "          UP BROADCAST RUNNING MULTICAST  MTU:1500  Metric:1",
          "",
          "eth0:1    Link encap:Ethernet  HWaddr 08:00:27:4E:66:A1  ",
          "          inet addr:169.254.10.20  Bcast:169.254.255.255  Mask:255.255.0.0",
          "",
          "lo        Link encap:Local Loopback  ",
          "          inet addr:127.0.0.1  Mask:255.0.0.0",
          "          inet6 addr: ::1/128 Scope:Host",
          "",
          "lo:1      Link encap:Local Loopback  ",
          "          inet addr:127.0.0.2  Mask:255.0.0.0"},
         {"192.0.2.10", "2001:db8::10"}},
        {"net-tools 2.10, with lo:1 and a self-assigned address",
         {"eth0: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500",
          "        inet 192.0.2.10  netmask 255.255.255.0  broadcast 192.0.2.255",
          "        inet6 2001:db8::10  prefixlen 64  scopeid 0x0<global>",
          "eth0:1: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500",
          "        inet 169.254.10.20  netmask 255.255.0.0  broadcast 169.254.255.255",
          "lo:1: flags=73<UP,LOOPBACK,RUNNING>  mtu 65536",
          "        inet 127.0.0.2  netmask 255.0.0.0"},
         {"192.0.2.10", "2001:db8::10"}},
        {"ip addr show up",
         {"1: lo: <LOOPBACK,UP,LOWER_UP> mtu 65536 qdisc noqueue state UNKNOWN group default qlen 1000",
          "    link/loopback 00:00:00:00:00:00 brd 00:00:00:00:00:00",
          "    inet 127.0.0.1/8 scope host lo",
          "       valid_lft forever preferred_lft forever",
          "    inet 127.0.0.2/8 scope host secondary lo:1",
          "       valid_lft forever preferred_lft forever",
          "    inet6 ::1/128 scope host noprefixroute ",
          "       valid_lft forever preferred_lft forever",
          "2: eth0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc fq_codel state UP group default qlen 1000",
          "    link/ether 08:00:27:4e:66:a1 brd ff:ff:ff:ff:ff:ff",
          "    altname enp0s3",
          "    inet 192.0.2.10/24 brd 192.0.2.255 scope global eth0",
          "       valid_lft forever preferred_lft forever",
          "    inet 169.254.10.20/16 brd 169.254.255.255 scope link eth0:1",
          "       valid_lft forever preferred_lft forever",
          "    inet6 2001:db8::10/64 scope global ",
          "       valid_lft forever preferred_lft forever",
          "    inet6 fe80::a00:27ff:fe4e:66a1/64 scope link ",
          "       valid_lft forever preferred_lft forever"},
         {"192.0.2.10", "2001:db8::10"},
         true},
        {"ip addr show up, one address held by two interfaces",
         {"2: eth0: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc fq_codel state UP group default qlen 1000",
          "    inet 192.0.2.10/24 brd 192.0.2.255 scope global eth0",
          "       valid_lft forever preferred_lft forever",
          "    inet6 2001:db8::10/64 scope global ",
          "       valid_lft forever preferred_lft forever",
          "3: eth1: <BROADCAST,MULTICAST,UP,LOWER_UP> mtu 1500 qdisc fq_codel state UP group default qlen 1000",
          "    inet 192.0.2.10/32 scope global eth1",
          "       valid_lft forever preferred_lft forever",
          "    inet 198.51.100.7/24 brd 198.51.100.255 scope global eth1",
          "       valid_lft forever preferred_lft forever",
          "    inet6 2001:db8:0:0::10/128 scope global ",
          "       valid_lft forever preferred_lft forever"},
         {"192.0.2.10", "2001:db8::10", "198.51.100.7"},
         true},
        {"no address at all", {"eth0: flags=4098<BROADCAST,MULTICAST>  mtu 1500"}, {}},
        {"nothing", {}, {}},
    };
    // The flag chooses the parser alone; the selection after it is the same for both, so a
    // difference between the forms can only come from the parsing.
    for (Case const& c : cases)
        EXPECT_EQ(SelectIpAddresses(c.ip ? IpAddrAddresses(c.listing) : IfconfigAddresses(c.listing)), c.recorded)
            << c.name;
}

// Lines of odd shapes: a value is an address of the line's family or nothing.
TEST(IfconfigAddresses, ALineGivesItsAddressOrNothing)
{
    struct Case
    {
        std::string line;
        Lines address;
    } const cases[] = {
        {"\tinet\t192.168.1.7\tnetmask 255.255.255.0", {"192.168.1.7"}},
        {"inet6 addr:2001:db8::9/64 Scope:Global", {"2001:db8::9"}},
        {"inet 192.0.2.10/24 brd 192.0.2.255", {"192.0.2.10"}},
        {"inet", {}},
        {"inet ", {}},
        {"inet addr:", {}},
        {"inet addr:  Bcast:192.0.2.255", {}},
        {"inet6 addr:", {}},
        {"inet6 addr: /64 Scope:Link", {}},
        {"inet addr:999.0.0.1  Mask:255.0.0.0", {}},
        {"inet6 addr: 192.0.2.1/24 Scope:Global", {}},
        {"inet 2001:db8::1  netmask 255.255.255.0", {}},
        // An interface named from "inet" is no address line, in either form.
        {"inetbr0: flags=4163<UP,BROADCAST,RUNNING,MULTICAST>  mtu 1500", {}},
        {"inetbr0   Link encap:Ethernet  HWaddr 08:00:27:4E:66:A2  ", {}},
        {"Warning: cannot open /proc/net/dev (Permission denied). Limited output.", {}},
        {"inet " + std::string(5000, '9'), {}},
        {"inet6 " + std::string(5000, 'f') + " prefixlen 64", {}},
        {"inet\x01 10.0.0.1", {}},
    };
    // Only the parser runs here, without SelectIpAddresses, so an empty result means that the line
    // itself gave nothing and not that its address was filtered out.
    for (Case const& c : cases)
        EXPECT_EQ(IfconfigAddresses({c.line}), c.address) << c.line.substr(0, 80);
}

// ifconfig's addresses keep their places; ip's further ones follow, each once, an address written
// another way (IPv6's zeros) being the same address.
TEST(IfconfigAddresses, FurtherAddressesFollowThoseAlreadyListedEachOnce)
{
    struct Case
    {
        char const* name;
        Lines listed;
        Lines further;
        // Comparison is by value, but the text is recorded as it came: 2001:db8:0:0::10 equals the
        // listed 2001:db8::10 and is dropped, whereas 2001:0db8::11 is new and keeps its leading
        // zero.
        Lines merged;
    } const cases[] = {
        {"one IPv4 address an interface, three on eth7",
         {"192.0.2.10", "2001:db8::10"},
         {"192.0.2.10", "198.51.100.7", "203.0.113.9", "2001:db8::10"},
         {"192.0.2.10", "2001:db8::10", "198.51.100.7", "203.0.113.9"}},
        {"nothing further", {"192.0.2.10"}, {"192.0.2.10"}, {"192.0.2.10"}},
        {"IPv6 written with its zeros", {"2001:db8::10"}, {"2001:db8:0:0::10", "2001:0db8::11"},
         {"2001:db8::10", "2001:0db8::11"}},
        {"one address on two interfaces", {}, {"198.51.100.7", "198.51.100.7"}, {"198.51.100.7"}},
        {"ifconfig's own repeat stays", {"192.0.2.10", "192.0.2.10"}, {"192.0.2.10"}, {"192.0.2.10", "192.0.2.10"}},
        {"no further listing", {"192.0.2.10"}, {}, {"192.0.2.10"}},
    };
    // The order of the arguments matters: the first list keeps its places and its own repeats, the
    // second only adds.
    for (Case const& c : cases)
        EXPECT_EQ(WithFurtherAddresses(c.listed, c.further), c.merged) << c.name;
}

// Received bytes are the first column after the colon and sent bytes the ninth, so nine columns
// are enough: "1 2 3 4 5 6 7 8 9" gives 1 and 9. The name is what stands before the colon without
// the leading blanks; a blank inside it, as in "my nic", belongs to it.
TEST(ProcNetDev, InterfaceLinesAndTheirCounters)
{
    struct Case
    {
        std::string line;
        bool interface;
        const char* name;
        // Kept apart from the interface flag because a line can name an interface without usable
        // counters: eth3 has only eight columns, and eth4 has an x in the third, a column whose
        // value is not used at all but still has to be a number.
        bool counters;
        uint64_t received;
        uint64_t sent;
    } const cases[] = {
        {"Inter-|   Receive                                                |  Transmit", false, "", false, 0, 0},
        {" face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
         "carrier compressed",
         false, "", false, 0, 0},
        // Captured on this machine.
        {"    lo: 55705257  115669    0    0    0     0          0         0 55705257  115669    0    0    0     0  "
         "     0          0",
         true, "lo", true, 55705257, 55705257},
        {"  eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", true, "eth0", true, 1, 9},
        // Older kernels write no blank after the colon.
        {"eth1:123 0 0 0 0 0 0 0 456 0 0 0 0 0 0 0", true, "eth1", true, 123, 456},
        // Packet columns past 32 bits are skipped like any other.
        {"eth2: 18446744073709551615 99999999999 0 0 0 0 0 0 7 0", true, "eth2", true, 18446744073709551615ULL, 7},
        {"eth3: 1 2 3 4 5 6 7 8", true, "eth3", false, 0, 0},
        {"eth4: 1 2 x 4 5 6 7 8 9", true, "eth4", false, 0, 0},
        {"eth5:", false, "", false, 0, 0},
        {"no colon here", false, "", false, 0, 0},
        {"my nic: 1 2 3 4 5 6 7 8 9", true, "my nic", true, 1, 9},
        // The header is known by its place, not by its bars: a name may hold one.
        {"eth|z: 1 2 3 4 5 6 7 8 9", true, "eth|z", true, 1, 9},
        {std::string(5000, 'e') + ": 1 2 3 4 5 6 7 8 9", true, "", true, 1, 9},
    };
    for (auto const& c : cases) {
        std::string const shown = c.line.substr(0, 40);
        // A start value that no row expects, so an accepted line passes only if the parser really
        // writes the name.
        std::string name = "unchanged";
        EXPECT_EQ(ParseNetDevName(c.line, name), c.interface) << shown;
        // For the overlong name only the acceptance is checked here, not what the function makes
        // of the text.
        if (c.interface && c.line.size() < 5000) {
            EXPECT_EQ(name, c.name) << shown;
        }
        // A fresh row for each line, so that counters of the line before cannot make a check pass.
        NetDevRow row;
        EXPECT_EQ(ParseNetDevLine(c.line, row), c.counters) << shown;
        if (c.counters) {
            EXPECT_EQ(row.receivedBytes, c.received) << shown;
            EXPECT_EQ(row.sentBytes, c.sent) << shown;
            // Separates the row with 5000 letters, whose name in the table is left empty because
            // it is compared with the cut one instead.
            if (c.line.size() < 5000) {
                EXPECT_EQ(row.name, c.name) << shown;
            } else {
                // The poll's name is cut to 64 characters.
                EXPECT_EQ(row.name, std::string(64, 'e'));
            }
        }
    }
}

// The step is decided before any rate is worked out. No earlier sample gives StoreOnly, equal
// times give ZeroInterval, half a second is TooShort while a full second is enough, and a counter
// that went down gives Restarted. Only Report carries rates; the other steps leave both at zero.
TEST(InterfaceRate, SamplePairs)
{
    using S = InterfaceRate::Step;
    // Times are counted in ticks of 100 nanoseconds, which is why 380000 of them make up the 38 ms
    // row.
    constexpr uint64_t Second = TimeSpan::TicksPerSecond;
    // A fixed base for the table; the rows state the time of the poll as an offset from it, so the
    // interval can be read off directly.
    constexpr uint64_t T0 = 638000000000000000ULL;
    struct Case
    {
        const char* what;
        // Time, received bytes and sent bytes of the reading before. A default DateTime stands for
        // no reading yet, so the counters beside it are not used as a baseline.
        InterfaceCounters last;
        uint64_t pollTicks;
        uint64_t received;
        uint64_t sent;
        S step;
        // In units of 1024 bytes, over the time that really passed and not over a poll period:
        // 122880000 bytes in 120 s are 1024000 a second and thus 1000. After a skipped poll 245760
        // bytes are spread over 240 s, which gives 1.
        double receivedKBsec;
        double sentKBsec;
    } const cases[] = {
        {"first sample", {DateTime(), 0, 0}, T0, 5000, 6000, S::StoreOnly, 0, 0},
        {"two polls 120 s apart", {DateTime(T0, true), 1000, 2000}, T0 + 120 * Second, 1000 + 122880000, 2000,
         S::Report, 1000.0, 0.0},
        {"an interval of a poll that was skipped", {DateTime(T0, true), 0, 0}, T0 + 240 * Second, 245760, 491520,
         S::Report, 1.0, 2.0},
        {"a second", {DateTime(T0, true), 0, 0}, T0 + Second, 1024, 0, S::Report, 1.0, 0.0},
        // Two reads closer than a measurable window: the last sample stays the baseline.
        {"a fraction of a second", {DateTime(T0, true), 0, 0}, T0 + Second / 2, 1024, 0, S::TooShort, 0, 0},
        {"38 ms", {DateTime(T0, true), 0, 0}, T0 + 380000, 1024, 0, S::TooShort, 0, 0},
        {"no time passed", {DateTime(T0, true), 0, 0}, T0, 1024, 1024, S::ZeroInterval, 0, 0},
        // A re-created interface starts its counters again: nothing is measured across that,
        // in either direction.
        {"counters that went down", {DateTime(T0, true), 900000, 1000}, T0 + 120 * Second, 1000, 1000 + 122880,
         S::Restarted, 0.0, 0.0},
        {"counters at the top of their range", {DateTime(T0, true), 18446744073709551615ULL - 1024, 0},
         T0 + Second, 18446744073709551615ULL, 0, S::Report, 1.0, 0.0},
    };
    for (auto const& c : cases) {
        // Counters have to be subtracted as 64-bit integers before the division. Near the top of
        // the range doubles lie 2048 apart, so converting first would turn the difference of 1024
        // in the last row into 2048 and report 2.0 instead of 1.0.
        InterfaceRate const rate = ComputeInterfaceRate(c.last, DateTime(c.pollTicks, true), c.received, c.sent);
        EXPECT_EQ(rate.step, c.step) << c.what;
        // For the restarted row these zeros matter most: received fell from 900000 to 1000, but
        // sent grew by 122880 bytes in 120 s, which alone would be a rate of 1.0. One falling
        // counter therefore discards both directions.
        EXPECT_DOUBLE_EQ(rate.receivedKBsec, c.receivedKBsec) << c.what;
        EXPECT_DOUBLE_EQ(rate.sentKBsec, c.sentKBsec) << c.what;
        // The other steps report no interval, so the start date is left unchecked for them.
        if (c.step == S::Report) {
            // The result is dated at the start of its interval.
            EXPECT_EQ(rate.start.GetTicks(), c.last.time.GetTicks()) << c.what;
        }
    }
}

} // namespace
} // namespace Qorva
