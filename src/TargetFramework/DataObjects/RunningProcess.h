// RunningProcess: one of a machine's top processes, and the ranking that picks them.
#pragma once

#include <cstdint>

#include "Core/Containers/List.h"
#include "Core/Containers/SimpleList.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/StringCat.h"
#include "Core/Xml/XmlAttributeValueString.h"
#include "TargetFramework/DataObjects/CustomKeyValue.h"

namespace Qorva {

class Json;
class Ostiv_RunningProcessType_ostivdata;

class RunningProcess
{
public:
    // The numbers the XML element and the service record carry, held to their ranges.
    struct Checked
    {
        int32_t cpuPercentage;
        uint64_t readBytes;
        uint64_t writeBytes;
        uint64_t memory;
        uint32_t pageFaults;
    };

    RunningProcess() = default;
    RunningProcess(RunningProcess const&) = delete;
    RunningProcess& operator=(RunningProcess const&) = delete;

    // CPU share into 0..100; byte counts, memory and page faults that are negative when read as
    // signed become 0. CPU time is left alone.
    void SanityCheck();
    // The same clamps without touching the process: the forms of one machine may be written on
    // several threads at once, so they only read.
    Checked GetCheckedNumbers() const;

    // Picks up to five processes each by read bytes, write bytes, memory and CPU time ("System
    // Idle Process" never), appends each picked process once to `output` in that order, and
    // gives them their share of the total CPU time.
    static void CalculateAndSort(List<RunningProcess> const& processes, SimpleList<RunningProcess*>& output);

    // The "process" element, with every custom value (a "skip" value empty in anonymous mode).
    void WriteToXml(StringCat& text) const;
    // Numbers unchecked; one string member per custom value, named by it.
    NeverNullTransfer<Json> GetJson() const;
    void FillRecord(NeverNull<Ostiv_RunningProcessType_ostivdata> const& record) const;

    XmlAttributeValueString _Name;
    uint64_t _CpuTime = 0;
    uint64_t _Memory = 0;
    uint64_t _ReadBytes = 0;
    uint64_t _WriteBytes = 0;
    uint32_t _PageFaults = 0;
    // 0..100 once ranked.
    int32_t _CpuPercentage = 0;
    // The process id.
    uint32_t _Id = 0;
    List<CustomKeyValue> _CustomValues;
};

} // namespace Qorva
