// ScriptedUnixVariant: a Unix back-end that plays a script - the answers of its discovery, the
// disks it finds, the counters of each poll - and records every call, registered through the
// framework's back-end seam for the kinds a test names.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "TargetFramework/Targets/Unix/UnixTarget.h"
#include "TargetFramework/Targets/Unix/UnixVariant.h"
#include "TargetFramework/Targets/Unix/UnixVariantFactory.h"

namespace Qorva::Test {

// What the back-ends made while a script is installed do. Shared by them all (a test usually
// has one target); the test owns it and outlives the targets.
struct UnixScript
{
    struct Disk
    {
        std::string name;
        uint64_t blocks = 0;
        uint64_t blocksFree = 0;
        uint64_t blocksUsed = 0;
        // Through UnixTarget::AddDisk (capacity by FillDisk) instead of RegisterDisk.
        bool throughAddDisk = false;
    };

    // The answer of FindDevices, and of each ContinueFindDevices in turn (the last repeats).
    int findResult = UnixVariant::FindDone;
    std::vector<int> continueResults = {UnixVariant::FindDone};
    // Registered by FindDevices, and by the first ContinueFindDevices.
    std::vector<Disk> disks;
    std::vector<Disk> disksOnContinue;
    // The counters of a disk at a poll: (disk index, read count from 0) -> sample. Baselines
    // taken at the discovery are read 0; the polls follow.
    std::function<linux_poll_t(int disk, int poll)> counters;
    // Run at the end of FindDevices (say, to cut the connection).
    std::function<void(UnixTarget&)> onFindDevices;
    // Run inside Fetch, after the disks were compared (say, to start closing the target).
    std::function<void(UnixTarget&)> onFetch;
    // Run inside Cleanup (say, to lose the shell midway through the close).
    std::function<void(UnixTarget&)> onCleanup;
    // Whether the discovery reads the disks' baselines, as the Linux back-ends do (then the first
    // poll waits, on the target's ReadWait, until a measurable window has passed since them).
    bool takesBaselines = false;
    // Each poll's machine values.
    uint64_t freeMemoryKB = 4096;
    double cpu = 12.5;

    // Off for long runs (the log grows with every poll).
    bool recordCalls = true;
    // The calls in order: "FindDevices", "ContinueFindDevices", "GetDomain", ...
    std::vector<std::string> Calls() const;
    int CallCount(std::string const& call) const;
    void Note(std::string const& call);
    // Counter reads so far (baselines and polls), and the target's _skipSudo as
    // ContinueFindDevices saw it.
    std::atomic<int> fetches{0};
    std::atomic<bool> skipSudoSeen{false};

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _calls;
};

class ScriptedUnixVariant : public UnixVariant
{
public:
    ScriptedUnixVariant(NeverNull<UnixTarget> const& target, UnixScript& script);

    // Installs the script for the kinds; null unregisters the kinds.
    static void Install(UnixScript* script, std::vector<UnixVariantKind> const& kinds);

    int FindDevices() override;
    int ContinueFindDevices() override;
    void Fetch(NeverNull<PollResults> const& results, int sequence, DateTime time) override;
    void FillDisk(NeverNull<UnixDisk> const& disk) override;
    void GetCpuInfo() override;
    void GetMemoryInfo() override;
    void FetchMachinePollInfo(NeverNull<PollResults> const& results, int sequence, DateTime time) override;
    // With takesBaselines, reads the disks' counters as a poll does ("TakeBaselines"); the
    // machine's values need none.
    bool TakeBaselines(NeverNull<PollResults> const& dropped, DateTime time) override;
    void Cleanup() override;
    void GetDomain() override;
    bool GetInstalledApps() override;

private:
    void Register(std::vector<UnixScript::Disk> const& disks);
    void ReadDisks(PollResults& results, int sequence, DateTime time);

    UnixTarget* _target;
    UnixScript& _script;
    size_t _continues = 0;
    // Capacities for AddDisk's FillDisk, by name.
    std::vector<UnixScript::Disk> _pending;
};

} // namespace Qorva::Test
