// LinuxSysStats: the Linux back-end of a Unix host target. Its discovery opens with the sudo
// step (a root login, a tested sudo password, a request to the user, or going on without sudo)
// and the switch to another user with su; its polls sample the target's disks in order.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Collecting/Unix/Linux/LinuxStorageRecords.h"
#include "Collecting/Unix/Linux/LinuxVariant.h"
#include "Core/Containers/BTree.h"
#include "Core/Containers/List.h"
#include "Core/Containers/SimpleBTree.h"
#include "Core/Strings/String.h"

namespace Qorva {

class LinuxSysStatsDisk;
class Machine;

// Makes LinuxSysStats the back-end of every Linux host target made from now on.
void RegisterLinuxSysStats();

class LinuxSysStats : public LinuxVariant
{
public:
    // How long su is given; tests shorten them.
    struct SwitchUserWaits
    {
        int promptSeconds = 30;
        int settleMilliseconds = 5000;
        int passwordSeconds = 30;
    };

    explicit LinuxSysStats(NeverNull<UnixTarget> const& target);

    // The sudo step, then the discovery of the host's disks (LinuxSysStatsDiscovery.cpp).
    int FindDevices() override;
    // After the user answered the sudo request: tests the answer, then FindDevices.
    int ContinueFindDevices() override;
    // Samples every disk of the target in order and adds their results; a lost connection or an
    // unexpected stat line ends the poll (the error is reported), a disk whose stat file vanished
    // is left out until it reads again, its first reading then a baseline. Then the interface
    // step.
    void Fetch(NeverNull<PollResults> const& results, int sequence, DateTime time) override;

    UnixTarget& GetTarget() const { return *target; }
    // "/sys" unless the discovery found sysfs mounted elsewhere.
    String const& GetSysfsRoot() const { return _sysfsRoot; }
    void SetSysfsRoot(IString const& root) { _sysfsRoot.Copy(root); }

    // Switches the remote shell to the target's switch user: true once su took the password and
    // the shell answers as that user.
    bool SwitchUser();

    // Names su may be given: nothing a shell would read as an option or more than a word.
    static bool IsSwitchUserName(IString const& name);

    SwitchUserWaits waits;

    // The sudo step that opens FindDevices: -1 to go on with the discovery, else FindDevices'
    // answer.
    int SudoStep();

    // --- Disk identity: which name leads to which device, and serial numbers ---
    // "vgdisplay -v" with sudo: replaces the volume group list, then files every volume under
    // its mapper path in references and under its dm node (dm-N and /dev/dm-N) in volumes.
    void ParseLvm(BTree<LinuxDeviceReference>& references, SimpleBTree<LvmVolume*>& volumes);
    // The /dev/mapper path of a logical volume (vg00 + root: /dev/mapper/vg00-root).
    void DevMapperName(NeverNull<LvmVolumeGroup> const& group, NeverNull<LvmVolume> const& volume,
                       FixedString& out);
    // /dev/mapper name to the mapper path of its dm node, from the links there, else dmsetup.
    void ParseDevMapper(BTree<String>& map);
    // /dev/disk/by-id link name to the /dev path of its disk.
    void ParseDiskById(BTree<String>& map);
    // The Skarnel pseudo devices: the WWN as serial of each and of its paths, which become its
    // slaves.
    void ParseSkarnel(List<SysBlockDevice>& devices);
    // The multipath maps: alias path to dm node path in map; the dm node gets the "(wwid)".
    void ParseMultipath(BTree<String>& map, List<SysBlockDevice>& devices);
    // Sets the scsi_id path when the host has the program.
    void FindScsiId();
    // "iscsiadm -m session --print=3": each attached disk with its target name.
    void IscsiAdm();
    // True when the command ended within about 1 + seconds; one still running is left running.
    bool TestCommand(IString const& command, int seconds);
    // Multipath serial, else iSCSI target, else scsi_id page 0x80, else the dm uuid.
    void GetSerialNumber(NeverNull<SysBlockDevice> const& device);
    // Serials longer than 8 characters go to the disk and the process-wide shared-disk table.
    void SetSerialNumber(NeverNull<UnixDisk> const& disk, IString const& serial);

    List<LvmVolumeGroup> const& VolumeGroups() const { return _volumeGroups; }
    List<IscsiAdmMapping> const& IscsiMappings() const { return _iscsiMappings; }
    String const& ScsiIdPath() const { return _scsiIdPath; }

private:
    // One scsi_id attempt with the form's command (device path already quoted): its first line,
    // false when the attempt failed.
    bool RunScsiId(IString const& form, String& line);

    String _scsiIdPath;
    List<LvmVolumeGroup> _volumeGroups;
    List<IscsiAdmMapping> _iscsiMappings;
    // --- end of disk identity ---

public:
    // --- Disk discovery (LinuxSysStatsDiscovery.cpp) ---
    // The disks are filled by the discovery itself: nothing to add.
    void FillDisk(NeverNull<UnixDisk> const& disk) override;
    // The mount point of the first "sysfs" line of "df -lPaT"; else the root stays.
    void FindSysfs();
    // A polled disk for a device of 2,097,152 blocks (1 GiB) or more; smaller ones are logged
    // and left out.
    void AddDisk(IString const& name, IString const& statPath, IString const& devicePath, uint64_t sizeBlocks,
                 uint64_t usedBlocks, CanBeNull<SysBlockDevice> const& device);
    // Capacity, serial and first sample; then the target owns the disk.
    void InitDisk(NeverNullTransfer<LinuxSysStatsDisk> const& disk, IString const& devicePath, uint64_t sizeBlocks,
                  uint64_t usedBlocks, IString const& serialNumber);
    bool OracleAsmInstalled() const { return _oracleAsm; }

private:
    // Everything after the sudo step.
    int Discover();
    // Files every readable entry of the block directory; 2 when it cannot be read or holds no
    // usable device, else -1.
    int ReadBlockDirectory(List<SysBlockDevice>& devices, BTree<LinuxDeviceReference>& references,
                           SimpleBTree<LvmVolume*>& volumes);
    void MarkSlaves(List<SysBlockDevice>& devices, BTree<LinuxDeviceReference>& references);
    void FoldSerialGroups(List<SysBlockDevice>& devices);

