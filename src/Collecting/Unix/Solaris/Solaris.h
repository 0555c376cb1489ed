// Solaris: the back-end of a Unix host target whose host reports SunOS. Its discovery combines
// six storage listings (df, iostat -E, ZFS pools, Veritas disks, /etc/path_to_inst, Solaris
// Cluster devices) into the disks to poll; its polls read each disk's since-boot counts and the
// latest line of a background iostat loop per disk (and a vmstat loop for the machine) that it
// keeps running in the target's remote shell; its inventory reads dladm, kstat, prtconf and
// pkginfo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Collecting/Unix/Solaris/Parse/CldeviceListing.h"
#include "Collecting/Unix/Solaris/Parse/IostatEnrListing.h"
#include "Collecting/Unix/Solaris/Parse/PathToInst.h"
#include "Collecting/Unix/Solaris/Parse/SolarisDfListing.h"
#include "Collecting/Unix/Solaris/Parse/VxdiskListing.h"
#include "Collecting/Unix/Solaris/Parse/ZpoolListing.h"
#include "Collecting/Unix/ToolRun.h"
#include "Core/Framework/Reference/Reference.h"
#include "TargetFramework/Targets/Unix/UnixDisk.h"
#include "TargetFramework/Targets/Unix/UnixVariant.h"

namespace Qorva {

class FixedString;
struct CommandOutcome;
class IString;
class UnixTarget;
struct VmstatSample;

// Makes Solaris the back-end of every Solaris host target made from now on.
void RegisterSolaris();

// A Veritas volume-manager disk: polled through one aggregate UnixDisk (in the target's list)
// over the path disks that discovery matched to iostat devices.
struct VeritasDevice
{
    std::string deviceName;
    std::string diskName;
    std::string group;
    std::string guid;
    std::vector<VeritasSubDevice> paths;
    std::vector<std::unique_ptr<UnixDisk>> pathDisks;
    uint64_t sizeKb = 0;
    uint64_t usedKb = 0;
};

class Solaris : public UnixVariant
{
public:
    // The background scripts' period: the target's poll period.
    static constexpr int ScriptIntervalSeconds = 120;
    // How much later than a period a loop's next pass may come before its file counts as stale
    // and the loop is started again.
    static constexpr int StaleMarginSeconds = ScriptIntervalSeconds / 2;
    // Temp file names tried per disk (and for vmstat) before giving up.
    static constexpr int TempNameAttempts = 64;
    // Starts in a row whose loop ended before its first interval report, after which its tool is
    // given up; it is tried again as NextLoopRetryTicks says: a cause that passes (a full /tmp on
    // the host) costs a while, not the rest of the session.
    static constexpr int FailedStartsToGiveUp = 3;

    explicit Solaris(NeverNull<UnixTarget> const& target);
    ~Solaris() override;

    // 0 when discovery succeeded (also with no disk), 2 when a listing, a temp file or the
    // vmstat script failed.
    int FindDevices() override;
    // Interface rates, then every disk of the target.
    void Fetch(NeverNull<PollResults> const& results, int sequence, DateTime time) override;
    void FillDisk(NeverNull<UnixDisk> const&) override {}
    void GetCpuInfo() override;
    void GetMemoryInfo() override;
    void FetchMachinePollInfo(NeverNull<PollResults> const& results, int sequence, DateTime time) override;
    // The interfaces' byte counters, the only pairs whose first reading can be taken ahead: a
    // disk's figures need its loop's interval line, and the machine's are the vmstat loop's.
    bool TakeBaselines(NeverNull<PollResults> const& dropped, DateTime time) override;
    // A period after the latest start of a loop that has written no pass since (a loop started at
    // the discovery counts from the first poll); none once every loop wrote one, or is given up
    // or waits for room for its file.
    DateTime FirstFiguresDue() const override;
    // Stops this back-end's jobs and removes its own temp files (never another collector's).
    void Cleanup() override;
    void GetDomain() override;
    bool GetInstalledApps() override;

