// HpUx11_3: the back-end of a Unix host target whose host runs HP-UX 11.31. Discovery lists the
// raw disks (ioscan, diskinfo, scsimgr) and what LVM uses of them (vgdisplay); the polls read
// the results file of a sar loop the back-end keeps running in the background of the host's
// shell; the inventory reads domainname, cprop, swapinfo and swlist.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Collecting/Unix/ToolRun.h"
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
    // Passes in a row whose sar failed, after which the loop is given up (said once); it is
    // tried again as NextLoopRetryTicks says: a cause that passes costs a while, not the session.
    static constexpr int FailedPassesToGiveUp = 3;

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
    // A period after the sampler's latest start while it has written no pass since (a start at
    // the discovery counts from the first poll); none otherwise, or while it is given up.
    DateTime FirstFiguresDue() const override;
    // Stops this back-end's sampler and removes its own files on the host.
    void Cleanup() override;
    void GetDomain() override;
    bool GetInstalledApps() override;

    bool GetRDisks();
    bool GetVolumes();
    bool ReportRDisks();
    // A path under /tmp that is neither a file nor a link yet, holding the login's token
    // (LoginFiles); false (logged) when none was found.
    bool GetTempFilename(String& name);
    // True when the sampler loop runs (it did, or was just started), or waits for room in /tmp
    // for its results file.
    bool SpinupSarScript();

    BTree<RDisk> const& RDisks() const { return _rdisks; }
    List<VolumeGroup> const& VolumeGroups() const { return _volumeGroups; }
    String const& SampleFile() const { return _sampleFile; }

private:
    // Runs the text with Script on a new command of the target and collects every output line.
    // False when it could not be run.
    bool RunScript(IString const& text, std::vector<std::string>& lines);
    // Runs a command that ends with `tool`'s own status and collects its lines; none when the tool
    // failed, said once in the trace (ToolRun).
    ToolRun RunTool(char const* tool, IString const& text, std::vector<std::string>& lines);
    // The first output line; false, with `failure` logged at Error, when there is none.
    // With `tool`, a command that ends with that tool's status (RunTool).
    bool FirstLine(IString const& text, char const* failure, std::string& line, char const* tool = nullptr);
    // Creates T.results empty as the shell's own file before the loop first writes it. Refused:
    // /tmp has no room for a new file (said once, SayUnmade); the next poll tries again.
    enum class Claim
    {
        Made,
        Refused,
        Failed,
    };
    Claim ClaimResultsFile(String const& sampleFile);
    // Says once, on the console and in the trace, that the results file (`what`) cannot be made,
    // with the host's words; the figures are said to come back at the first pass (SarMeasures).
    void SayUnmade(std::string const& quote, char const* what = "its results file");
    // The target error of a failed sampler step while the connection is up.
    void ReportSarFailure();
    // Whether the shell lists a running job.
    bool IsSamplerRunning(bool& running);
    // A pass whose sar failed: at FailedPassesToGiveUp in a row the loop is ended and the host
    // told once, on the console and in the trace, with sar's own error line.
    void SarFailed(std::string const& error);
    // Asked of a loop that missed a pass: whether its folder refuses a write (a full /tmp,
    // a quota), said once on the console and in the trace with the host's words; the loop is left
    // to write again once there is room.
    bool FolderRefuses();
    // A pass with figures: a loop given up or kept from writing is said to measure again.
    void SarMeasures();
    // The notice, on the console and in the trace.
    void SayMeasuring(std::string const& text);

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
    // The poll came this long after the one before, past the lease (the collector was stopped):
    // a loop found ended is said to have been ended by that stop as it starts again; 0 otherwise.
    uint64_t _stopGapTicks = 0;
    // The sampler was started and has written no pass since.
    bool _awaitingFirstPass = false;
    // The loop wrote no results for longer than a period and a margin: it is started again.
    bool _restartSampler = false;
    // Passes in a row whose sar failed; the loop given up (said), whether a loop was started
    // again since, when the first of the give-ups in a row came (the tries' times count from it),
    // when the loop was last started, and when it is tried again.
    int _failedPasses = 0;
    bool _sarGivenUp = false;
    bool _retrying = false;
    uint64_t _givenUpTicks = 0;
    uint64_t _triedTicks = 0;
    uint64_t _retryTicks = 0;
    // Its folder refused a write, or the results file could not be made (said once).
    bool _unwritable = false;
    FixedString _resultsCommand;
    FixedString _sarScript;
    double _idle;
    bool _idleKnown;
    // The processor listing's file; null unless GetCpuInfo chose one.
    String _cpropFile;
    // The token the names of the login `_tokenLogin` hold: the keeper of its lease, its trap and
    // the close remove every file of it, the listing's among them.
    std::string _filesToken;
    uint32_t _tokenLogin = 0;
};

} // namespace Qorva
