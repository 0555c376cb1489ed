#include "TargetFramework/Messaging/PollResults.h"

#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Entries/PLogEntry.h"
#include "TargetFramework/Entries/PLogMachineEntry.h"
#include "TargetFramework/Framework/TargetManager.h"

namespace Qorva {

DevicePollResult::DevicePollResult(NeverNull<Device> const& device) : _device(device.ptr()) {}

DevicePollResult::~DevicePollResult() = default;

LinuxDevicePollResult::LinuxDevicePollResult(NeverNull<Device> const& device, int poll, DateTime time)
    : DevicePollResult(device), _time(time)
{
    (void)poll;
}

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

void ExtensiblePollResult::UpdateZelvanFile(NeverNull<IPLogWriterInvalidation> const& writer)
{
    (void)writer;
}

void ExtensiblePollResult::UpdateOstivWebService(NeverNull<IGuestVmPerformanceSink> const& connection)
{
    (void)connection;
}

PollResults::PollResults(NeverNull<Target> const& target)
    : TargetCallback(target), _deviceResults(16), _machineResults(16), _interfaceResults(16), _extensibleResults(16)
{
}

PollResults::~PollResults() = default;

void PollResults::OnPostMessage(NeverNull<TargetManager> const& manager)
{
    manager->OnDevicePollResultReceived(NeverNull<PollResults>(this));
}

} // namespace Qorva
