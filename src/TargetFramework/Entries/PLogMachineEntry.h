// PLogMachineEntry: one machine sample.
#pragma once

#include <cstdint>

#include "TargetFramework/Entries/PLogEntryBase.h"

namespace Qorva {

class Machine;
class Ostiv_ServerPerformanceRecordType_ostivdata;

class PLogMachineEntry : public PLogEntryBase
{
public:
    // Every value 0.
    explicit PLogMachineEntry(NeverNull<Machine> const& machine);

    // Clamps the entry itself first, so its line and its record agree in either order.
    void WriteXmlTag(StringCat& out) override;
    NeverNullTransfer<Json> GetJson() const override;
    // Clamps as WriteXmlTag; the record's time is in UTC and it carries no maximum.
    void FillRecord(NeverNull<Ostiv_ServerPerformanceRecordType_ostivdata> const& record);
    // A negative CPU share or free memory becomes 0, more than a million page faults 0.
    void Clamp();

    uint32_t _machineId = 0;
    Machine* _machine;
    double _cpu = 0.0;
    double _maxCpu = 0.0;
    double _freeMemoryKB = 0.0;
    uint32_t _pageFaults = 0;
    uint32_t _saturatedCores = 0;
};

} // namespace Qorva
