// LinuxSysStats, network interfaces: the Ethernet interfaces of "/proc/net/dev" with their link
// speed, the host's addresses, and at every poll the kilobytes per second each interface moved
// since its last sample.
#include "Collecting/Unix/Linux/LinuxSysStats.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Collecting/Unix/Linux/Parse/EthtoolSpeed.h"
#include "Collecting/Unix/Linux/Parse/IfconfigAddresses.h"
#include "Collecting/Unix/Linux/Parse/InterfaceNames.h"
#include "Collecting/Unix/Linux/Parse/InterfaceRate.h"
#include "Collecting/Unix/Linux/Parse/ProcNetDev.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/OS/Linux/ShellFileBase.h"
#include "Core/OS/Linux/ShellQuoting.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Core/Strings/string_span.h"
#include "TargetFramework/DataObjects/CustomKeyValue.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Targets/Unix/ReadTimes.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

constexpr char const* NetDevCommand = "cat /proc/net/dev";
constexpr char const* NetDevPath = "/proc/net/dev";
// ifconfig alone: its status is then the command's, and its lines are filtered here.
constexpr char const* IfconfigCommand = "ifconfig";
// The addresses of the interfaces that are up, as ifconfig lists them, in lines of the same
// "inet A/L ..." shape: every one of them, where ifconfig shows one IPv4 address an interface;
// and all there is on a host without ifconfig (iproute2 only).
constexpr char const* IpAddrCommand = "ip addr show up";
// "{{" is the formatter's one brace: the shell gets awk's program in single braces. ethtool's
// standard error stays its own: a complaint is no speed, and the trace names it.
constexpr char const* EthtoolFormat = "ethtool {0,s} | grep Speed | awk '{{ print $2 }'";

// What NetworkInterface::CompareName compares: the letters and digits, folded to capitals.
std::string FoldedName(string_span name)
{
    std::string folded;
    folded.reserve(name.size());
    for (char c : name) {
        int const code = static_cast<unsigned char>(c);
        if (NetworkInterface::IsAlphaNumeric(code))
            folded.push_back(static_cast<char>(NetworkInterface::ToUpper(code)));
    }
    return folded;
}

void CountSpeedClass(Machine& machine, EthSpeed const& speed)
{
    switch (speed.speedClass) {
    case EthSpeedClass::Gigabit:
        ++machine._Net1Gb;
        break;
    case EthSpeedClass::TenGigabit:
        ++machine._Net10Gb;
        break;
    case EthSpeedClass::HundredMegabit:
        ++machine._Net100Mb;
        break;
    case EthSpeedClass::TenMegabit:
        XTrace::Info("Ignoring 10Mb network interfaces (ah days of ole.)");
        break;
    case EthSpeedClass::Unknown:
        XTrace::Error("Unknown linux eth network speed of {0,n}", FormatArgs(static_cast<int32_t>(speed.megabits)));
        break;
    case EthSpeedClass::None:
        break;
    }
}

} // namespace

bool LinuxSysStats::IsValidEthDevice(IString const& name)
{
    switch (ClassifyInterfaceName(string_span(name))) {
    case InterfaceNameVerdict::Ethernet:
        return true;
    case InterfaceNameVerdict::Loopback:
        return false;
    case InterfaceNameVerdict::Ignored:
        break;
    }
    XTrace::Info("Ignoring network interface '{0,s}'", FormatArgs(name));
    return false;
}

