// Serial numbers of a Linux host's disks: the multipath wwid set earlier, the iSCSI target name,
// the SCSI unit serial that scsi_id reads (page 0x80), else the device-mapper uuid; and the
// hand-over of a chosen serial to a polled disk and the process-wide shared-disk table.
#include <memory>
#include <string>
#include <vector>

#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Collecting/Unix/Linux/Parse/IscsiadmSessions.h"
#include "Collecting/Unix/Linux/Parse/ScsiIdSerial.h"
#include "Collecting/Unix/Linux/SysBlockDevice.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/OS/Linux/ShellQuoting.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Core/Strings/string_span.h"
#include "TargetFramework/DataObjects/DiskSerialNumber.h"
#include "TargetFramework/DataObjects/SharedClusterStorage.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

// How long a scsi_id form may run after its first second before it counts as hanging.
constexpr int ScsiIdTestSeconds = 5;

} // namespace

// Sets _scsiIdPath for GetSerialNumber, first from the search path and then from the fixed udev
// location. If neither probe succeeds it stays null, and GetSerialNumber then falls back to the
// device-mapper uuid.
void LinuxSysStats::FindScsiId()
{
    {
        std::unique_ptr<ShellCommandBase> shell(target->AllocShellCommandBase().Release());
        String path;
        String answer;
        // which prints the path on its own line before the echo, so two lines are expected, such
        // as /sbin/scsi_id and found. The whole word is compared, because the other answer, not
        // found, contains it.
        if (shell->Script(StaticString("if which scsi_id; then echo \"found\"; else echo \"not found\"; fi"), 0,
                          readresponse_default) == 0 &&
            shell->GetNextLine(path) && shell->GetNextLine(answer) && answer.Compare("found") == 0)
            _scsiIdPath = path;
    }
    if (_scsiIdPath.IsNull()) {
        std::unique_ptr<ShellCommandBase> shell(target->AllocShellCommandBase().Release());
        String answer;
        if (shell->Script(StaticString("if [ -x /lib/udev/scsi_id ]; then echo \"found\"; else echo \"not found\"; fi"),
                          0, readresponse_default) == 0 &&
            shell->GetNextLine(answer) && answer.Compare("found") == 0)
            _scsiIdPath = String("/lib/udev/scsi_id");
    }
    if (_scsiIdPath.IsNull())
        XTrace::Error("Failed to find scsi_id command.");
    else
        XTrace::Info("Found scsi_id command at '{0,s}'.", FormatArgs(_scsiIdPath));
}

// Runs the command in the background and asks ps whether it is still there, so a hanging command
// cannot block the discovery. True means that it ended in time, not that it succeeded. False also
// covers a script that did not run.
bool LinuxSysStats::TestCommand(IString const& command, int seconds)
{
    XTrace::Info("Testing command: {0,s}", FormatArgs(command));
    // With seconds at 5, a command that ends within the first second is answered after about one
    // second, and a slower one after about six.
    FixedString const script("{0,s} >& /dev/null & sleep 1; if ps -p $! >& /dev/null; then sleep {1,n}; if ps -p $! "
                             ">& /dev/null; then echo failed; else echo ALLGOOD; fi; else echo ALLGOOD; fi",
                             FormatArgs(command, seconds));
    std::unique_ptr<ShellCommandBase> shell(target->AllocShellCommandBase().Release());
    if (shell->Script(script, 0, readresponse_default) != 0)
        return false;
    String line;
    while (shell->GetNextLine(line))
        if (line.Contains("ALLGOOD"))
            return true;
    return false;
}

// Runs the form twice: once with its output thrown away to learn the status, then again for the
// output. The first line goes to the caller. Callers put the form through TestCommand beforehand,
// since nothing here limits how long it runs.
bool LinuxSysStats::RunScsiId(IString const& form, String& line)
{
    FixedString const script("if {0,s} >& /dev/null; then {1,s}; else echo failed; fi", FormatArgs(form, form));
    std::unique_ptr<ShellCommandBase> shell(target->AllocShellCommandBase().Release());
    String first;
    if (shell->Script(script, 0, readresponse_default) != 0 || !shell->GetNextLine(first))
        return false;
    line = first;
    return !line.Contains("failed");
}

