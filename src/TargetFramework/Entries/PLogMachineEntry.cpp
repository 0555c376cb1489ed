/*
 * Writes one machine sample as a log line, a JSON object or a service record. The log line and the
 * record first run Clamp, which corrects the entry's own fields, whereas GetJson is const and
 * writes them as they stand. JSON taken before either of the others can therefore show numbers
 * that they replace.
 */
#include "TargetFramework/Entries/PLogMachineEntry.h"

#include "Core/Json/Json.h"
#include "TargetFramework/Entries/EntryLine.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "VmSoap/Ostiv_ServerPerformanceRecordType_ostivdata.h"

namespace Qorva {

namespace {

[[maybe_unused]] char const* const _moduleName = "PLogMachineEntry";

// More page faults a second than this are a counter glitch, not a sample.
constexpr uint32_t MaxPageFaults = 1000000;

} // namespace

PLogMachineEntry::PLogMachineEntry(NeverNull<Machine> const& machine)
    : PLogEntryBase(KindMachine), _machine(machine.ptr())
{
}

// Replaces values in place and may run repeatedly with the same result. Page faults over the limit
// become 0, not the limit: 1,000,000 stays, 1,000,001 turns into 0. CPU has no upper bound here,
// and _maxCpu is left alone.
void PLogMachineEntry::Clamp()
{
    if (_cpu < 0.0)
        _cpu = 0.0;
    if (_freeMemoryKB < 0.0)
        _freeMemoryKB = 0.0;
    if (_pageFaults > MaxPageFaults)
        _pageFaults = 0;
}

void PLogMachineEntry::WriteXmlTag(StringCat& out)
{
    Clamp();
    EntryLine(out)
        .Text("<macentry machine=\"").Unsigned(_machineId)
        .Text("\" freeMem=\"").OneDecimal(_freeMemoryKB)
        .Text("\" cpu=\"").OneDecimal(_cpu)
        .Text("\" max=\"").OneDecimal(_maxCpu)
        .Text("\" ts=\"").Unsigned(_time.GetLocalTicks())
        .Text("\" pfs=\"").Unsigned(_pageFaults)
        .Text("\" sc=\"").Unsigned(_saturatedCores)
        .Text("\"/>\n");
}

NeverNullTransfer<Json> PLogMachineEntry::GetJson() const
{
    NeverNullTransfer<Json> object = Json::GetRootNode();
    object->AddChildPropertyInt("machineIndex", _machineId);
    object->AddChildPropertyString("timestamp", _time.ToString());
    object->AddChildPropertyDouble("freePhysicalMemoryKB", _freeMemoryKB);
    object->AddChildPropertyDouble("cpu", _cpu);
    object->AddChildPropertyDouble("maxCpu", _maxCpu);
    object->AddChildPropertyInt("pageFaultsPerSec", _pageFaults);
    object->AddChildPropertyInt("saturatedCores", _saturatedCores);
    return object;
}

// Not const, because Clamp changes the entry. The record is not given _maxCpu, which the log line
// and JSON do carry.
void PLogMachineEntry::FillRecord(NeverNull<Ostiv_ServerPerformanceRecordType_ostivdata> const& record)
{
    Clamp();
    record->mac = static_cast<int>(_machineId);
    record->fm = _freeMemoryKB;
    record->cpu = _cpu;
    record->pfs = _pageFaults;
    record->sc = _saturatedCores;
    record->ts = _time;
    // Only the record's copy moves to UTC; the log line still needs _time in local ticks.
    record->ts.ToUtc();
}

} // namespace Qorva
