// The six storage listings of the Solaris discovery: each runs its command, hands the text to
// its parser and logs what the parser found.
#include "Collecting/Unix/Solaris/Solaris.h"

#include "Core/OS/Linux/ShellCommandBase.h"

#include <map>

#include "Collecting/Unix/Solaris/SolarisShell.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

// Wraps standard text as a String, the form the log arguments take.
String S(std::string const& text)
{
    return String(text);
}

} // namespace

// Replaces df with the parsed listing. Empty output counts as failure, because without df a
// mounted disk would be taken for a raw, full one. The parser hands its remarks back as notes, and
// logging happens here.
bool Solaris::GetDfDevices(SolarisDfListing& df)
{
    XTrace::Info("Getting list of df entries...");
    std::vector<std::string> lines;
    if (RunTool("df", StaticString("df -h"), lines) != ToolRun::Ran || lines.empty()) {
        XTrace::Error("df failed.");
        return false;
    }
    df = ParseSolarisDf(lines);
    // The notes affect the log and not the result: a line the parser could not use does not fail
    // the listing.
    for (SolarisDfNote const& note : df.notes) {
        switch (note.kind) {
        case SolarisDfNoteKind::UnexpectedLine:
            XTrace::Info("Unexpected df response line: {0,s}", FormatArgs(S(note.text)));
            break;
        case SolarisDfNoteKind::UnexpectedUnit:
            XTrace::Error("Unexpected df response line: {0,s}", FormatArgs(S(note.text)));
            break;
        case SolarisDfNoteKind::ReportingDevice:
            XTrace::Info("df reporting device '{0,s}'", FormatArgs(S(note.text)));
            break;
        }
    }
    return true;
}

// Appends the parsed devices even when the parser stopped at a bad line, but then returns false,
// so a caller must check the result before using the list.
bool Solaris::GetIostatDevices(std::vector<SolarisIostatDevice>& devices)
{
    XTrace::Info("Getting list of iostat devices...");
    std::vector<std::string> lines;
    if (RunTool("iostat", StaticString("iostat -Enr"), lines) != ToolRun::Ran) {
        XTrace::Error("Failed to run iostat -Enr");
        return false;
    }
    IostatEnrListing listing = ParseIostatEnr(lines);
    for (SolarisIostatDevice& device : listing.devices)
        devices.push_back(std::move(device));
    if (!listing.ok) {
        XTrace::Error("Unexpected response from iostat -Enr: '{0,s}'", FormatArgs(S(listing.badLine)));
        return false;
    }
    return true;
}

// Lists the pools, then asks zpool status for the member disks of each. A script failure fails the
// whole listing, while a zpool failure costs just the answer it belonged to: no pools at all for
// the list, one pool for a status.
bool Solaris::GetZFSPools(std::vector<ZfsPool>& pools)
{
    XTrace::Info("Getting list of ZFS pools...");
    std::vector<std::string> lines;
    ToolRun const listed = RunTool("zpool", StaticString("zpool list -H"), lines);
    if (listed == ToolRun::ScriptFailed) {
        XTrace::Error("Failed to run zpool list -H");
        return false;
    }
    // A host whose zpool fails has no pool to tell: its disks are found without them.
    if (listed == ToolRun::ToolFailed)
        return true;
    for (std::string const& line : lines) {
        ZfsPool pool;
        // The continue statements go to the next output line, while break leaves just the switch,
        // so only a real pool reaches the status query.
        switch (ParseZpoolListLine(line, pool)) {
        case ZpoolListLineKind::NoPools:
            XTrace::Info("No zpools available.");
            continue;
        case ZpoolListLineKind::Unexpected:
            XTrace::Info("Unexpected zpool list -H response line: '{0,s}'", FormatArgs(S(line)));
            continue;
        case ZpoolListLineKind::Pool:
            break;
        }
        std::vector<std::string> status;
        // The pool name goes into a shell command, so it is quoted to remain a single argument.
        ToolRun const ran = RunTool("zpool", "zpool status " + Quoted(pool.name), status);
        if (ran == ToolRun::ScriptFailed) {
            XTrace::Error("Failed to run zpool status command.");
            return false;
        }
        if (ran == ToolRun::ToolFailed)
            continue;
        // The name is still needed for parsing and logging, so the pool is moved into the result
        // last.
        pool.devices = ParseZpoolStatus(pool.name, status);
        for (ZfsPoolDevice const& device : pool.devices)
            XTrace::Info("ZFS pool {0,s} contains disk {1,s}", FormatArgs(S(pool.name), S(device.word)));
        pools.push_back(std::move(pool));
    }
    return true;
}

