// LinuxSysStats: the Linux back-end of a Unix host target. Its discovery opens with the sudo
// step (a root login, a tested sudo password, a request to the user, or going on without sudo)
// and the switch to another user with su; its polls sample the target's disks in order.
#pragma once

#include "Collecting/Unix/Linux/LinuxStorageRecords.h"
#include "Collecting/Unix/Linux/LinuxVariant.h"
#include "Core/Containers/BTree.h"
#include "Core/Containers/List.h"
#include "Core/Containers/SimpleBTree.h"
#include "Core/Strings/String.h"

namespace Qorva {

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

    // The sudo step, then the discovery (2 until the disk discovery is built).
    int FindDevices() override;
    // After the user answered the sudo request: tests the answer, then FindDevices.
    int ContinueFindDevices() override;
    // Samples every disk of the target in order and adds their results; a lost connection or an
    // unexpected stat line ends the poll (the error is reported), a disk whose stat file vanished
    // is left out of this poll only. Then the interface step.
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

private:
    // -1 to go on with the discovery, else FindDevices' answer.
    int SudoStep();
    // The network interfaces of one poll (not built yet: adds nothing).
    void FetchInterfaces(NeverNull<PollResults> const& results, int sequence, DateTime time);

    String _sysfsRoot{"/sys"};
};

} // namespace Qorva
