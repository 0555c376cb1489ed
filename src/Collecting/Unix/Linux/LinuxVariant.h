// LinuxVariant: the base of the Linux back-end - the privilege state every Linux step shares
// (root login, the tested sudo password, running without sudo), wrapping a root step's command
// in sudo and cleaning sudo's prompt off its first output line, finding and testing the sudo
// password, and the host facts the inventory keeps for the polls.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Framework/Reference/Reference.h"
#include "Collecting/Unix/Linux/LinuxHostContext.h"
#include "Collecting/Unix/Linux/Parse/SkarnelConfigParser.h"
#include "Core/Strings/Secret.h"
#include "TargetFramework/Targets/Unix/UnixVariant.h"

namespace Qorva {

class FixedString;
class IString;
class String;
class UnixTarget;

// A line that echoes a sudo-wrapped command reaches the log only from its last "| sudo -S" on,
// as Error "Trimmed unexpected line: ..."; without that sequence nothing of it is logged.
void LogEchoedSudoCommand(std::string_view line);

// The privilege state is written by the discovery and the sudo continuation only, which end
// before the target is polled; fetches only read it, so no lock is taken.
class LinuxVariant : public UnixVariant, public ILinuxSudo
{
public:
    explicit LinuxVariant(NeverNull<UnixTarget> const& target);
    // Wipes the tested password.
    ~LinuxVariant() override;

    int FindDevices() override = 0;
    void Fetch(NeverNull<PollResults> const& results, int sequence, DateTime time) override = 0;
    // The capacity from the mounted file systems on the disk's partitions (df).
    void FillDisk(NeverNull<UnixDisk> const& disk) override;
    void GetCpuInfo() override;
    void GetMemoryInfo() override;
    void FetchMachinePollInfo(NeverNull<PollResults> const& results, int sequence, DateTime time) override;
    // A poll of the disks, interfaces and machine whose figures are dropped: every Linux reading
    // is a counter pair but the free memory (and xentop's share).
    bool TakeBaselines(NeverNull<PollResults> const& dropped, DateTime time) override;
    void GetDomain() override;
    // Oracle count, installed packages (stock ones left out), graphics cards, top processes.
    // False when a package command cannot start (no GPU or process step); otherwise the
    // answer of GetRunningProcesses.
    bool GetInstalledApps() override;

    // "Oracle-Processes-Count" on the machine, also when 0; nothing when ps cannot run.
    void GetOracleProcessesCount();
    // The 3D controllers, else the first VGA card, as GPU-Vendor/-Card-Model/-Card-MemoryMB.
    void GetGpuInfo();
    // True when 3D controllers were listed and their ids and names matched in count.
    bool Get3DGpuInfo();
    void GetNvidiaGpuInfo() {}
    // "getconf PAGESIZE", 4,096 when it cannot be learned.
    uint32_t GetPageSize();
    // Reads every process's stat, io and statm in batches of 500 and keeps the top ones on
    // the machine. False (nothing stored) when a script cannot run.
    bool GetRunningProcesses();

    // The Skarnel driver's pseudo devices ("kolbex display dev=all"); none when the driver is
    // absent or its listing cannot be run.
    std::vector<SkarnelConfig> GetSkarnelDetails();

    // The command a root step runs in place of `command`: "printf '%s\n' '<password>' | sudo -S <command>",
    // or the command itself for a root login or a back-end without sudo.
    void FormatSudoCommand(FixedString& out, IString const& command) override;
    // Takes sudo's password prompt (and the one blank that ends it) off the first output line of
    // a command that went through FormatSudoCommand.
    void TrimSudoFirstLine(String& line) override;
    // Sudo's warnings before the output (each text logged once at Warning) and echoes of the
    // wrapped command line (logged trimmed) are not the command's output; nothing is skipped
    // when commands run unwrapped.
    bool SkipSudoLine(String const& line, bool beforeOutput) override;
    // True for the complaint of the host's shell or sudo that a tool the inventory runs
    // (dmidecode, lspci) is missing; the first for each tool logs one Warning that names the
    // tool, the host and the fields it leaves empty.
    bool NoteMissingTool(std::string_view line);
    // True when the outcome says `tool` (one of the inventory's) is missing: NoteMissingTool on its
    // error line, or, where the host's /tmp took none of its words, the shell's status for a
    // command it could not find (127), which says as much.
    bool NoteMissingTool(char const* tool, CommandOutcome const& outcome);
    // The target's sudo password (GetSudo) or login password (GetSudoFromPassword), each ' written
    // as '\''; sets hasSudoPassword to whether it is non-empty.
    void GetSudo(FixedString& out);
    void GetSudoFromPassword(FixedString& out);
    // False when no password could be formed; else true after the sudo test, whose outcome is
    // left in the flags.
    bool GetPassword();

    bool IsRoot() const { return isRoot; }
    bool HasSudoPassword() const { return hasSudoPassword; }
    bool SudoFailed() const { return sudoFailed; }
    bool WithoutSudo() const { return withoutSudo; }
    bool SudoMissing() const { return sudoMissing; }

protected:
    // Escapes the secret's text into `out`.
    void Escape(Secret& password, FixedString& out);
    // What the inventory and the machine poll borrow of this back-end for one step.
    LinuxHostContext HostContext();

    UnixTarget* target;
    Secret sudoPassword;
    bool isRoot;
    bool hasSudoPassword;
    bool sudoFailed;
    bool withoutSudo;
    bool tryLoginPassword;
    bool sudoMissing;
    // The sudo warnings already logged: a host's stale /etc/hosts makes sudo repeat its warning
    // at every command of every poll.
    std::set<std::string> loggedSudoWarnings;
    // The inventory tools found missing, each warned about once: a rediscovery runs them again.
    std::set<std::string_view> missingTools;

public:
    // Host facts the inventory writes once for the polls.
    bool isXenHost;
    uint64_t xenTotalMemoryMB;
    int32_t xenCpuCount;
    uint64_t pageSize;
};

} // namespace Qorva
