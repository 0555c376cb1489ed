// Which names lead to which device on a Linux host: LVM volume groups, /dev/mapper and
// /dev/disk/by-id links, dmsetup, the kernel multipath maps and the Skarnel driver's pseudo
// devices. A command that does not run leaves its result empty; nothing here fails a discovery.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Collecting/Unix/Linux/LinuxSysStats.h"
#include "Collecting/Unix/Linux/Parse/DevMapperName.h"
#include "Collecting/Unix/Linux/Parse/DmsetupListing.h"
#include "Collecting/Unix/Linux/Parse/FindLinkListing.h"
#include "Collecting/Unix/Linux/Parse/MultipathListing.h"
#include "Collecting/Unix/Linux/Parse/VgdisplayListing.h"
#include "Collecting/Unix/Linux/SysBlockDevice.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Core/Strings/string_span.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

String Text(std::string const& text)
{
    return String(text);
}

// Turns the notes that the parser collected into trace lines. The kind decides which fields are
// read: blocks for ExtentSize, detail for BlockDevice, text for all of them. The switch has no
// default, so a new kind would be dropped in silence until it gets a case here.
void LogVgdisplayNote(VgdisplayNote const& note)
{
    String const text(note.text);
    switch (note.kind) {
    case VgdisplayNoteKind::GroupName:
        XTrace::Info("LVM Group: {0,s}", FormatArgs(text));
        break;
    case VgdisplayNoteKind::ExtentSize:
        XTrace::Info("LVM Group {0,s} PE Size {1,u64} blocks", FormatArgs(text, note.blocks));
        break;
    case VgdisplayNoteKind::ExtentSizeNotInMegabytes:
        XTrace::Error("LVM Group PE Size is not in MBs: {0,s}", FormatArgs(text));
        break;
    case VgdisplayNoteKind::UnexpectedSizeUnit:
        XTrace::Error("Unexpected lvm size unit: {0,s}", FormatArgs(text));
        break;
    case VgdisplayNoteKind::VolumeName:
        XTrace::Info("LVM Volume: {0,s}", FormatArgs(text));
        break;
    case VgdisplayNoteKind::PhysicalVolumeName:
        XTrace::Info("LVM Physical Volume: {0,s}", FormatArgs(text));
        break;
    case VgdisplayNoteKind::BlockDevice:
        XTrace::Info("LVM {0,s} maps to {1,s}", FormatArgs(text, String(note.detail)));
        break;
    }
}

// Builds one group, with its logical and physical volumes, from the parser's plain rows. A
// unique_ptr holds each object until its list takes the pointer; the group itself is returned as a
// bare pointer that the caller has to hand on, as ParseLvm does to _volumeGroups.
LvmVolumeGroup* MakeGroup(VgdisplayGroup const& parsed)
{
    auto group = std::make_unique<LvmVolumeGroup>();
    group->name = Text(parsed.name);
    group->extentSizeBlocks = parsed.extentSizeBlocks;
    for (VgdisplayVolume const& v : parsed.volumes) {
        auto volume = std::make_unique<LvmVolume>();
        volume->name = Text(v.name);
        // The back pointer stays valid after the release at the end, because release gives up
        // ownership without moving the group.
        volume->group = group.get();
        volume->dmName = Text(v.dmName);
        volume->sizeBlocks = v.sizeBlocks;
        group->volumes.Add(volume.release());
    }
    for (VgdisplayPhysicalVolume const& p : parsed.physicalVolumes) {
        auto physical = std::make_unique<LvmPhysicalVolume>();
        physical->name = Text(p.name);
        physical->totalBlocks = p.totalBlocks;
        physical->freeBlocks = p.freeBlocks;
        group->physicalVolumes.Add(physical.release());
    }
    return group.release();
}

// Runs a "find DIR -type l -ls" as the login user and hands each link line to the parser; the
// mappings it accepts go to the map. False when the command did not run.
template <class Parse>
bool ReadLinks(UnixTarget& target, char const* command, BTree<String>& map, Parse parse)
{
    // Each call takes a shell object of its own, since CheckXenSRs gets here through ParseDiskById
    // while it is still reading output from another one.
    std::unique_ptr<ShellCommandBase> shell(target.AllocShellCommandBase().Release());
    if (shell->Script(StaticString(command), 0, readresponse_default) != 0)
        return false;
    String line;
    while (shell->GetNextLine(line)) {
        LinkMapping mapping;
        // A line that the parser does not accept is skipped alone; the links after it are still
        // read.
        if (!parse(string_span(line), mapping))
            continue;
        XTrace::Info("{0,s} maps to {1,s}", FormatArgs(Text(mapping.key), Text(mapping.target)));
        map.Add(Text(mapping.key), NeverNullTransfer<String>(new String(mapping.value)));
    }
    return true;
}

} // namespace

