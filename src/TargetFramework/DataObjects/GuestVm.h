// GuestVm: one guest VM hosted by a machine.
#pragma once

#include <cstdint>

#include "Core/Containers/List.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/String.h"
#include "Core/Strings/StringCat.h"
#include "Core/Xml/XmlAttributeValueString.h"
#include "TargetFramework/DataObjects/CustomKeyValue.h"

namespace Qorva {

class Json;
class Ostiv_GuestVmType_ostivdata;

class GuestVm
{
public:
    // The numbers the XML element and the service record carry, held to their ranges.
    struct Checked
    {
        int32_t vCpus;
        uint64_t memory;
        uint64_t diskSizeMB;
        uint64_t diskUsedMB;
        uint64_t guestDiskSizeMB;
        uint64_t guestDiskUsedMB;
        uint64_t consumedMemory;
    };

    GuestVm() = default;
    GuestVm(GuestVm const&) = delete;
    GuestVm& operator=(GuestVm const&) = delete;

    // vCPUs below 0 and sizes negative when read as signed become 0; memory used is left alone.
    void SanityCheck();
    // The same clamps without touching the guest, for forms written on several threads at once.
    Checked GetCheckedNumbers() const;

    // The "guest" element; the anonymous flag is the one the machine's form read.
    void WriteToXml(StringCat& text, bool anonymous) const;
    NeverNullTransfer<Json> GetJson(bool anonymous) const;
    void FillRecord(NeverNull<Ostiv_GuestVmType_ostivdata> const& record, bool anonymous) const;

    XmlAttributeValueString _Name;
    XmlAttributeValueString _OperatingSystem;
    // The hypervisor's identifier of the VM, as it gave it (unfiltered).
    String _Uid;
    int32_t _VCpus = 0;
    uint64_t _Memory = 0;
    uint64_t _MemoryUsed = 0;
    uint64_t _DiskSizeMB = 0;
    uint64_t _DiskUsedMB = 0;
    bool _Running = false;
    uint64_t _ConsumedMemory = 0;
    uint64_t _GuestDiskSizeMB = 0;
    uint64_t _GuestDiskUsedMB = 0;
    // State of the guest's management tools.
    XmlAttributeValueString _Tools;
    XmlAttributeValueString _HostName;
    List<CustomKeyValue> _CustomValues;
    // Written only by the JSON form.
    List<CustomKeyValue> _OfflineCustomValues;
};

} // namespace Qorva
