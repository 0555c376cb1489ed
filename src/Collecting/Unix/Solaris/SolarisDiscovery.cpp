// The Solaris disk discovery: the storage listings turned into the disks the target polls.
#include "Collecting/Unix/Solaris/Solaris.h"

#include <algorithm>

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"
#include "Collecting/Unix/Solaris/Parse/SolarisDiskName.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"
#include "TargetFramework/DataObjects/DiskSerialNumber.h"
#include "TargetFramework/DataObjects/SharedClusterStorage.h"
#include "TargetFramework/Messaging/TargetCallback.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

// Scales iostat gigabytes to kilobytes. It is a double so that fractional sizes survive: 0.5 GB
// becomes 524288 KB.
constexpr double KbPerGb = 1048576.0;
// 512-byte blocks below 1 GiB.
constexpr uint64_t TooSmallBlocks = 2097151;
// A Veritas guid this short names no LUN.
constexpr size_t ShortGuid = 8;

String S(std::string const& text)
{
    return String(text);
}

// What discovery learns of one iostat device.
struct CandidateDisk
{
    // Set when the iostat name parses as a ctd name. Otherwise it stays empty and mapping is set
    // instead, so one of the two identifies the disk before Matches is called.
    std::string ctdName;
    SubsystemDeviceMapping const* mapping = nullptr;
    double sizeGb = 0;
    uint64_t usedKb = 0;

    bool Matches(std::string const& ctdText) const { return DoesCtdMatch(ctdName, mapping, ctdText); }
};

// Turns kilobytes into 512-byte blocks, two to a kilobyte, and caps use at the total so that the
// free count cannot wrap below zero. With 4194304 total blocks, 1000 KB used gives 2000 used and
// 4192304 free; 3000000 KB used gives a full disk with 0 free.
void SetCapacity(Device& device, uint64_t totalBlocks, uint64_t usedKb)
{
    device._blockSize = 512;
    device._blocks = totalBlocks;
    // Comparing with half the total, before doubling, keeps usedKb * 2 from overflowing.
    uint64_t const usedBlocks = usedKb > totalBlocks / 2 ? totalBlocks : usedKb * 2;
    device._blocksUsed = usedBlocks;
    device._blocksFree = totalBlocks - usedBlocks;
}

} // namespace

// Reads the storage listings first, so a listing that fails returns before an interface or a disk
// is added. Plain disks come before Veritas disks, because the plain pass collects the path disks
// that the Veritas pass requires.
int Solaris::FindDevices()
{
    SolarisDfListing df;
    std::vector<SolarisIostatDevice> iostat;
    std::vector<ZfsPool> pools;
    std::map<std::string, SubsystemDeviceMapping> mappings;
    std::vector<CldeviceEntry> cluster;
    // The order matters: GetVeritas needs the vxDevices that GetDfDevices fills, and || stops at
    // the first listing that fails.
    if (!GetDfDevices(df) || !GetIostatDevices(iostat) || !GetZFSPools(pools) || !GetVeritas(df.vxDevices) ||
        !MapSubsystemDeviceNames(mappings) || !GetCldeviceList(cluster))
        return FindFailed;
    GetNetworkInterfaces();
    // The token becomes part of the vmstat file name below, so it has to be drawn before that
    // claim.
    if (!DrawLoginToken())
        return FindFailed;
    _login = _target->_loginNumber.load();
    if (!AddPlainDisks(iostat, df, pools, mappings, cluster))
        return FindFailed;
    AddVeritasDisks();
    // Finding no disks is a success, and then no vmstat file is claimed and no script started.
    if (_target->_disks.Count() == 0)
        return FindDone;
    TempClaim const vmstat =
        ClaimTempFile("/tmp/ostiv.vmstat." + _loginToken + ".", "Failed to find a unique file name for vmstat",
                      _vmstatFile);
    // A /tmp without room for its file: the loop starts at the first poll that can make it.
    if (vmstat == TempClaim::Refused)
        return FindDone;
    // Refused has already returned, so an outcome other than Claimed is a real failure here. The
    // script starts only once its file is claimed.
    if (vmstat != TempClaim::Claimed || !StartVmstatScript())
        return FindFailed;
    return FindDone;
}

