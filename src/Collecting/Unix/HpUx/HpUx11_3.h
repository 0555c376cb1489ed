// HpUx11_3: the back-end of a Unix host target whose host runs HP-UX 11.31. Discovery lists the
// raw disks (ioscan, diskinfo, scsimgr) and what LVM uses of them (vgdisplay); the polls read
// the results file of a sar loop the back-end keeps running in the background of the host's
// shell; the inventory reads domainname, cprop, swapinfo and swlist.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Containers/BTree.h"
#include "Core/Containers/List.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/String.h"
#include "TargetFramework/Targets/Unix/UnixVariant.h"

namespace Qorva {

class IString;
class UnixDisk;
class UnixTarget;

// Makes HpUx11_3 the back-end of every HP-UX host target made from now on.
void RegisterHpUx11_3();

// Called by its target only, one operation at a time; nothing throws on host output.
class HpUx11_3 : public UnixVariant
{
public:
    // One raw disk (/dev/rdisk/diskN) as discovery found it.
    struct RDisk
    {
        String name;
        // KB.
        uint64_t size = 0;
        // KB that LVM physical volumes use of the disk.
        uint64_t used = 0;
        // Null when the host gave none.
        String serial;
        // Borrowed from the target's disk list; null before ReportRDisks.
        UnixDisk* disk = nullptr;
        // The current poll's results held a line for the disk.
        bool seen = false;
    };

    struct PhysicalVolume
    {
        // The raw disk it lies on.
        String name;
        uint64_t usedMb = 0;
    };

    struct VolumeGroup
    {
        String name;
        uint64_t extentMb = 0;
        List<PhysicalVolume> physicalVolumes;
    };

    // How many names GetTempFilename tries before it gives up.
    static constexpr int TempFileAttempts = 10;

    explicit HpUx11_3(NeverNull<UnixTarget> const& target);
    // Frees the groups and raw disks, never a UnixDisk (the target's list owns those).
    ~HpUx11_3() override;

    // 0 when the disks were found and reported, else 2.
    int FindDevices() override;
    void Fetch(NeverNull<PollResults> const& results, int sequence, DateTime time) override;
    void FillDisk(NeverNull<UnixDisk> const&) override {}
    void GetCpuInfo() override;
    void GetMemoryInfo() override;
    void FetchMachinePollInfo(NeverNull<PollResults> const& results, int sequence, DateTime time) override;
    // Stops this back-end's sampler and removes its own files on the host.
    void Cleanup() override;
    void GetDomain() override;
    bool GetInstalledApps() override;

    bool GetRDisks();
    bool GetVolumes();
    bool ReportRDisks();
    // A path under /tmp that is neither a file nor a link yet; false (logged) when none was found.
    bool GetTempFilename(String& name);
    // True when the sampler loop runs (it did, or was just started).
    bool SpinupSarScript();

    BTree<RDisk> const& RDisks() const { return _rdisks; }
    List<VolumeGroup> const& VolumeGroups() const { return _volumeGroups; }
    String const& SampleFile() const { return _sampleFile; }

private:
    // Runs the text with Script on a new command of the target and collects every output line.
    // False when it could not be run.
    bool RunScript(IString const& text, std::vector<std::string>& lines);
    // The first output line; false, with `failure` logged at Error, when there is none.
    bool FirstLine(IString const& text, char const* failure, std::string& line);
    // Creates T.results empty as the shell's own file before the loop first writes it.
    bool ClaimResultsFile(String const& sampleFile);
    // The target error of a failed sampler step while the connection is up.
    void ReportSarFailure();
    // Whether the shell lists a running job.
    bool IsSamplerRunning(bool& running);

    UnixTarget* target;
    BTree<RDisk> _rdisks;
    List<VolumeGroup> _volumeGroups;
    // T: null until the sampler is first set up; chosen anew in every login, so that a loop of an
    // earlier login, which removes its files once it finds its login gone, never removes this
    // login's.
    String _sampleFile;
    // The target's login number T belongs to.
    uint32_t _login = 0;
    // The pass number of the results read last (0 for none), the poll that read a new one or
    // started the loop, and whether the figures left out for want of a new one were said.
    uint64_t _lastPass = 0;
    uint64_t _renewedTicks = 0;
    uint64_t _pollTicks = 0;
    bool _leftOutSaid = false;
    // The loop wrote no results for longer than a period and a margin: it is started again.
    bool _restartSampler = false;
    FixedString _resultsCommand;
    FixedString _sarScript;
    double _idle;
    bool _idleKnown;
    // The processor listing's file; null unless GetCpuInfo chose one.
    String _cpropFile;
};

} // namespace Qorva