// Fills _volumeGroups from vgdisplay and enters the logical volumes in two trees: references,
// under the name that DevMapperName builds, and volumes, under the dm name. Both trees point at
// volumes held through _volumeGroups, so they belong to this run and must not be used once a later
// call has cleared that list.
void LinuxSysStats::ParseLvm(BTree<LinuxDeviceReference>& references, SimpleBTree<LvmVolume*>& volumes)
{
    XTrace::Info("Parsing vgdisplay output.");
    // A discovery that runs again on this back-end reads the groups afresh; keeping the old ones
    // would count every group twice.
    _volumeGroups.Clear();
    LinuxHostContext host = HostContext();
    std::vector<std::string> lines;
    // The groups are cleared before this, so a failed command leaves none at all instead of those
    // from an earlier run.
    if (!RunHostCommand(host, StaticString("vgdisplay -v"), CommandPrivilege::WithSudo, lines)) {
        XTrace::Info("vgdisplay failed.");
        return;
    }
    VgdisplayListing const listing = ParseVgdisplay(lines);
    for (VgdisplayNote const& note : listing.notes)
        LogVgdisplayNote(note);
    for (VgdisplayGroup const& parsed : listing.groups)
        _volumeGroups.Add(MakeGroup(parsed));

    FixedString path;
    for (LvmVolumeGroup* group : _volumeGroups) {
        for (LvmVolume* volume : group->volumes) {
            DevMapperName(NeverNull<LvmVolumeGroup>(group), NeverNull<LvmVolume>(volume), path);
            // A volume without a dm name gets its reference too, so a file system can still be
            // matched to it by the name built above.
            auto* reference = new LinuxDeviceReference();
            reference->volume = volume;
            references.Add(path, NeverNullTransfer<LinuxDeviceReference>(reference));
            XTrace::Info("Adding dev mapper name {0,s}", FormatArgs(path));
            if (volume->dmName.empty()) {
                XTrace::Info("Logical volume {0,s} does not map to a dm-* device.", FormatArgs(volume->name));
                continue;
            }
            // With the dmName dm-3 the volume is entered as dm-3 and as /dev/dm-3, so that swap
            // areas and file systems are found under either spelling.
            volumes.Add(volume->dmName, volume);
            volumes.Add(FixedString("/dev/{0,s}", FormatArgs(volume->dmName)), volume);
        }
    }
}

// Member form of the free function with the same name. The Qorva:: qualifier is needed, because
// the plain name would find this method first. out is overwritten, which lets ParseLvm use one
// buffer for all volumes.
void LinuxSysStats::DevMapperName(NeverNull<LvmVolumeGroup> const& group, NeverNull<LvmVolume> const& volume,
                                  FixedString& out)
{
    out.Copy(String(Qorva::DevMapperName(string_span(group->name), string_span(volume->name))));
}