    void GetNetworkInterfaces();

    // The storage listings, in the order discovery runs them. Each logs what it reads and
    // answers false when its command fails; records already appended stay.
    bool GetDfDevices(SolarisDfListing& df);
    bool GetIostatDevices(std::vector<SolarisIostatDevice>& devices);
    bool GetZFSPools(std::vector<ZfsPool>& pools);
    bool GetVeritas(std::vector<SolarisVxDevice> const& vxDevices);
    bool GetVxDskPaths(std::vector<VxDskMapping>& mappings);
    bool MapSubsystemDeviceNames(std::map<std::string, SubsystemDeviceMapping>& mappings);
    bool GetCldeviceList(std::vector<CldeviceEntry>& entries);

    enum class TempClaim
    {
        Claimed,
        // The shell did not answer the test: the connection is in doubt.
        Failed,
        // Every name is taken or cannot be made (a name too long for the host's file system):
        // only the one disk is concerned.
        Exhausted,
        // The folder takes no new file (no free block or inode): the first name is kept for the
        // slot, unclaimed, said once, and claimed at a later poll once there is room.
        Refused,
    };
    // Claims a free "/tmp/ostiv.disk.NAME.LOGIN.N.tmp" (LOGIN the login's token); both failures
    // are logged.
    TempClaim GetDiskTempFilePath(std::string const& diskName, std::string& path);

    enum class DiskFetch
    {
        Done,
        // Its loop wrote no new line since the last poll read one: left out of this poll (said
        // once) with its samples as before it; the loop is started again when it is gone.
        LeftOut,
        // Not readable while the connection holds: logged, left out of this poll with its
        // samples as before it.
        Skipped,
        // The connection is lost: the poll ends.
        Failed,
    };
    DiskFetch FetchPlainDisk(UnixDisk& disk);
    DiskFetch FetchVeritasDevice(VeritasDevice& device, UnixDisk& aggregate);
    // Done, LeftOut, or Failed for a disk that cannot be read (ProcessDiskFetchError decides).
    DiskFetch FetchDiskIostat(UnixDisk& disk);
    // The aggregate's sample as the sum of its paths'; with the path that was not Done.
    DiskFetch FetchVeritasDeviceIostat(VeritasDevice& device, UnixDisk& aggregate, UnixDisk*& failedPath);
    // Skipped (one Error line) while the connection is up, else Failed.
    DiskFetch ProcessDiskFetchError(UnixDisk& disk);
    bool GetVeritasClusterInfo() { return true; }

