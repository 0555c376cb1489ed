// PLogEntry: one disk sample.
#pragma once

#include <cstdint>

#include "TargetFramework/Entries/PLogEntryBase.h"

namespace Qorva {

class Device;
class Ostiv_DiskPerformanceRecordType_ostivdata;

// Disk values are written as sampled: the application zeroes implausible ones before.
class PLogEntry : public PLogEntryBase
{
public:
    // Time 0 ticks, id 0, every value 0.0: the device result fills it.
    explicit PLogEntry(NeverNull<Device> const& device);
    PLogEntry(PLogEntry const& other) = default;

    // "<entry dev=... ri wi rbps wbps rz wz rl wl qd ts/>".
    void WriteXmlTag(StringCat& out) override;
    NeverNullTransfer<Json> GetJson() const override;
    // The record's time is the sample time in UTC.
    void FillRecord(NeverNull<Ostiv_DiskPerformanceRecordType_ostivdata> const& record) const;

    Device* _device;
    uint32_t _deviceId = 0;
    double _readIOPS = 0.0;
    double _writeIOPS = 0.0;
    double _readBlocksPS = 0.0;
    double _writeBlocksPS = 0.0;
    double _readLatency = 0.0;
    double _writeLatency = 0.0;
    double _avgReadSizeBlocks = 0.0;
    double _avgWriteSizeBlocks = 0.0;
    double _avgQueueDepth = 0.0;
};

} // namespace Qorva