// Tries the soft links first and asks dmsetup if they gave nothing. The test is on the map's count
// and not on what ReadLinks returns, so a find that failed and a directory without links are
// treated alike. The map has to come in empty: entries from elsewhere would suppress the dmsetup
// attempt.
void LinuxSysStats::ParseDevMapper(BTree<String>& map)
{
    XTrace::Info("Listing /dev/mapper soft links...");
    ReadLinks(*target, "find /dev/mapper -type l -ls", map, ParseDevMapperLinkLine);
    if (map.Count() > 0)
        return;
    XTrace::Info("No soft links.  Trying dmsetup...");
    LinuxHostContext host = HostContext();
    std::vector<std::string> lines;
    CommandOutcome outcome;
    if (!RunHostCommand(host, StaticString("/sbin/dmsetup ls"), CommandPrivilege::WithSudo, lines, &outcome)) {
        XTrace::Info("dmsetup failed.");
        return;
    }
    // A host without device-mapper may well lack dmsetup; one that refused maps nothing.
    if (outcome.NotFound()) {
        XTrace::Info("dmsetup not found.");
        return;
    }
    // Asked after NotFound, so that an absent dmsetup stays a plain note and does not reach
    // NoteToolFailure.
    if (NoteToolFailure(*target, "dmsetup", outcome))
        return;
    // Lines are judged one by one. A Mapping row adds to the map; the other kinds are logged and
    // the loop goes on.
    for (std::string const& text : lines) {
        DmsetupRow row;
        switch (ParseDmsetupLine(string_span(text), row)) {
        case DmsetupLineKind::Mapping:
            XTrace::Info("{0,s} maps to {1,s}", FormatArgs(Text(row.key), Text(row.value)));
            map.Add(Text(row.key), NeverNullTransfer<String>(new String(row.value)));
            break;
        case DmsetupLineKind::EchoedSudoCommand: {
            XTrace::Info("No expected open paren in dmsetup.");
            // The line echoes the wrapped command with the password in it: only what follows
            // the password may be shown.
            LogEchoedSudoCommand(text);
            break;
        }
        case DmsetupLineKind::NoDevicesFound:
            XTrace::Info("No expected open paren in dmsetup.");
            XTrace::Info("'dmsetup ls' returned no devices found.");
            break;
        case DmsetupLineKind::Unexpected:
            XTrace::Info("No expected open paren in dmsetup.");
            XTrace::Error("Unexpected line: {0,s}", FormatArgs(Text(text)));
            break;
        case DmsetupLineKind::NoCommaOrColon:
            XTrace::Error("No expected comma or colon in dmsetup.");
            break;
        case DmsetupLineKind::NoCloseParen:
            XTrace::Error("No expected close paren in dmsetup.");
            break;
        case DmsetupLineKind::NoMinor:
            XTrace::Error("scanf failed to return expected integer in dmsetup.");
            break;
        }
    }
}

// The result of ReadLinks is not needed: a listing that did not run leaves the map as it was.
// CheckXenSRs looks up the parts of a repository's configuration among the keys, and
// MarkXenRepository compares the value with a device's path.
void LinuxSysStats::ParseDiskById(BTree<String>& map)
{
    XTrace::Info("Listing /dev/disk/by-id soft links...");
    ReadLinks(*target, "find /dev/disk/by-id -type l -ls", map, ParseDiskByIdLinkLine);
}

// Runs two commands through one shell object: the version query, which decides whether to go on,
// and the display of all devices, whose lines go to the parser. An empty result covers both an
// absent kolbex and a display that did not run.
std::vector<SkarnelConfig> LinuxVariant::GetSkarnelDetails()
{
    XTrace::Info("Getting Skarnel multipathing configuration...");
    std::unique_ptr<ShellCommandBase> shell(target->AllocShellCommandBase().Release());
    String line;
    bool const ran = shell->Script(StaticString("kolbex version"), 0, readresponse_default) == 0;
    // ran is tested first, so nothing is read after a script that did not run.
    bool const answered = ran && shell->GetNextLine(line);
    String rest;
    // Reads the version output to its end, into rest so that line keeps the first line for the
    // log. The outcome asked for below and the next Script on this shell both have to wait for the
    // last line.
    while (ran && shell->GetNextLine(rest)) {
    }
    // A missing kolbex is the usual case; one that failed gives no version either.
    if (!answered || shell->LastOutcome().Failed()) {
        XTrace::Info("KAPRIN Skarnel not found.");
        return {};
    }
    XTrace::Info("Skarnel version={0,s}", FormatArgs(line));
    if (shell->Script(StaticString("kolbex display dev=all"), 0, readresponse_default) != 0) {
        XTrace::Error("Failed to run script to get skarnel multipathing configuration.");
        return {};
    }
    SkarnelConfigParser parser;
    while (shell->GetNextLine(line))
        parser.AddLine(line);
    return parser.GetConfig();
}