    VeritasDevice* FindVeritasDevice(std::string const& diskName);
    std::string const& VmstatFile() const { return _vmstatFile; }
    bool CheckDiskScripts() const { return _checkDiskScripts; }
    bool CheckVmstatScript() const { return _checkVmstatScript; }
    bool DladmShowDev() const { return _dladmShowDev; }
    std::string const& ClusterId() const { return _clusterId; }

private:
    // Runs the command through a fresh shell command of the target and collects its lines;
    // false when Script reports failure. A time-out of 0 is the shell's default.
    bool Run(IString const& command, std::vector<std::string>& lines, int timeoutSeconds = 0,
             CommandOutcome* outcome = nullptr);
    bool Run(std::string const& command, std::vector<std::string>& lines, int timeoutSeconds = 0);
    // Runs a command whose exit status is the tool's own (the tool alone, or last in its pipeline)
    // and collects its lines; none when the tool failed. A warning on standard error of a tool
    // that worked changes nothing.
    ToolRun RunTool(char const* tool, IString const& command, std::vector<std::string>& lines,
                    int timeoutSeconds = 0);
    ToolRun RunTool(char const* tool, std::string const& command, std::vector<std::string>& lines);
    // The first free name of the prefix followed by the attempt and ".tmp"; `failure` is the
    // error when there is none. Taken as the file of `slot`, or of a new slot. A refused claim
    // (no room) is said once for `disk` (empty: the vmstat loop) with the host's words.
    TempClaim ClaimTempFile(std::string const& prefix, std::string const& failure, std::string& path,
                            size_t slot = SIZE_MAX, std::string_view disk = {});
    // A slot whose file could not be made for want of room, claimed again: true once it is
    // (_ownFiles holds its name, maybe a new one); false while the folder still refuses or every
    // name is taken, with failed set when the shell failed.
    bool ClaimAgain(size_t slot, std::string_view disk, bool& failed);
    // The files this back-end made in the current login: the ones the clean-ups remove.
    std::vector<std::string> ClaimedFiles() const;
    // A new token for this login's names; false, logged, when none could be drawn.
    bool DrawLoginToken();
    // A new login (the target reconnected) runs none of the loops and must not read or share the
    // files of the last one: every loop gets a file of the new login's, to be started.
    bool TakeNewLogin();
    // A disk or path whose temp name cannot be claimed is left out (Exhausted, logged); false
    // when the shell failed.
    bool ClaimDiskFile(std::string const& diskName, std::string& path, bool& claimed);
    bool StartVmstatScript();
    // The index of a loop's file among the back-end's own: the slot of the loop's job variable.
    size_t LoopSlot(std::string const& file) const;
    // The latest line of the vmstat loop, the loop checked or started first as the last poll
    // asked; false (logged) when there is none to read or it does not read.
    bool ReadVmstatFile(VmstatSample& sample);
    // Whether the loop of the slot runs, asked of the shell; false with failed set when the
    // check could not run.
    bool IsLoopRunning(size_t slot, bool& failed);
    // What a loop measures, for the user's words: a disk (by name), else the machine's CPU and
    // free memory.
    struct Measured
    {
        // A view of the disk's name, for as long as the call that is given it.
        std::string_view disk;
    };
    // Starts (or starts again) the disk's loop; false, logged, when the command failed.
    bool StartDiskLoop(UnixDisk& disk, size_t slot);
    // A loop whose file holds no new pass: started again when the check finds it gone (or, stale,
    // at once). A start whose loop ended or stalled before its first pass counts as failed; at
    // FailedStartsToGiveUp in a row the loop is ended and given up (GiveUp). False, logged, when
    // a command failed.
    bool RenewLoop(size_t slot, bool stale, Measured const& measured, std::function<bool()> const& start);
    // Ends the loop of the slot and says once, on the console and in the trace, that `subject` is
    // not measured, with the tool's own error line; it is tried again at the times
    // NextLoopRetryTicks gives.
    void GiveUp(size_t slot, Measured const& measured);
    // Whether the slot's loop is given up and not yet due to be tried again.
    bool Resting(size_t slot) const;
    // Whether the slot's loop is given up and due to be tried again now.
    bool RetryDue(size_t slot) const;
    // A new pass: the loop runs as it should; one given up or kept from writing is said to measure
    // again.
    void Renewed(size_t slot, Measured const& measured);
    // Asked of a loop that missed a pass: whether the folder of the slot's file refuses a
    // write (a full file system, a quota), which keeps a running loop from writing: said
    // once on the console and in the trace with the host's own words, the loop left running to
    // write again once there is room. False with failed set when the check could not run.
    bool FolderRefuses(size_t slot, Measured const& measured, bool& failed);
    // Says once, on the console and in the trace, that the slot's file (`what`) cannot be made
    // for want of room, with the host's words; the loop measures once it can (Renewed says so).
    void SayUnclaimed(size_t slot, Measured const& measured, std::string const& quote,
                      char const* what = "its results file");
    // "Disk D of H is" or "The CPU and free memory of H are", for a notice.
    std::string Subject(Measured const& measured) const;
    // What a loop's file holds against what the polls read of it before.
    enum class Pass
    {
        New,
        // The pass read last time: no measurement of this interval.
        Unchanged,
        // Unchanged for longer than a period and the margin: the loop no longer writes.
        Stale,
    };
    Pass TakePass(size_t slot, std::string const& number);
    // The file holds no whole pass (empty, or cut short): what the polls read last still stands.
    Pass NoPass(size_t slot);
    // A loop started (or started again) in this poll has no line of this interval yet.
    void MarkStarted(size_t slot);
    bool StartedThisPoll(size_t slot) const;
    // Says once until the loop's next new line that its figures are left out.
    void SayLeftOut(size_t slot, std::string const& text);
    void FetchInterfaces(PollResults& results, DateTime time);
    // Discovery's steps after the listings.
    bool AddPlainDisks(std::vector<SolarisIostatDevice>& devices, SolarisDfListing const& df,
                       std::vector<ZfsPool> const& pools, std::map<std::string, SubsystemDeviceMapping> const& mappings,
                       std::vector<CldeviceEntry> const& cluster);
    void AddVeritasDisks();
    void AssignSerial(UnixDisk& disk, std::string const& serial);