void LinuxSysStats::GetNetworkInterfaces()
{
    Machine* machine = target->GetMachine(0).ptr();
    if (machine == nullptr)
        return;
    LinuxHostContext host = HostContext();
    std::vector<std::string> lines;
    if (RunHostCommand(host, String(NetDevCommand), CommandPrivilege::WithSudo, lines)) {
        for (size_t at = NetDevHeaderLines; at < lines.size(); ++at) {
            std::string name;
            if (!ParseNetDevName(string_span(lines[at]), name))
                continue;
            String const interfaceName(name);
            if (IsValidEthDevice(interfaceName))
                AddNetworkInterface(*machine, interfaceName);
        }
    }
    std::vector<std::string> addresses;
    if (!ListAddresses(host, addresses))
        return;
    int32_t number = 0;
    for (std::string const& address : SelectIpAddresses(addresses)) {
        FixedString const key("IP-Address-{0,n}", FormatArgs(number++));
        machine->_CustomValues.Add(new CustomKeyValue(key.GetPtr(), String(address), CustomKeyValue::SKIP_IF_ANONYMOUS));
    }
}

bool LinuxSysStats::ListAddresses(LinuxHostContext& host, std::vector<std::string>& addresses)
{
    std::vector<std::string> listing;
    CommandOutcome ifconfig;
    if (!RunHostCommand(host, String(IfconfigCommand), CommandPrivilege::AsLoginUser, listing, &ifconfig)) {
        XTrace::Error("Failed to run ifconfig");
        return false;
    }
    if (ifconfig.NotFound()) {
        switch (RunHostTool(host, "ip", String(IpAddrCommand), CommandPrivilege::AsLoginUser, listing)) {
        case ToolRun::Ran:
            target->toolFailures.Clear("ifconfig");
            addresses = IpAddrAddresses(listing);
            return true;
        case ToolRun::ScriptFailed:
            XTrace::Error("Failed to run ip");
            break;
        case ToolRun::ToolFailed:
            break;
        }
        // Neither tool gave the addresses: ifconfig's own failure is said too.
    }
    if (target->toolFailures.Judge(target->GetDisplayName(), "ifconfig", ifconfig))
        return false;
    addresses = IfconfigAddresses(listing);
    AddIpAddresses(host, addresses);
    return true;
}

void LinuxSysStats::AddIpAddresses(LinuxHostContext& host, std::vector<std::string>& addresses)
{
    std::vector<std::string> listing;
    CommandOutcome ip;
    if (!RunHostCommand(host, String(IpAddrCommand), CommandPrivilege::AsLoginUser, listing, &ip)) {
        XTrace::Error("Failed to run ip");
        return;
    }
    // A host of ifconfig alone: its listing is all there is.
    if (ip.NotFound() || target->toolFailures.Judge(target->GetDisplayName(), "ip", ip))
        return;
    addresses = WithFurtherAddresses(std::move(addresses), IpAddrAddresses(listing));
}

void LinuxSysStats::AddNetworkInterface(Machine& machine, IString const& name)
{
    // The name comes from the host: quoted, a name holding $( ; or > stays one word. One holding
    // a control byte is never typed: the interface is kept, its speed unknown.
    std::vector<std::string> lines;
    if (ShellQuoting::FindControlByte(name) >= 0) {
        XTrace::Error("Skipped ethtool for the interface '{0,s}': its name holds a control byte.",
                      FormatArgs(ShellQuoting::Visible(name)));
    } else {
        FixedString const command(EthtoolFormat, FormatArgs(ShellQuoting::QuoteIfNeeded(name)));
        LinuxHostContext host = HostContext();
        CommandOutcome outcome;
        if (!RunHostCommand(host, command, CommandPrivilege::WithSudo, lines, &outcome))
            return;
        // The interface stays, its speed unknown; the trace says what ethtool said.
        if (NoteSilentToolFailure(*target, "ethtool", outcome, !lines.empty()))
            lines.clear();
    }
    String const speedLine(lines.empty() ? std::string() : lines.front());
    EthSpeed const speed = ParseEthtoolSpeed(lines.empty() ? string_span() : string_span(lines.front()));
    CountSpeedClass(machine, speed);
    if (speed.megabits == 0)
        XTrace::Info("Unknown linux eth network speed of {0,s}", FormatArgs(name));
    XTrace::Info("Adding network interface '{0,s}' speed:{1,s}", FormatArgs(name, speedLine));
    machine._NetworkInterfaces.Add(new NetworkInterface(NeverNull<Machine>(&machine), name, name, speed.BitsPerSecond()));
}