// Takes the first source that answers. A serial set by the multipath or Skarnel step is kept, then
// come the iSCSI target, scsi_id by device path, scsi_id by block name, and last dmUuid. IscsiAdm
// and FindScsiId must have run, or their sources are passed over.
void LinuxSysStats::GetSerialNumber(NeverNull<SysBlockDevice> const& device)
{
    if (!device->serialNumber.empty())
        return;
    for (IscsiAdmMapping* mapping : _iscsiMappings) {
        if (mapping->disk.Compare(device->name) == 0) {
            device->serialNumber = mapping->target;
            return;
        }
    }
    if (_scsiIdPath.IsNull()) {
        device->serialNumber = device->dmUuid;
        return;
    }
    // The device path goes to the shell between single quotes: a quote inside it must not end
    // the word.
    String const quoted = ShellQuoting::Quote(device->devicePath);
    FixedString const byPath("{0,s} -g -p 0x80 {1,s}", FormatArgs(_scsiIdPath, quoted));
    if (!TestCommand(byPath, ScsiIdTestSeconds)) {
        XTrace::Error("Command is not responsive.");
        device->serialNumber = device->dmUuid;
        return;
    }
    XTrace::Info("Running scsi_id on {0,s}", FormatArgs(device->devicePath));
    String line;
    bool usable = RunScsiId(byPath, line);
    if (!usable) {
        // The second form names the disk by its sysfs block path: /dev/sdb becomes /block/sdb. It
        // is a different command line, so it is tested for hanging again before it runs.
        FixedString const byBlock("{0,s} -g -p 0x80 -s /block/$(basename {1,s})", FormatArgs(_scsiIdPath, quoted));
        if (!TestCommand(byBlock, ScsiIdTestSeconds)) {
            XTrace::Error("Command is not responsive.");
            device->serialNumber = device->dmUuid;
            return;
        }
        usable = RunScsiId(byBlock, line);
    }
    String const text(NormaliseScsiIdSerial(string_span(line)));
    // Both tests are needed: after a failed run, line can still hold the word failed, which must
    // not be taken as a serial.
    if (usable && IsUsableScsiIdSerial(string_span(text))) {
        XTrace::Info("Using scsi_id output {0,s} for device {1,s}", FormatArgs(text, device->name));
        device->serialNumber = text;
        return;
    }
    XTrace::Info("Using dmUuid {0,s} for device {1,s}", FormatArgs(device->dmUuid, device->name));
    device->serialNumber = device->dmUuid;
}

// Collects which disk belongs to which iSCSI target. GetSerialNumber compares the disk field with
// the device name for exact equality, so this has to run before it. A failed iscsiadm adds
// nothing.
void LinuxSysStats::IscsiAdm()
{
    XTrace::Info("Parsing iscsiadm output.");
    std::unique_ptr<ShellCommandBase> shell(target->AllocShellCommandBase().Release());
    char const* const arguments[] = {"iscsiadm", "-m", "session", "--print=3", nullptr};
    if (shell->Run("iscsiadm", arguments) != 0) {
        XTrace::Info("iscsiadm failed.");
        return;
    }
    std::vector<std::string> lines;
    String line;
    while (shell->GetNextLine(line))
        lines.emplace_back(line.GetPtr(), static_cast<size_t>(line.GetLength()));
    IscsiAdmListing const listing = ParseIscsiadmSessions(lines);
    for (std::string const& name : listing.targets)
        XTrace::Info("iSCSI Target: {0,s}", FormatArgs(String(name)));
    for (IscsiAdmRow const& row : listing.mappings) {
        auto* mapping = new IscsiAdmMapping();
        mapping->disk = String(row.disk);
        mapping->target = String(row.target);
        _iscsiMappings.Add(mapping);
    }
}

// Serials of up to eight characters are ignored: one of 8 is dropped, one of 9 is assigned.
void LinuxSysStats::SetSerialNumber(NeverNull<UnixDisk> const& disk, IString const& serial)
{
    if (serial.GetLength() <= 8)
        return;
    AssignSharedSerialNumber(disk->device, LinuxDiskSerialNumber(serial));
}

} // namespace Qorva