    UnixTarget* _target;
    std::string _vmstatFile;
    // In listing order; a later device of the same disk name replaces the earlier one.
    std::vector<std::unique_ptr<VeritasDevice>> _veritasDevices;
    std::string _clusterId;
    bool _checkDiskScripts;
    bool _checkVmstatScript;
    bool _dladmShowDev;
    // The temp files this back-end claimed in the current login, by slot: the clean-up removes
    // these and nothing else.
    std::vector<std::string> _ownFiles;
    // The token in this login's file names: drawn at random for every login, so that no later
    // login takes a name whose old loop may still remove its files.
    std::string _loginToken;
    // The target's login number the files and loops belong to.
    uint32_t _login = 0;
    // What the polls know of each loop's file, by slot.
    struct LoopPass
    {
        // The pass number read last; 0 for none.
        uint64_t pass = 0;
        // The poll that read a new pass or started the loop.
        uint64_t renewedTicks = 0;
        uint64_t startedTicks = 0;
        bool leftOutSaid = false;
        // Whether this back-end started the loop, and whether it wrote a new pass since.
        bool started = false;
        bool renewedSinceStart = true;
        // Starts in a row whose loop ended before its first new pass.
        int failedStarts = 0;
        // Given up (said once): not started again before retryTicks, then once (retrying).
        bool givenUp = false;
        bool retrying = false;
        uint64_t retryTicks = 0;
        // When the first of the give-ups in a row came: the tries' times count from it.
        uint64_t givenUpTicks = 0;
        // Its folder refused a write (said once): said again at its next new pass.
        bool unwritable = false;
        // Its file could not be made for want of room: the name is the slot's, not ours yet, and
        // no loop runs; claimed again at each poll with the prefix and failure it was tried with
        // (exhausted: every name was taken since, the loop is left out).
        bool unclaimed = false;
        bool claimExhausted = false;
        std::string claimPrefix;
        std::string claimFailure;
    };
    LoopPass& Loop(size_t slot);
    std::vector<LoopPass> _passes;
    // A disk's poll commands, made once for its file: the name quoted for the shell every poll
    // would cost more than the rest of the disk's poll.
    struct DiskCommands
    {
        std::string file;
        size_t slot = 0;
        std::string counts;
        std::string read;
    };
    DiskCommands const& CommandsOf(UnixDisk const& disk);
    std::unordered_map<UnixDisk const*, DiskCommands> _diskCommands;
    // The time of the poll under way.
    uint64_t _pollTicks = 0;
    // The poll whose folder probe answered, and the host's words (empty: it took the write).
    uint64_t _probeTicks = 0;
    // The poll came this long after the one before, past the lease (the collector was stopped):
    // its loops are looked for again, and one found ended is said to have been ended by that stop
    // as it starts again (once); 0 otherwise.
    uint64_t _stopGapTicks = 0;
    std::string _probeQuote;
};

} // namespace Qorva
