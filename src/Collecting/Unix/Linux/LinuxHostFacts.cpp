// LinuxSysStats, host facts: the firmware's manufacturer, model and service tag, whether the
// host is itself a virtual machine, and whether Oracle ASMLIB is set up.
#include "Collecting/Unix/Linux/LinuxSysStats.h"

#include <optional>
#include <string>
#include <vector>

#include "Collecting/Unix/Linux/Parse/DmidecodeSystem.h"
#include "Collecting/Unix/Linux/Parse/OracleAsmProbe.h"
#include "Collecting/Unix/Linux/Parse/SudoOutput.h"
#include "Collecting/Unix/Linux/Parse/VirtualHostSigns.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"
#include "Core/Strings/string_span.h"
#include "TargetFramework/DataObjects/App.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

// Asks the host three separate questions and records the answers on the target's machine 0. Each
// method runs shell commands or reads a file through the LinuxHostContext helpers, hands the
// output line by line to a parser of Parse/, and stores only what the parser recognised. A command
// that cannot run or a line that says nothing leaves the machine as it was. The two firmware and
// virtual-machine methods do nothing without a machine, while the ASMLIB check still answers.
constexpr char const* DmidecodeCommand = "dmidecode -t 1";
// The pipeline ends in grep, so the caller judges by the output: no line means the message was not
// there.
constexpr char const* NoSmbiosCommand = "dmidecode | grep \"No SMBIOS nor DMI entry point found\"";
constexpr char const* DmesgXenCommand = "dmesg | grep -i \"Initialising Xen virtual ethernet driver\"";
// The log file is the second source, for when the kernel's ring buffer has already overwritten its
// boot messages.
constexpr char const* DmesgFileXenCommand =
    "cat /var/log/dmesg | grep -i \"Initialising Xen virtual ethernet driver\"";
// Prints a word in both cases, so the answer lies in the output and not in an exit status.
constexpr char const* AsmDirectoryCommand = "if [ -d /dev/oracleasm/disks ]; then echo yes; else echo no; fi";
constexpr char const* AsmVersionCommand = "oracleasm -V | awk '{ print $3 }'";

// Handles one parsed line per call. PermissionDenied is listed to complete the switch;
// GetDmiDecode returns on it before calling here.
void StoreDmiValue(DmiSystemLine const& parsed, Machine& machine)
{
    String const value(parsed.value);
    switch (parsed.kind) {
    case DmiSystemLine::Kind::Manufacturer:
        XTrace::Info("Manufacturer: {0,s}", FormatArgs(value));
        machine._Manufacturer.Copy(value);
        break;
    case DmiSystemLine::Kind::Model:
        XTrace::Info("Model: {0,s}", FormatArgs(value));
        machine._Model.Copy(value);
        break;
    case DmiSystemLine::Kind::ServiceTag:
        XTrace::Info("Service Tag: {0,s}", FormatArgs(value));
        machine._ServiceTag.Copy(value);
        break;
    case DmiSystemLine::Kind::Other:
    case DmiSystemLine::Kind::PermissionDenied:
        break;
    }
}

// A kernel log that names the Xen guest network driver.
bool KernelLogNamesXen(LinuxHostContext& host, char const* command)
{
    std::vector<std::string> lines;
    if (!RunHostCommand(host, String(command), CommandPrivilege::WithSudo, lines))
        return false;
    // The lines have passed grep, but each is tested again so that other text in the output, such
    // as an error message, does not count as a sign of Xen.
    for (std::string const& line : lines)
        if (IsXenDriverLine(string_span(line)))
            return true;
    return false;
}

} // namespace

void LinuxSysStats::GetDmiDecode()
{
    Machine* machine = target->GetMachine(0).ptr();
    if (machine == nullptr)
        return;
    LinuxHostContext host = HostContext();
    std::vector<std::string> lines;
    CommandOutcome outcome;
    if (!RunHostCommand(host, String(DmidecodeCommand), CommandPrivilege::WithSudo, lines, &outcome)) {
        XTrace::Info("dmidecode failed.");
        return;
    }
    // A missing dmidecode has its own warning; any other failure is said with its words.
    if (NoteMissingTool("dmidecode", outcome))
        return;
    if (NoteToolFailure(*target, "dmidecode", outcome))
        return;
    for (std::string const& line : lines) {
        // The shell's complaint can also arrive as an output line, so each line is checked before
        // it is parsed.
        if (NoteMissingTool(line))
            return;
        DmiSystemLine const parsed = ParseDmidecodeSystemLine(string_span(line));
        // Ends the whole read; values stored from earlier lines stay.
        if (parsed.kind == DmiSystemLine::Kind::PermissionDenied) {
            XTrace::Info("Permission denied to get BIOS system information.");
            return;
        }
        StoreDmiValue(parsed, *machine);
    }
}

// Looks for two signs in turn: a VMware line in the SCSI list, then a missing SMBIOS together with
// the Xen network driver in the kernel log. It only ever sets the mark and never clears it.
void LinuxSysStats::CheckIfVirtual()
{
    Machine* machine = target->GetMachine(0).ptr();
    if (machine == nullptr)
        return;
    bool marked = false;
    // The result is not checked: a file that cannot be read leaves `marked` false and the second
    // sign is tried.
    ReadHostFile(*target, "/proc/scsi/scsi", [&](String const& line) {
        if (!IsVmwareScsiLine(string_span(line)))
            return true;
        XTrace::Info("Marking as virtual due to /proc/scsi/scsi entry: {0,s}", FormatArgs(line));
        marked = true;
        return false;
    });
    if (marked) {
        machine->SetYesIsVirtual();
        return;
    }
    LinuxHostContext host = HostContext();
    std::vector<std::string> lines;
    // A host with an SMBIOS normally prints nothing here, so the empty test must come before
    // front().
    if (!RunHostCommand(host, String(NoSmbiosCommand), CommandPrivilege::WithSudoUntrimmed, lines) || lines.empty() ||
        !IsNoSmbiosLine(string_span(lines.front())))
        return;
    XTrace::Info("No dmidecode available.");
    // The log file is searched only when dmesg itself showed no driver line.
    if (KernelLogNamesXen(host, DmesgXenCommand) || KernelLogNamesXen(host, DmesgFileXenCommand))
        machine->SetYesIsVirtual();
}

// The disks directory alone decides the answer; the version only decides whether an application
// entry is added.
bool LinuxSysStats::IsOracleAsmInstalled()
{
    LinuxHostContext host = HostContext();
    std::vector<std::string> lines;
    if (!RunHostCommand(host, String(AsmDirectoryCommand), CommandPrivilege::AsLoginUser, lines)) {
        XTrace::Error("Failed to detect /dev/oracleasm/disks directory.");
        return false;
    }
    if (!AsmDiskDirectoryExists(lines))
        return false;
    XTrace::Info("Oracle ASMLIB is installed.");
    Machine* machine = target->GetMachine(0).ptr();
    // From here on every path returns true. The null test on the machine guards the Add below.
    if (!RunHostCommand(host, String(AsmVersionCommand), CommandPrivilege::AsLoginUser, lines) || machine == nullptr)
        return true;
    std::optional<std::string> const version = OracleAsmVersion(lines);
    if (!version)
        return true;
    String const versionText(*version);
    XTrace::Info("oracleasm version {0,s}", FormatArgs(versionText));
    App* app = new App();
    app->_Name.Copy(String("Oracle ASM"));
    app->SetVersion(versionText);
    machine->_InstalledApps.Add(app);
    return true;
}

} // namespace Qorva