// Works out the used space of an iostat device from the first source that knows it: df slices,
// then ZFS pools, then Veritas paths, and otherwise it counts as raw. A device with a bad name or
// size is logged and skipped; false comes back only when ClaimDiskFile fails, which ends
// discovery.
bool Solaris::AddPlainDisks(std::vector<SolarisIostatDevice>& devices, SolarisDfListing const& df,
                            std::vector<ZfsPool> const& pools,
                            std::map<std::string, SubsystemDeviceMapping> const& mappings,
                            std::vector<CldeviceEntry> const& cluster)
{
    for (SolarisIostatDevice const& device : devices) {
        String const name(device.name);
        auto const size = device.properties.find("Size");
        if (size == device.properties.end()) {
            XTrace::Error("Iostat device '{0,s}' had no reported size property.", FormatArgs(name));
            continue;
        }
        CandidateDisk disk;
        if (!ParseIostatSizeGb(size->second, disk.sizeGb)) {
            XTrace::Error("Iostat device '{0,s}' Size property has unexpected format '{1,s}'",
                          FormatArgs(name, S(size->second)));
            continue;
        }
        // The name becomes part of a temp file path: a "/" would put that file elsewhere.
        SolarisDiskName ctd;
        if (device.name.find('/') != std::string::npos) {
            XTrace::Error("Unexpected iostat device name: '{0,s}'", FormatArgs(name));
            continue;
        }
        // A direct ctd name wins. The path_to_inst mappings are consulted only for names that do
        // not parse as one, and a name found in neither is skipped.
        if (ParseSolarisDisk(device.name, false, ctd)) {
            disk.ctdName = ctd.ctdName;
        } else {
            auto const mapping = mappings.find(device.name);
            if (mapping == mappings.end()) {
                XTrace::Error("Unexpected iostat device name: '{0,s}'", FormatArgs(name));
                continue;
            }
            // Points into the caller's map, which must outlive this candidate and stay unchanged
            // while it is in use.
            disk.mapping = &mapping->second;
            XTrace::Info("Mapping subsystem device {0,s} to {1,s}", FormatArgs(name, S(mapping->second.target)));
        }

        // Several slices can lie on one disk, so their use is summed: 1000 KB and 500 KB give 1500
        // KB. The flag is separate from the sum because a matched slice may use 0 KB, and that
        // must not send the disk on to the pool search.
        bool sliceMatched = false;
        for (SolarisCtdDevice const& slice : df.ctdDevices) {
            if (!disk.Matches(slice.name))
                continue;
            sliceMatched = true;
            disk.usedKb += slice.usedKb;
        }
        if (!sliceMatched) {
            ZfsPool const* pool = nullptr;
            for (ZfsPool const& candidate : pools) {
                for (ZfsPoolDevice const& member : candidate.devices)
                    if (!member.ctdName.empty() && disk.Matches(member.ctdName)) {
                        // This break leaves just the member loop; the test after it ends the pool
                        // loop, so the first pool that contains the disk is used.
                        pool = &candidate;
                        break;
                    }
                if (pool != nullptr)
                    break;
            }
            if (pool != nullptr) {
                // A pool reports use for the whole pool, so its fraction is applied to this disk's
                // size: 100 GB at 0.25 is 26214400 KB.
                disk.usedKb = TruncateToBlocks(disk.sizeGb * pool->usedFraction * KbPerGb);
            } else {
                if (disk.mapping != nullptr)
                    XTrace::Info("Trying to locate any Veritas volumes that have the path {0,s}",
                                 FormatArgs(S(disk.mapping->target)));
                VeritasDevice* veritas = nullptr;
                for (auto const& candidate : _veritasDevices) {
                    for (VeritasSubDevice const& path : candidate->paths)
                        if (disk.Matches(path.ctdName)) {
                            veritas = candidate.get();
                            break;
                        }
                    if (veritas != nullptr)
                        break;
                }
                // A path of a Veritas device is not registered as a disk of its own. It is stored
                // in pathDisks, and AddVeritasDisks later adds one disk for the device. The
                // continue also bypasses the size check below.
                if (veritas != nullptr) {
                    XTrace::Info("Iostat Device {0,s} is a path to Veritas Volume {1,s}",
                                 FormatArgs(name, S(veritas->diskName)));
                    std::string file;
                    bool claimed = false;
                    // A false return aborts discovery, while true with claimed still false drops
                    // just this device.
                    if (!ClaimDiskFile(device.name, file, claimed))
                        return false;
                    if (!claimed)
                        continue;
                    veritas->pathDisks.push_back(
                        std::make_unique<UnixDisk>(NeverNull<UnixTarget>(_target), name, String(file)));
                    continue;
                }
                XTrace::Info("Device {0,s} must be a raw device.", FormatArgs(name));
                // No file system or pool tells how full a raw device is, so it is counted as fully
                // used.
                disk.usedKb = TruncateToBlocks(disk.sizeGb * KbPerGb);
            }
        }

        // Two blocks per kilobyte: exactly 1 GB gives 2097152 blocks, one above TooSmallBlocks,
        // and is kept.
        uint64_t const totalBlocks = TruncateToBlocks(disk.sizeGb * KbPerGb * 2);
        if (totalBlocks <= TooSmallBlocks) {
            XTrace::Info("Device {0,s} is too small.  Ignoring...", FormatArgs(name));
            continue;
        }
        std::string file;
        bool claimed = false;
        if (!ClaimDiskFile(device.name, file, claimed))
            return false;
        if (!claimed)
            continue;
        auto unixDisk = std::make_unique<UnixDisk>(NeverNull<UnixTarget>(_target), name, String(file));
        SetCapacity(unixDisk->device, totalBlocks, disk.usedKb);
        // The id is set by GetCldeviceList. Joining it to the device identity keeps equal
        // identities in different clusters apart: id X and identity d4 give "Solaris Cluster:
        // X/d4".
        if (!_clusterId.empty()) {
            auto const entry = std::find_if(cluster.begin(), cluster.end(), [&](CldeviceEntry const& candidate) {
                return candidate.ctdName == disk.ctdName;
            });
            if (entry != cluster.end())
                AssignSerial(*unixDisk, "Solaris Cluster: " + _clusterId + "/" + entry->identity);
        }
        _target->RegisterDisk(NeverNullTransfer<UnixDisk>(unixDisk.release()));
    }
    return true;
}