// Gives a pseudo device and the native paths under it the same wwn as serial number.
// GetSerialNumber leaves a serial alone that is already set, so this must run before it if the wwn
// is to win over iSCSI and scsi_id.
void LinuxSysStats::ParseSkarnel(List<SysBlockDevice>& devices)
{
    for (SkarnelConfig const& config : GetSkarnelDetails()) {
        if (config.pseudoName.empty())
            continue;
        // An unknown pseudo device skips its whole configuration, paths included, while an unknown
        // path below skips itself alone.
        SysBlockDevice* pseudo = FindSysBlockDevice(devices, config.pseudoName);
        if (pseudo == nullptr) {
            XTrace::Info("Failed to map skarnel device {0,s} to any block devices.", FormatArgs(config.pseudoName));
            continue;
        }
        pseudo->serialNumber = config.deviceWwn;
        for (SkarnelPath const& row : config.paths) {
            String const& native = row.NativeDevice();
            if (native.empty())
                continue;
            SysBlockDevice* path = FindSysBlockDevice(devices, native);
            if (path == nullptr) {
                XTrace::Info("Failed to map skarnel path {0,s} to any block devices.", FormatArgs(native));
                continue;
            }
            // The slave is recorded by name, in a copy of its own, because native does not outlast
            // the loop. This comes after the lookup, so a path that matches no block device is not
            // listed as a slave.
            pseudo->slaves.Add(new String(native));
            path->serialNumber = config.deviceWwn;
            XTrace::Info("Mapping {0,s} to {1,s} with serial number {2,s}",
                         FormatArgs(config.pseudoName, native, config.deviceWwn));
        }
    }
}

// Enters each row's key and value in the map and puts the row's serial on the block device that
// has its dm name. Everything before the loop settles what an empty or failed answer means. Like
// ParseSkarnel, it has to run before GetSerialNumber for its serial to be kept.
void LinuxSysStats::ParseMultipath(BTree<String>& map, List<SysBlockDevice>& devices)
{
    XTrace::Info("Parsing multipath output.");
    LinuxHostContext host = HostContext();
    std::vector<std::string> lines;
    CommandOutcome outcome;
    if (!RunHostCommand(host, StaticString("/sbin/multipath -ll | grep 'dm-'"), CommandPrivilege::WithSudo, lines,
                        &outcome))
        return;
    // grep's status is the pipeline's: a missing or refusing multipath shows on standard error.
    MultipathRow unused;
    // Standard error is consulted when there is no output; rows that did arrive are read whatever
    // else was reported.
    if (lines.empty() && !outcome.firstErrorLine.empty() &&
        ParseMultipathLine(string_span(outcome.firstErrorLine), unused) == MultipathLineKind::NotInstalled) {
        XTrace::Info("multipath not found.");
        return;
    }
    // The host's /tmp took none of its words, and grep's status hides the shell's own: whether
    // the tool is there is asked of its file.
    if (lines.empty() && outcome.Failed() && outcome.firstErrorLine.empty() && outcome.errorLost) {
        std::vector<std::string> found;
        if (!RunHostCommand(host, StaticString("[ -e /sbin/multipath ] || echo missing"), CommandPrivilege::AsLoginUser,
                            found))
            return;
        // The command prints the word missing if the file is not there and nothing if it is. In
        // the second case found is empty, and the failure goes on to NoteSilentToolFailure.
        if (found == std::vector<std::string>{"missing"}) {
            XTrace::Info("multipath not found.");
            return;
        }
    }
    // It is told whether there were lines because grep ends with status 1 when nothing matches: by
    // status alone, a host without dm- rows would look like a failure.
    if (NoteSilentToolFailure(*target, "multipath", outcome, !lines.empty()))
        return;
    for (std::string const& text : lines) {
        MultipathRow row;
        MultipathLineKind const kind = ParseMultipathLine(string_span(text), row);
        // The message can also arrive as ordinary output. It ends the reading, and mappings from
        // earlier lines stay in the map.
        if (kind == MultipathLineKind::NotInstalled) {
            XTrace::Info("multipath not found.");
            return;
        }
        if (kind == MultipathLineKind::Unexpected) {
            XTrace::Info("Unexpected output from multipath: {0,s}", FormatArgs(Text(text)));
            continue;
        }
        // The device is looked up before anything is stored, so a row without a known device adds
        // no mapping.
        SysBlockDevice* device = FindSysBlockDevice(devices, Text(row.dmName));
        if (device == nullptr) {
            XTrace::Error("Failed to map multipath device {0,s} to any block devices.", FormatArgs(Text(row.mapName)));
            XTrace::Error(string_span(text));
            continue;
        }
        map.Add(Text(row.key), NeverNullTransfer<String>(new String(row.value)));
        device->serialNumber = Text(row.serial);
        XTrace::Info("Mapping {0,s} to {1,s}", FormatArgs(Text(row.key), Text(row.value)));
    }
}

} // namespace Qorva
