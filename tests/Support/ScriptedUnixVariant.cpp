/*
 * Stands in for a Unix back-end by following a UnixScript: discovery registers the script's disks
 * and returns its results, and each poll hands scripted counters to the target's own comparison.
 * Install puts the script in a global that the registered factory reads, so it has to come before
 * a target makes its back-end. A back-end then keeps a reference, so the script must outlive it.
 * Calls are noted under a mutex, which lets a test read them while another thread polls.
 */
#include "Support/ScriptedUnixVariant.h"

#include <algorithm>

#include "Core/Strings/String.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Messaging/PollResults.h"

namespace Qorva::Test {

namespace {

// Read only when a back-end is made; installing another script leaves existing back-ends with
// theirs.
UnixScript* g_script = nullptr;

UnixVariant* MakeScripted(NeverNull<UnixTarget> const& target)
{
    return new ScriptedUnixVariant(target, *g_script);
}

} // namespace

std::vector<std::string> UnixScript::Calls() const
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _calls;
}

int UnixScript::CallCount(std::string const& call) const
{
    std::vector<std::string> const calls = Calls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

void UnixScript::Note(std::string const& call)
{
    if (!recordCalls)
        return;
    std::lock_guard<std::mutex> guard(_mutex);
    _calls.push_back(call);
}

ScriptedUnixVariant::ScriptedUnixVariant(NeverNull<UnixTarget> const& target, UnixScript& script)
    : _target(target.ptr()), _script(script)
{
}

void ScriptedUnixVariant::Install(UnixScript* script, std::vector<UnixVariantKind> const& kinds)
{
    // Unregistering some kinds leaves the others playing the script installed before.
    if (script != nullptr)
        g_script = script;
    for (UnixVariantKind kind : kinds)
        RegisterUnixVariant(kind, script != nullptr ? &MakeScripted : nullptr);
}

void ScriptedUnixVariant::Register(std::vector<UnixScript::Disk> const& disks)
{
    for (UnixScript::Disk const& disk : disks) {
        if (disk.throughAddDisk) {
            // The capacity is stored before AddDisk, because FillDisk looks it up by name when the
            // target asks for it.
            _pending.push_back(disk);
            _target->AddDisk(String(disk.name), String("/sys/block/" + disk.name + "/stat"));
            continue;
        }
        auto* added = new UnixDisk(NeverNull<UnixTarget>(_target), String(disk.name),
                                   String("/sys/block/" + disk.name + "/stat"));
        // This route does not rely on FillDisk, so the capacity is set here before the target
        // takes the disk over.
        added->device._blockSize = 512;
        added->device._blocks = disk.blocks;
        added->device._blocksFree = disk.blocksFree;
        added->device._blocksUsed = disk.blocksUsed;
        _target->RegisterDisk(NeverNullTransfer<UnixDisk>(added));
    }
}

int ScriptedUnixVariant::FindDevices()
{
    _script.Note("FindDevices");
    Register(_script.disks);
    // The hook runs after the disks are registered and before the result is read, so it can see
    // the disks and still change the answer.
    if (_script.onFindDevices)
        _script.onFindDevices(*_target);
    return _script.findResult;
}

int ScriptedUnixVariant::ContinueFindDevices()
{
    _script.Note("ContinueFindDevices");
    _script.skipSudoSeen = _target->_skipSudo;
    if (_continues == 0)
        Register(_script.disksOnContinue);
    // With two results, successive calls use indexes 0, 1, 1. The list must not be empty, or
    // size() - 1 would wrap around.
    size_t const index = std::min(_continues++, _script.continueResults.size() - 1);
    return _script.continueResults[index];
}

void ScriptedUnixVariant::Fetch(NeverNull<PollResults> const& results, int sequence, DateTime time)
{
    _script.Note("Fetch");
    ReadDisks(*results, sequence, time);
    if (_script.onFetch)
        _script.onFetch(*_target);
}

bool ScriptedUnixVariant::TakeBaselines(NeverNull<PollResults> const& dropped, DateTime time)
{
    // Declining leaves no note and does not advance the read count.
    if (!_script.takesBaselines)
        return false;
    _script.Note("TakeBaselines");
    ReadDisks(*dropped, 0, time);
    return true;
}

void ScriptedUnixVariant::ReadDisks(PollResults& results, int sequence, DateTime time)
{
    // Baselines and polls share this count: with baselines taken as read 0, the first Fetch asks
    // for counters at 1; without them, at 0.
    int const poll = _script.fetches++;
    for (int i = 0; i < _target->_disks.Count(); ++i) {
        UnixDisk& disk = *_target->_disks[i];
        // The last sample moves to previous before the new one replaces it, so the comparison has
        // both. Without a counters function, the current values stay as they are and only the time
        // changes.
        if (disk.hasPrevious)
            disk.previous = disk.current;
        if (_script.counters)
            disk.current = _script.counters(i, poll);
        // Read now, as a back-end stamps its reads.
        disk.current.time = _target->readClock();
        _target->ComparePollResults(NeverNull<UnixDisk>(&disk), NeverNull<PollResults>(&results), sequence, time);
    }
}

void ScriptedUnixVariant::FillDisk(NeverNull<UnixDisk> const& disk)
{
    _script.Note("FillDisk");
    // The loop doesn't stop at a match, so of several entries with one name the last sets the
    // capacity.
    for (UnixScript::Disk const& pending : _pending) {
        if (pending.name != Text(disk->name))
            continue;
        disk->device._blockSize = 512;
        disk->device._blocks = pending.blocks;
        disk->device._blocksFree = pending.blocksFree;
        disk->device._blocksUsed = pending.blocksUsed;
    }
}

void ScriptedUnixVariant::GetCpuInfo()
{
    _script.Note("GetCpuInfo");
}

void ScriptedUnixVariant::GetMemoryInfo()
{
    _script.Note("GetMemoryInfo");
}

void ScriptedUnixVariant::FetchMachinePollInfo(NeverNull<PollResults> const& results, int, DateTime time)
{
    _script.Note("FetchMachinePollInfo");
    // The values go into the first machine entry; results without one are left alone, though the
    // call is still noted.
    if (results->_machineResults.Count() == 0)
        return;
    MachinePollResult& machine = *results->_machineResults[0];
    machine._time = time;
    machine._freeMemoryKB = _script.freeMemoryKB;
    machine._cpu = _script.cpu;
    machine._maxCpu = 100.0;
}

void ScriptedUnixVariant::Cleanup()
{
    _script.Note("Cleanup");
    if (_script.onCleanup)
        _script.onCleanup(*_target);
}

void ScriptedUnixVariant::GetDomain()
{
    _script.Note("GetDomain");
}

bool ScriptedUnixVariant::GetInstalledApps()
{
    _script.Note("GetInstalledApps");
    return true;
}

} // namespace Qorva::Test