// Must run after AddPlainDisks, which fills pathDisks. It adds one disk per Veritas device,
// however many paths lead to it.
void Solaris::AddVeritasDisks()
{
    for (auto const& veritas : _veritasDevices) {
        if (veritas->pathDisks.empty()) {
            XTrace::Info("Unable to map veritas device '{0,s}' to any iostat disks.", FormatArgs(S(veritas->deviceName)));
            continue;
        }
        auto disk = std::make_unique<UnixDisk>(NeverNull<UnixTarget>(_target), S(veritas->diskName),
                                               S(veritas->deviceName));
        // Doubling kilobytes into blocks would overflow above UINT64_MAX / 2, so such a size is
        // pinned to the maximum.
        uint64_t const totalBlocks =
            veritas->sizeKb > UINT64_MAX / 2 ? UINT64_MAX : veritas->sizeKb * 2;
        SetCapacity(disk->device, totalBlocks, veritas->usedKb);
        if (veritas->guid.size() > ShortGuid)
            AssignSerial(*disk, veritas->guid);
        // FindDevices runs with the target's lock held: the list may change here.
        UnixDisk* added = disk.release();
        // The disk joins the list before the new-device message is raised, and the raw pointer is
        // kept because that message refers to the device inside the disk.
        _target->_disks.Add(added);
        _target->OnNewDevice(
            NeverNullTransfer<NewDevice>(new NewDevice(NeverNull<Target>(_target), NeverNull<Device>(&added->device))));
    }
}

// Shared by cluster disks and Veritas disks: the text is wrapped as a serial number and handed to
// the shared-serial assignment. Callers decide beforehand whether they have a usable identity.
void Solaris::AssignSerial(UnixDisk& disk, std::string const& serial)
{
    LinuxDiskSerialNumber const number{String(serial)};
    AssignSharedSerialNumber(disk.device, number);
}

} // namespace Qorva
