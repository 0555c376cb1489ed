// HpUx11_3: the object, its shell steps and the discovery of raw disks and LVM usage.
#include "Collecting/Unix/HpUx/HpUx11_3.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <set>

#include "Collecting/Unix/HpUx/Parse/IoscanDiskinfo.h"
#include "Collecting/Unix/LoginFiles.h"
#include "Collecting/Unix/HpUx/Parse/ScsimgrWwid.h"
#include "Collecting/Unix/HpUx/Parse/VgdisplayColonListing.h"
#include "Core/Crypto/CryptoRandom.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Time/DateTime.h"
#include "TargetFramework/DataObjects/DiskSerialNumber.h"
#include "TargetFramework/DataObjects/SharedClusterStorage.h"
#include "TargetFramework/Targets/Unix/UnixDisk.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"
#include "TargetFramework/Targets/Unix/UnixVariantFactory.h"

namespace Qorva {

namespace {

UnixVariant* MakeHpUx11_3(NeverNull<UnixTarget> const& target)
{
    return new HpUx11_3(target);
}

// The listing is read as it comes, never through a file in /tmp: a host whose /tmp has no room
// still lists its disks. The names are the pattern's alone, whatever else ioscan printed.
char const* const DiskListingScript =
    "ioscan -fnkC disk -m lun | awk 'match($0,/\\/dev\\/rdisk\\/disk[0-9]*/) {{ print substr($0, RSTART, "
    "RLENGTH)}' | sort -u | while read RDISK; do echo $RDISK; diskinfo $RDISK < /dev/null | grep -i 'size:' | "
    "awk -F':' '{{ print $2 }'; done";

// Turns KB into 512-byte blocks, two to a KB: 100 KB gives 200 blocks. A size above half the
// uint64_t range gives the maximum instead of wrapping round to a small number.
uint64_t Doubled(uint64_t kb)
{
    return kb > std::numeric_limits<uint64_t>::max() / 2 ? std::numeric_limits<uint64_t>::max() : kb * 2;
}

// The vgdisplay parser reports what it met as notes, and GetVolumes passes them here one by one.
// What `text`, `value` and `detail` hold depends on the kind: `value` is the extent size in MB for
// GroupFound but the MB used for PhysicalVolumeAdded.
void LogVgdisplayNote(HpUxVgdisplayNote const& note)
{
    String const text(note.text);
    String const detail(note.detail);
    switch (note.kind) {
    case HpUxVgdisplayNoteKind::BadItem:
        XTrace::Error("Unexpected key/value format from vgdisplay: {0,s}", FormatArgs(text));
        break;
    case HpUxVgdisplayNoteKind::MissingVgName:
        XTrace::Error("Expected vg_name key missing from vgdisplay line: {0,s}", FormatArgs(text));
        break;
    case HpUxVgdisplayNoteKind::GroupUnavailable:
        XTrace::Info("Ignoring volume group '{0,s}' as status is not available.", FormatArgs(text));
        break;
    case HpUxVgdisplayNoteKind::MissingPeSize:
        XTrace::Error("Expected pe_size key missing from vgdisplay line: {0,s}", FormatArgs(text));
        break;
    case HpUxVgdisplayNoteKind::GroupFound:
        XTrace::Info("VolumeGroup {0,s} found with PE size of {1,u64} MBs.", FormatArgs(text, note.value));
        break;
    case HpUxVgdisplayNoteKind::UnexpectedLine:
        XTrace::Info("Unexpected line from vgdisplay.  Expected vg_name=...:  {0,s}", FormatArgs(text));
        break;
    case HpUxVgdisplayNoteKind::MissingPvName:
        XTrace::Error("Expected pv_name key missing from vgdisplay line: {0,s}", FormatArgs(text));
        break;
    case HpUxVgdisplayNoteKind::MissingTotalPe:
        XTrace::Error("Expected total_pe key missing from vgdisplay line: {0,s}", FormatArgs(text));
        break;
    case HpUxVgdisplayNoteKind::MissingFreePe:
        XTrace::Error("Expected free_pe key missing from vgdisplay line: {0,s}", FormatArgs(text));
        break;
    case HpUxVgdisplayNoteKind::DiskNotFound:
        XTrace::Error("RDISK name {0,s} was not found for physical volume: {1,s}", FormatArgs(text, detail));
        break;
    case HpUxVgdisplayNoteKind::PhysicalVolumeAdded:
        XTrace::Info("Adding physical volume '{0,s}' with {1,u64} MBs used to '{2,s}'.",
                     FormatArgs(text, note.value, detail));
        break;
    }
}

} // namespace

void RegisterHpUx11_3()
{
    RegisterUnixVariant(UnixVariantKind::HpUx, &MakeHpUx11_3);
}

// The target is kept as a plain pointer and is not freed here, so it must outlive this object.
HpUx11_3::HpUx11_3(NeverNull<UnixTarget> const& owner)
    : target(owner.ptr()), _volumeGroups(16), _idle(0), _idleKnown(false)
{
}

HpUx11_3::~HpUx11_3()
{
    _volumeGroups.Clear();
    _rdisks.Clear();
}

bool HpUx11_3::RunScript(IString const& text, std::vector<std::string>& lines)
{
    // Collected apart from the caller's vector, so that a failed run leaves `lines` as it was. A
    // run that worked appends to what is there and replaces nothing.
    std::vector<std::string> read;
    if (RunToolCommand(*target, nullptr, text, read) != ToolRun::Ran)
        return false;
    lines.insert(lines.end(), read.begin(), read.end());
    return true;
}

// Unlike RunScript, this keeps apart a command that could not be run (ScriptFailed) and a tool
// that ran and failed (ToolFailed). Callers depend on it: GetVolumes ends the discovery on the
// first and goes on without LVM figures on the second.
ToolRun HpUx11_3::RunTool(char const* tool, IString const& text, std::vector<std::string>& lines)
{
    return RunToolCommand(*target, tool, text, lines);
}

// The three steps build on each other and must stay in this order: GetRDisks fills _rdisks,
// GetVolumes adds the LVM use to those same entries, and ReportRDisks turns them into the target's
// disks. The first one that fails ends the discovery.
int HpUx11_3::FindDevices()
{
    QORVA_FRAME();
    XTrace::Info("HP-UX Find Devices...");
    if (!GetRDisks() || !GetVolumes())
        return FindFailed;
    return ReportRDisks() ? FindDone : FindFailed;
}

bool HpUx11_3::GetTempFilename(String& name)
{
    uint32_t const login = target->_loginNumber.load();
    // One token serves all names of a login, so that a single removal by token finds them all. A
    // new login number draws a new one, and the files of two logins never share a token.
    if (_filesToken.empty() || _tokenLogin != login) {
        if (!DrawLoginFilesToken(_filesToken)) {
            // Left empty, the token is drawn again at the next call, even within the same login.
            _filesToken.clear();
            XTrace::Error("Failed to find a unique file name for temp file.");
            return false;
        }
        _tokenLogin = login;
    }
    // Only a name already taken uses up an attempt and leads to another draw. A failed draw or a
    // test that cannot be run ends the search at once.
    for (int attempt = 0; attempt < TempFileAttempts; ++attempt) {
        uint32_t noise = 0;
        if (!DrawRandomInt32(noise)) {
            XTrace::Error("Failed to find a unique file name for temp file.");
            return false;
        }
        // Six hex digits and the closing null. The mask keeps 24 bits, so the number never needs
        // more: 0x1200002a gives "00002a".
        char part[7];
        std::snprintf(part, sizeof part, "%06x", static_cast<unsigned>(noise & 0xffffffu));
        std::string const path = "/tmp/ostiv." + std::string(part) + "." + _filesToken + ".tmp";
        // A link counts as taken: the shell would write through one planted at the name.
        FixedString const test("if [ -e '{0,s}' ] || [ -h '{1,s}' ]; then echo exists; else echo nope; fi",
                               FormatArgs(String(path), String(path)));
        std::vector<std::string> lines;
        if (!RunScript(test, lines) || lines.empty()) {
            XTrace::Error("Failed to test for temp file.");
            return false;
        }
        if (lines.front() == "nope") {
            name.Copy(String(path));
            return true;
        }
    }
    XTrace::Error("Failed to find a unique file name for temp file.");
    return false;
}

bool HpUx11_3::GetRDisks()
{
    QORVA_FRAME();
    XTrace::Info("HP-UX Getting RDISKs...");
    std::vector<std::string> lines;
    if (!RunScript(FixedString(DiskListingScript, FormatArgs()), lines)) {
        XTrace::Error("Failed to get the disks.");
        return false;
    }
    // Only entries of kind Disk get past the switch; the `continue` in the other cases moves on to
    // the next entry, so a disk without a usable size never reaches _rdisks.
    for (DiskinfoEntry const& entry : ParseIoscanDiskinfo(lines)) {
        String const path(entry.path);
        switch (entry.kind) {
        case DiskinfoEntryKind::UnexpectedSize:
        case DiskinfoEntryKind::NoSize:
            XTrace::Info("Unexpected diskinfo line returned regarding size: {0,s}", FormatArgs(String(entry.line)));
            continue;
        case DiskinfoEntryKind::TooSmall:
            XTrace::Info("Ingoring disk {0,s} as it is too small.  Size KB = {1,u64}",
                         FormatArgs(path, entry.sizeKb));
            continue;
        case DiskinfoEntryKind::Disk:
            break;
        }
        auto disk = std::make_unique<RDisk>();
        FixedString const query("scsimgr -p get_attr -D '{0,s}' -a wwid", FormatArgs(path));
        std::vector<std::string> serial;
        // A failed query prints its complaint where the serial would be: only a query that
        // worked gives one.
        // (A failed scsimgr was said by ToolFailures: no serial, no other line.)
        ToolRun const ran = RunTool("scsimgr", query, serial);
        // A disk is kept whatever comes of this query. Without a readable WWID its serial stays
        // null, and ReportRDisks then assigns none.
        if (ran == ToolRun::ScriptFailed || (ran == ToolRun::Ran && serial.empty())) {
            XTrace::Error("Failed to get disk serial number: {0,s}", FormatArgs(query));
        } else if (ran == ToolRun::Ran) {
            if (std::optional<std::string> wwid = ParseScsimgrWwid(serial.front()))
                disk->serial.Copy(*wwid);
        }
        disk->size = entry.sizeKb;
        XTrace::Info("Found: {0,s}.  SizeKB={1,u64}. SerialNumber={2,s}", FormatArgs(path, disk->size, disk->serial));
        disk->name.Copy(entry.name);
        // The name is the key by which GetVolumes finds the disk of a physical volume and Fetch
        // the disk of a sar line, so it must have the form those listings use.
        String const key(entry.name);
        _rdisks.Add(key, NeverNullTransfer<RDisk>(disk.release()));
    }
    // Without a single disk the discovery fails here, before any sampler is started on the host.
    if (_rdisks.Count() == 0)
        return false;
    // The result is left aside on purpose: a sampler that does not start costs no discovery, as
    // FetchMachinePollInfo calls this again when the host is polled.
    SpinupSarScript();
    return true;
}

bool HpUx11_3::GetVolumes()
{
    QORVA_FRAME();
    XTrace::Info("HP-UX Getting volumes...");
    std::vector<std::string> lines;
    ToolRun const ran = RunTool("vgdisplay", StaticString("vgdisplay -vF"), lines);
    if (ran == ToolRun::ScriptFailed) {
        XTrace::Error("Failed to get the disks.");
        return false;
    }
    // A vgdisplay that fails tells no LVM use: the disks count as unused rather than the
    // session failing.
    if (ran == ToolRun::ToolFailed)
        return true;
    // The parser gets the names of the disks found, so that it can tell which physical volumes lie
    // on one of them. GetRDisks must therefore have run before.
    std::set<std::string> names;
    for (int i = 0; i < _rdisks.Count(); ++i)
        names.insert(std::string(_rdisks[i]->name.GetPtr(), static_cast<size_t>(_rdisks[i]->name.GetLength())));
    HpUxVgdisplayListing const listing = ParseHpUxVgdisplay(lines, names);
    for (HpUxVgdisplayNote const& note : listing.notes)
        LogVgdisplayNote(note);
    for (HpUxVolumeGroup const& parsed : listing.groups) {
        auto* group = new VolumeGroup();
        group->name.Copy(parsed.name);
        group->extentMb = parsed.extentMb;
        for (HpUxPhysicalVolume const& volume : parsed.physicalVolumes) {
            auto* added = new PhysicalVolume();
            added->name.Copy(volume.name);
            added->usedMb = volume.usedMb;
            group->physicalVolumes.Add(added);
            // A volume whose disk is not in _rdisks stays listed in its group but adds to no
            // disk's use.
            RDisk* disk = _rdisks.GetItem(added->name);
            if (disk == nullptr)
                continue;
            // Several volumes may add to one disk, so the sum stops at the uint64_t maximum
            // instead of wrapping. With 3000 KB used and a volume of 500 KB, the room is ample and
            // the disk comes to 3500 KB.
            uint64_t const room = std::numeric_limits<uint64_t>::max() - disk->used;
            disk->used += volume.usedKb < room ? volume.usedKb : room;
        }
        _volumeGroups.Add(group);
    }
    return true;
}

// Needs the sizes and uses that the two steps before it left in _rdisks, both in KB, and hands the
// target one UnixDisk for each entry.
bool HpUx11_3::ReportRDisks()
{
    QORVA_FRAME();
    XTrace::Info("Reporting RDISKs...");
    for (int i = 0; i < _rdisks.Count(); ++i) {
        RDisk& rdisk = *_rdisks[i];
        auto disk = std::make_unique<UnixDisk>(NeverNull<UnixTarget>(target), rdisk.name, rdisk.name);
        Device& device = disk->device;
        if (!rdisk.serial.IsNull())
            AssignSharedSerialNumber(device, LinuxDiskSerialNumber(rdisk.serial));
        // Block counts are in units of 512 bytes, which is why the KB figures below are doubled.
        // Another block size here would need another factor there.
        device._blockSize = 512;
        device._blocks = Doubled(rdisk.size);
        uint64_t const used = Doubled(rdisk.used);
        // A disk of 1000 KB with 250 KB used has 2000 blocks, 500 of them used and 1500 free. With
        // no LVM use known, or more use than the disk holds, all 2000 count as used and none as
        // free. The use thus never exceeds the size, and the subtraction below cannot wrap.
        device._blocksUsed = rdisk.used == 0 || used > device._blocks ? device._blocks : used;
        device._blocksFree = device._blocks - device._blocksUsed;
        // Taken before release() empties the pointer. The target owns the disk from the next line
        // on; this borrowed pointer is how Fetch later ties sar's figures to it, and it skips
        // entries where it is null.
        rdisk.disk = disk.get();
        target->RegisterDisk(NeverNullTransfer<UnixDisk>(disk.release()));
    }
    return true;
}

} // namespace Qorva