    bool _oracleAsm = false;
    // --- end of disk discovery ---


public:
    // --- Network interfaces, host facts and used space (LinuxSysStatsInterfaces.cpp,
    // LinuxHostFacts.cpp, LinuxSysStatsUsage.cpp) ---
    // Whether an interface name of "/proc/net/dev" is an Ethernet interface; other names than
    // "lo" are logged as ignored.
    static bool IsValidEthDevice(IString const& name);
    // The Ethernet interfaces with their link speed on the machine, counted by speed class,
    // and the host's addresses as the machine's "IP-Address-N" values.
    void GetNetworkInterfaces();
    // "dmidecode -t 1": the machine's manufacturer, model and service tag (the last line of a
    // key wins).
    void GetDmiDecode();
    // Marks the machine virtual for a VMware disk of /proc/scsi/scsi or, on a host without
    // SMBIOS, a Xen guest network driver in the kernel log.
    void CheckIfVirtual();
    // Whether ASMLIB's disk directory exists; then also the application "Oracle ASM" with the
    // version oracleasm prints, when it prints one.
    bool IsOracleAsmInstalled();

    // Used space. Each step works on the discovery's own name trees: references (device,
    // partition and volume names), volumes (dm-N and /dev/dm-N of logical volumes), the
    // device-mapper map and the multipath map; the volume groups are this back-end's.
    // "cat /proc/swaps | awk '{ print $1 }'": the active swap areas' names.
    void ParseSwaps(List<String>& swaps);
    // A logical volume holding swap counts as full.
    void CountSwapVolumes(SimpleBTree<LvmVolume*> const& volumes);
    // "xe sr-list params=all": a device holding a Xen storage repository is used as much as the
    // repository says.
    void CheckXenSRs(List<SysBlockDevice>& devices);
    // {"df", "-lPT"}: every local file system's used blocks go to the device, partition's device
    // or logical volume its name leads to. False when df cannot be started.
    bool CountMountedFileSystems(BTree<LinuxDeviceReference> const& references,
                                 SimpleBTree<LvmVolume*> const& volumes, BTree<String> const& devMapper,
                                 BTree<String> const& multipath);
    // What the logical volumes of every group put on the devices of its physical volumes.
    void CountVolumeGroups(BTree<LinuxDeviceReference> const& references);

private:
    void MarkXenRepository(List<SysBlockDevice>& devices, IString const& path, uint64_t bytes);
    void CountFileSystem(IString const& fileSystem, uint64_t usedBlocks, BTree<LinuxDeviceReference> const& references,
                         SimpleBTree<LvmVolume*> const& volumes, BTree<String> const& devMapper,
                         BTree<String> const& multipath);
    // The reference a file-system name leads to, directly, through the device-mapper map or
    // through the multipath map; null when none does.
    LinuxDeviceReference const* FindFileSystemReference(IString const& name,
                                                        BTree<LinuxDeviceReference> const& references,
                                                        BTree<String> const& devMapper,
                                                        BTree<String> const& multipath);
    void AccountFileSystem(LinuxDeviceReference const& reference, IString const& name, uint64_t usedBlocks);
    void CountSinglePhysicalVolumeGroup(LvmVolumeGroup& group, BTree<LinuxDeviceReference> const& references);
    void CountSpreadGroup(LvmVolumeGroup& group, BTree<LinuxDeviceReference> const& references);
    // `log` says why, unless the partition holds a mounted file system (nothing added).
    void AddPartitionShare(LinuxPartition& partition, uint64_t blocks, std::function<void()> const& log);
    // `log` says why, unless the device is a Xen repository (marked in LVM, nothing added).
    void AddPhysicalVolumeShare(LinuxDeviceReference const& reference, SysBlockDevice& device, uint64_t blocks,
                                std::function<void()> const& log);

    // One interface of discovery: its speed from ethtool; none when ethtool cannot run.
    void AddNetworkInterface(Machine& machine, IString const& name);
    // The host's addresses: ifconfig's, then the further ones of "ip addr show up" where the host
    // has ip (ifconfig shows one IPv4 address an interface); where ifconfig is missing, ip's
    // alone. False, and the failure said, when neither could be read.
    bool ListAddresses(LinuxHostContext& host, std::vector<std::string>& addresses);
    // Adds the addresses ip lists that ifconfig did not; a host without ip adds none, and a
    // failing ip is said once and adds none.
    void AddIpAddresses(LinuxHostContext& host, std::vector<std::string>& addresses);
    // The rates of every interface since its last sample, over the time between the two reads;
    // a first sample (also after the interface was missing or its counters went down) is only
    // stored. "/proc/net/dev" comes through the target's file reader (the local host starts no
    // process).
    void FetchInterfaces(NeverNull<PollResults> const& results, int sequence, DateTime time);
    // The machine's interfaces by folded name (letters and digits in capitals, as
    // NetworkInterface::CompareName compares), positions in list order; rebuilt when the list
    // grew, so a poll finds a counter line's interface without walking the list.
    void IndexInterfaces(Machine const& machine);
    std::unordered_map<std::string, std::vector<int>> _interfaceIndex;
    int _indexedInterfaces = -1;
    // --- end of network interfaces, host facts and used space ---

    String _sysfsRoot{"/sys"};
};

} // namespace Qorva