// Collects the links under /dev/vx/dsk, which GetVeritas uses to tie file systems to Veritas
// devices. In the long listing, awk's fields 9 to 11 are the entry name, the arrow and the link
// target.
bool Solaris::GetVxDskPaths(std::vector<VxDskMapping>& mappings)
{
    XTrace::Info("Getting list of VX paths...");
    std::vector<std::string> lines;
    if (!Run(StaticString("ls -la /dev/vx/dsk | awk '{ print $9, $10, $11 }'"), lines)) {
        XTrace::Error("Failed to run list command.");
        return false;
    }
    for (std::string const& line : lines) {
        VxDskMapping mapping;
        // Three outcomes: skipped entries leave no trace, mappings are logged and kept, and other
        // kinds are logged only.
        VxDskEntryKind const kind = ParseVxDskEntry(line, mapping);
        if (kind == VxDskEntryKind::Skipped)
            continue;
        XTrace::Info("/dev/vx/dsk: {0,s}", FormatArgs(S(line)));
        if (kind == VxDskEntryKind::Mapping)
            mappings.push_back(std::move(mapping));
    }
    return true;
}

// Builds _veritasDevices in steps: list the disks, read the links, count the disks per group, then
// query each device and total its file systems. A host where vxdisk is absent or fails returns
// true with nothing added, so the other disks are still discovered.
bool Solaris::GetVeritas(std::vector<SolarisVxDevice> const& vxDevices)
{
    XTrace::Info("Getting list of Veritas DMP volumes...");
    std::vector<std::string> lines;
    CommandOutcome outcome;
    if (!Run(StaticString("vxdisk list"), lines, 0, &outcome)) {
        XTrace::Error("Failed to run vxdisk list command.");
        return false;
    }
    // A known exit status decides by itself. The output text is searched for a "not installed"
    // sign only when the status is unknown.
    if (outcome.NotFound() || (!outcome.known && VxdiskNotInstalled(lines))) {
        XTrace::Info("Veritas vxdisk is not installed.");
        return true;
    }
    // Installed but failing (not root, no daemon): no Veritas disk is told.
    if (_target->toolFailures.Note(_target->_hostName, "vxdisk", outcome))
        return true;
    std::vector<VxDskMapping> mappings;
    if (!GetVxDskPaths(mappings))
        return false;
    // A group's volumes lie on the group's disks: each disk counts its share of them.
    std::map<std::string, uint64_t> disksInGroup;
    // Row 0 is the column heading. This separate pass is needed because the first device already
    // requires its group's final count: with three disks in a group, it must see 3 and not 1.
    for (size_t i = 1; i < lines.size(); ++i) {
        VxdiskRow row;
        if (ParseVxdiskListLine(lines[i], row))
            ++disksInGroup[row.group];
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        VxdiskRow row;
        if (!ParseVxdiskListLine(lines[i], row)) {
            XTrace::Error("Unexpected response from vxdisk list command: '{0,s}'", FormatArgs(S(lines[i])));
            continue;
        }
        XTrace::Info("Veritas Volume discovered: {0,s} {1,s} {2,s}",
                     FormatArgs(S(row.device), S(row.disk), S(row.group)));
        std::vector<std::string> detailLines;
        // Paths and guid appear in the per-device listing, so a second command is run for each
        // row. If vxdisk fails for one device, that device is left out and the rest continue.
        ToolRun const ran = RunTool("vxdisk", "vxdisk list " + Quoted(row.device), detailLines);
        if (ran == ToolRun::ScriptFailed) {
            XTrace::Error("Failed to run vxdisk list [device] command.");
            return false;
        }
        if (ran == ToolRun::ToolFailed)
            continue;
        auto device = std::make_unique<VeritasDevice>();
        device->deviceName = row.device;
        device->diskName = row.disk;
        device->group = row.group;
        VxdiskDeviceDetail detail = ParseVxdiskDevice(detailLines);
        // AddVeritasDisks later uses the guid as a serial number if it is long enough.
        device->guid = std::move(detail.guid);
        for (VeritasSubDevice& path : detail.paths) {
            XTrace::Info("Path: {0,s}", FormatArgs(S(path.ctdName)));
            device->paths.push_back(std::move(path));
        }
        // The group's count is at least 1 here, since this same row parsed in the first pass and
        // was counted there.
        VeritasFileSystemUse const use =
            SumVeritasFileSystems(VeritasDiskOfGroup{device->deviceName, device->group, disksInGroup[device->group]},
                                  vxDevices, mappings);
        device->sizeKb = use.sizeKb;
        device->usedKb = use.usedKb;
        for (std::string const& path : use.mappedPaths)
            XTrace::Info("Mapping Veritas device {0,s} to file system {1,s}", FormatArgs(S(device->deviceName), S(path)));
        // A later device of the same disk name takes the earlier one's place.
        bool replaced = false;
        // Disk names stay unique in the list. Once moved, device is null, so the loop stops at
        // once and the flag prevents a null entry from being appended below. The earlier device is
        // destroyed by the assignment.
        for (auto& known : _veritasDevices) {
            if (known->diskName == device->diskName) {
                known = std::move(device);
                replaced = true;
                break;
            }
        }
        if (!replaced)
            _veritasDevices.push_back(std::move(device));
    }
    return true;
}

