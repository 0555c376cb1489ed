// PollResults: the samples of one poll of one target, posted to the main thread, and the result
// kinds it holds.
#pragma once

#include <cstdint>

#include "Core/Containers/List.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Time/DateTime.h"
#include "TargetFramework/Messaging/PollResultSinks.h"
#include "TargetFramework/Messaging/TargetCallback.h"

namespace Qorva {

class Device;
class Machine;
class NetworkInterface;
class PLogEntry;
class PLogMachineEntry;

// The sample of one disk; it fills the disk's performance-log entry.
class DevicePollResult
{
public:
    explicit DevicePollResult(NeverNull<Device> const& device);
    virtual ~DevicePollResult();
    DevicePollResult(DevicePollResult const&) = delete;
    DevicePollResult& operator=(DevicePollResult const&) = delete;

    virtual void PopulatePLogEntry(NeverNull<PLogEntry> const& entry) = 0;

    Device& GetDevice() const { return *_device; }
    // The disk's id when the result was made: with the pointer it names the disk even after the
    // disk is gone (see PollResults::DropRemovedDevices).
    uint32_t GetDeviceId() const { return _deviceId; }
    Device const* GetDevicePointer() const { return _device; }

protected:
    // Borrowed: the target owns its devices; one the user removes while the results wait in the
    // queue is dropped from them before anybody reads them.
    Device* _device;
    uint32_t _deviceId;
};

// The disk sample of every Unix host.
class LinuxDevicePollResult : public DevicePollResult
{
public:
    // Every value 0; the poll number is not kept.
    LinuxDevicePollResult(NeverNull<Device> const& device, int poll, DateTime time);

    // The id, the nine values member for member and the time.
    void PopulatePLogEntry(NeverNull<PLogEntry> const& entry) override;

    double _readIOPS = 0.0;
    double _writeIOPS = 0.0;
    // 512-byte blocks per second.
    double _readBlocksPS = 0.0;
    double _writeBlocksPS = 0.0;
    // Milliseconds per request.
    double _readLatency = 0.0;
    double _writeLatency = 0.0;
    // Blocks per request.
    double _avgReadSizeBlocks = 0.0;
    double _avgWriteSizeBlocks = 0.0;
    double _avgQueueDepth = 0.0;
    DateTime _time;
};

// A synthetic load of fixed shape.
class StressDevicePollResult : public DevicePollResult
{
public:
    StressDevicePollResult(NeverNull<Device> const& device, DateTime time);

    void PopulatePLogEntry(NeverNull<PLogEntry> const& entry) override;

    double _offset = 0.0;
    DateTime _time;
};

// The figures of a machine sample that a poll reads from the host, each of which may fail.
enum class MachineFigure : uint32_t
{
    // The CPU busy share with the saturated cores (one reading gives both).
    Cpu = 1,
    FreeMemory = 2,
    PageFaults = 4,
};

// The sample of one machine.
class MachinePollResult
{
public:
    explicit MachinePollResult(NeverNull<Machine> const& machine);

    void PopulatePLogMachineEntry(NeverNull<PLogMachineEntry> const& entry) const;

    // A read that failed (time-out, unreadable file, malformed reply) leaves its figure without a
    // value: the number kept for it is no measurement, and the sample has no place in the log,
    // whose machine entry has no way to say "not measured".
    void MarkNotRead(MachineFigure figure) { _notRead |= static_cast<uint32_t>(figure); }
    bool WasRead(MachineFigure figure) const { return (_notRead & static_cast<uint32_t>(figure)) == 0; }
    bool AllRead() const { return _notRead == 0; }

    Machine* _machine;
    DateTime _time;
    uint64_t _freeMemoryKB = 0;
    double _cpu = 0.0;
    double _maxCpu = 0.0;
    uint32_t _pageFaults = 0;
    uint32_t _saturatedCores = 0;

private:
    uint32_t _notRead = 0;
};

// The sample of one network interface; the application makes its entry with SetNet.
struct NetworkInterfaceResult
{
    NetworkInterface* _interface = nullptr;
    DateTime _time;
    double _sentKBsec = 0.0;
    double _receivedKBsec = 0.0;
};

// A result that writes itself: the application never looks inside, it only offers the writer
// and the connection.
class ExtensiblePollResult
{
public:
    ExtensiblePollResult() = default;
    virtual ~ExtensiblePollResult();
    ExtensiblePollResult(ExtensiblePollResult const&) = delete;
    ExtensiblePollResult& operator=(ExtensiblePollResult const&) = delete;

    virtual void UpdateZelvanFile(NeverNull<IPLogWriterInvalidation> const& writer);
    virtual void UpdateOstivWebService(NeverNull<IGuestVmPerformanceSink> const& connection);
};

// Built on the fetching pool thread and posted; read on the main thread during
// OnDevicePollResultReceived; deleting it deletes every result, never the objects they name.
// Machines and interfaces live as long as their target (the manager's); disks can be removed.
class PollResults : public TargetCallback
{
public:
    explicit PollResults(NeverNull<Target> const& target);
    ~PollResults() override;

    // Drops the results of removed disks, then hands the rest to the application.
    void OnPostMessage(NeverNull<TargetManager> const& manager) override;
    // Main thread: deletes every disk result whose disk its target no longer lists (same object
    // and same id), unread.
    void DropRemovedDevices();

    List<DevicePollResult> _deviceResults;
    List<MachinePollResult> _machineResults;
    List<NetworkInterfaceResult> _interfaceResults;
    List<ExtensiblePollResult> _extensibleResults;
    // When the host's tools give the first figures they still owe, as the poll left them (no
    // time, 0 ticks, when they owe none): a poll without a figure for that reason is no failure.
    DateTime _firstFiguresDue;
    // Which of the target's fetches brought them (its FetchesBegun as the fetch ran).
    int32_t _fetchNumber;
};

} // namespace Qorva
