/*
 * Carries the samples of one poll to the main thread and copies them into performance-log entries.
 * When the pump runs a PollResults, it first discards the samples of disks that are gone and then
 * passes itself to the manager. The Populate methods follow the borrowed disk and machine
 * pointers, so disk samples may be read only after that step.
 */
#include "TargetFramework/Messaging/PollResults.h"

#include <unordered_map>

#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Entries/PLogEntry.h"
#include "TargetFramework/Entries/PLogMachineEntry.h"
#include "TargetFramework/Framework/Target.h"
#include "TargetFramework/Framework/TargetManager.h"

namespace Qorva {

DevicePollResult::DevicePollResult(NeverNull<Device> const& device) : _device(device.ptr()), _deviceId(device->GetId())
{
}

DevicePollResult::~DevicePollResult() = default;

LinuxDevicePollResult::LinuxDevicePollResult(NeverNull<Device> const& device, int poll, DateTime time)
    : DevicePollResult(device), _time(time)
{
    (void)poll;
}

// Asks the disk itself for its id instead of using _deviceId, so the disk must still exist.
void LinuxDevicePollResult::PopulatePLogEntry(NeverNull<PLogEntry> const& entry)
{
    entry->_deviceId = _device->GetId();
    entry->_readIOPS = _readIOPS;
    entry->_writeIOPS = _writeIOPS;
    entry->_readBlocksPS = _readBlocksPS;
    entry->_writeBlocksPS = _writeBlocksPS;
    entry->_readLatency = _readLatency;
    entry->_writeLatency = _writeLatency;
    entry->_avgReadSizeBlocks = _avgReadSizeBlocks;
    entry->_avgWriteSizeBlocks = _avgWriteSizeBlocks;
    entry->_avgQueueDepth = _avgQueueDepth;
    entry->_time = _time;
}

StressDevicePollResult::StressDevicePollResult(NeverNull<Device> const& device, DateTime time)
    : DevicePollResult(device), _time(time)
{
}

// Only the two IOPS figures move with _offset: an offset of 2 gives 18 for each, while the rest
// stay fixed.
void StressDevicePollResult::PopulatePLogEntry(NeverNull<PLogEntry> const& entry)
{
    entry->_deviceId = _device->GetId();
    entry->_time = _time;
    entry->_readIOPS = 16.0 + _offset;
    entry->_writeIOPS = 16.0 + _offset;
    entry->_readBlocksPS = 8.0;
    entry->_writeBlocksPS = 8.0;
    entry->_readLatency = 8.0;
    entry->_writeLatency = 8.0;
    entry->_avgReadSizeBlocks = 8.0;
    entry->_avgWriteSizeBlocks = 16.0;
    entry->_avgQueueDepth = 1.0;
}

MachinePollResult::MachinePollResult(NeverNull<Machine> const& machine) : _machine(machine.ptr()) {}

// Copies the figures without looking at _notRead, so a caller has to check AllRead first.
void MachinePollResult::PopulatePLogMachineEntry(NeverNull<PLogMachineEntry> const& entry) const
{
    entry->_machineId = _machine->GetId();
    entry->_cpu = _cpu;
    entry->_maxCpu = _maxCpu;
    entry->_freeMemoryKB = static_cast<double>(_freeMemoryKB);
    entry->_time = _time;
    entry->_pageFaults = _pageFaults;
    entry->_saturatedCores = _saturatedCores;
}

ExtensiblePollResult::~ExtensiblePollResult() = default;

// Does nothing by default, so a result kind overrides only the outlet it writes to.
void ExtensiblePollResult::UpdateZelvanFile(NeverNull<IPLogWriterInvalidation> const& writer)
{
    (void)writer;
}

void ExtensiblePollResult::UpdateOstivWebService(NeverNull<IGuestVmPerformanceSink> const& connection)
{
    (void)connection;
}

// The fetch number is copied here, so a fetch begun later does not change it.
PollResults::PollResults(NeverNull<Target> const& target)
    : TargetCallback(target), _deviceResults(16), _machineResults(16), _interfaceResults(16), _extensibleResults(16),
      _fetchNumber(target->FetchesBegun())
{
}

PollResults::~PollResults() = default;

void PollResults::OnPostMessage(NeverNull<TargetManager> const& manager)
{
    // Has to come first: the manager's handler may follow the device pointer of each result it is
    // given.
    DropRemovedDevices();
    manager->OnDevicePollResultReceived(NeverNull<PollResults>(this));
}

void PollResults::DropRemovedDevices()
{
    if (_deviceResults.Count() == 0)
        return;
    // Looked up by pointer and id without touching the result's disk: a removed one is freed.
    std::unordered_map<Device const*, uint32_t> listed;
    Target const& target = GetTarget();
    for (int i = 0, count = target.DeviceCount(); i < count; ++i) {
        CanBeNull<Device> device = target.GetDevice(i);
        if (!device.IsNull())
            listed.emplace(device.ptr(), device->GetId());
    }
    // Runs from the end so that a removal shifts only results already checked: removing index 2 of
    // 4 moves the last one to 2, and the loop goes on at 1.
    for (int i = _deviceResults.Count() - 1; i >= 0; --i) {
        DevicePollResult const& result = *_deviceResults[i];
        auto found = listed.find(result.GetDevicePointer());
        // The pointer alone is not enough, as a new disk can be allocated at a freed one's
        // address. If disk 7 is gone and disk 9 now has its address, the lookup succeeds but 9
        // differs from 7, and the result is dropped.
        if (found == listed.end() || found->second != result.GetDeviceId())
            _deviceResults.RemoveAt(i);
    }
}

} // namespace Qorva