// Builds the table AddPlainDisks uses for iostat names that are not ctd names. Lines that cannot
// be mapped are logged by kind and passed over; only a failed command makes the result false.
bool Solaris::MapSubsystemDeviceNames(std::map<std::string, SubsystemDeviceMapping>& mappings)
{
    XTrace::Info("Mapping subsystem device names from /etc/path_to_inst ...");
    std::vector<std::string> lines;
    if (!Run(StaticString("cat /etc/path_to_inst | grep \\\"ssd\\\""), lines)) {
        XTrace::Error("Failed to map subsystem device names.");
        return false;
    }
    for (std::string const& line : lines) {
        SubsystemDeviceMapping mapping;
        String const text(line);
        switch (ParsePathToInstLine(line, mapping)) {
        case PathToInstLineKind::Mapping:
            XTrace::Info("sub system device {0,s} maps to {1,s}", FormatArgs(S(mapping.subsystemName), S(mapping.target)));
            // The key is copied before the assignment empties mapping, as std::move by itself
            // moves nothing. If a subsystem name occurs twice, the later line wins.
            mappings[mapping.subsystemName] = std::move(mapping);
            break;
        case PathToInstLineKind::BadFormat:
            XTrace::Error("Unexpected /etc/path_to_inst line format: {0,s}", FormatArgs(text));
            break;
        case PathToInstLineKind::Unmappable:
            XTrace::Info("Unmappable /etc/path_to_inst: {0,s}", FormatArgs(text));
            break;
        case PathToInstLineKind::Unterminated:
            XTrace::Info("/etc/path_to_inst: {0,s}", FormatArgs(text));
            break;
        case PathToInstLineKind::NoLun:
            XTrace::Error("Unexpected FC device name (no LUN #) in /etc/path_to_inst: {0,s}", FormatArgs(text));
            break;
        case PathToInstLineKind::BadLun:
            XTrace::Error("Unexpected FC device name (LUN is not a hex number) in /etc/path_to_inst: {0,s}",
                          FormatArgs(text));
            break;
        }
    }
    XTrace::Info("{0,n} lines read from /etc/path_to_inst", FormatArgs(static_cast<int>(lines.size())));
    return true;
}

// Gathers this host's cluster devices and, if there are any, the cluster id. AddPlainDisks
// combines the two into a serial number for a shared disk.
bool Solaris::GetCldeviceList(std::vector<CldeviceEntry>& entries)
{
    XTrace::Info("Getting list of solaris cluster disks (cldevice)...");
    std::vector<std::string> lines;
    // The listing is narrowed to lines naming the local host, ignoring case, so entries of other
    // cluster nodes are not collected.
    if (!Run(StaticString("cldevice list -v | grep -i $HOSTNAME"), lines)) {
        XTrace::Error("cldevice list failed.");
        return false;
    }
    for (std::string const& line : lines) {
        XTrace::Info("cldevice: {0,s}", FormatArgs(S(line)));
        CldeviceEntry entry;
        // An unexpected line is logged and dropped, and the entries around it are still kept.
        switch (ParseCldeviceLine(line, entry)) {
        case CldeviceLineKind::Entry:
            entries.push_back(std::move(entry));
            break;
        case CldeviceLineKind::Unexpected:
            XTrace::Error("Unexpected format.");
            break;
        case CldeviceLineKind::Ignored:
            break;
        }
    }
    // Without cluster entries an id would serve no disk, so scconf is not run and _clusterId keeps
    // its value.
    if (entries.empty())
        return true;
    std::vector<std::string> ids;
    // On a line such as "Cluster ID: X", awk splits at blanks, so the third field is X.
    if (!Run(StaticString("scconf -p | grep -i 'Cluster ID' | awk '{ print $3 }'"), ids)) {
        XTrace::Error("scconf list failed.");
        return false;
    }
    // A missing id is logged but does not fail discovery. If _clusterId is empty, AddPlainDisks
    // adds the disks without cluster serials.
    if (ids.empty()) {
        XTrace::Error("Failed to get cluster ID from ssconf.");
        return true;
    }
    XTrace::Info("Setting Solaris Cluster ID: {0,s}", FormatArgs(S(ids.front())));
    // Should several lines match, the first one is taken.
    _clusterId = ids.front();
    return true;
}

} // namespace Qorva