void LinuxSysStats::IndexInterfaces(Machine const& machine)
{
    int const count = machine._NetworkInterfaces.Count();
    if (count == _indexedInterfaces)
        return;
    _interfaceIndex.clear();
    for (int i = 0; i < count; ++i)
        _interfaceIndex[FoldedName(string_span(machine._NetworkInterfaces[i]->_InternalName))].push_back(i);
    _indexedInterfaces = count;
}

void LinuxSysStats::FetchInterfaces(NeverNull<PollResults> const& results, int, DateTime)
{
    Machine* machine = target->GetMachine(0).ptr();
    if (machine == nullptr || machine->_NetworkInterfaces.Count() == 0)
        return;
    // Through the target's file reader, as the disk and machine samples: the local host reads
    // the file itself, so a poll starts no process; a remote host's shell cats it. No access test
    // first: on a remote host that would be a second round trip every poll.
    std::unique_ptr<ShellFileBase> file(target->AllocShellFileBase().Release());
    DateTime const sent = target->readClock();
    if (file->Open(StaticString(NetDevPath)) != 0)
        return;
    DateTime const readTime = ReadMidpoint(sent, target->readClock());
    IndexInterfaces(*machine);
    std::vector<bool> listed(static_cast<size_t>(machine->_NetworkInterfaces.Count()), false);
    String line;
    NetDevRow row;
    for (size_t at = 0; file->ReadLine(line); ++at) {
        if (at < NetDevHeaderLines || !ParseNetDevLine(string_span(line), row))
            continue;
        auto const found = _interfaceIndex.find(FoldedName(string_span(row.name)));
        if (found == _interfaceIndex.end())
            continue;
        // The first interface of that name takes the sample; a further one only when no time
        // passed since the first one's last sample.
        for (int index : found->second) {
            NetworkInterface& nic = *machine->_NetworkInterfaces[index];
            listed[static_cast<size_t>(index)] = true;
            InterfaceCounters const last{nic._LastSampleTime, nic._LastBytesReceived, nic._LastBytesSent};
            InterfaceRate const rate = ComputeInterfaceRate(last, readTime, row.receivedBytes, row.sentBytes);
            if (rate.step == InterfaceRate::Step::ZeroInterval)
                continue;
            if (rate.step == InterfaceRate::Step::TooShort)
                break;
            if (rate.step == InterfaceRate::Step::Restarted)
                XTrace::Info("Network interface {0,s}: its counters went down since the previous poll; they start "
                             "afresh, no rates for this poll.",
                             FormatArgs(nic._InternalName));
            if (rate.step == InterfaceRate::Step::Report) {
                auto* result = new NetworkInterfaceResult();
                result->_interface = &nic;
                result->_time = rate.start;
                result->_receivedKBsec = rate.receivedKBsec;
                result->_sentKBsec = rate.sentKBsec;
                results->_interfaceResults.Add(result);
            }
            nic._LastSampleTime = readTime;
            nic._LastBytesReceived = row.receivedBytes;
            nic._LastBytesSent = row.sentBytes;
            break;
        }
    }
    // An interface missing from the list may come back as another one: its next reading is a
    // baseline, never the end of a window across the absence.
    for (size_t i = 0; i < listed.size(); ++i) {
        NetworkInterface& nic = *machine->_NetworkInterfaces[static_cast<int>(i)];
        if (listed[i] || nic._LastSampleTime.GetTicks() == 0)
            continue;
        XTrace::Info("Network interface {0,s} is not listed in {1,s}; its figures start again from its next reading.",
                     FormatArgs(nic._InternalName, StaticString(NetDevPath)));
        nic._LastSampleTime = DateTime();
    }
}

} // namespace Qorva
