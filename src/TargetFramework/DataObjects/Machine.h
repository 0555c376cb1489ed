// Machine: the inventory data object of one monitored server, with its XML element, JSON
// object and service record.
#pragma once

#include <cstdint>

#include "Core/Containers/List.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Core/Strings/StringCat.h"
#include "Core/Xml/XmlAttributeValueString.h"
#include "TargetFramework/DataObjects/App.h"
#include "TargetFramework/DataObjects/Cpu.h"
#include "TargetFramework/DataObjects/CustomKeyValue.h"
#include "TargetFramework/DataObjects/GuestVm.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"
#include "TargetFramework/DataObjects/RunningProcess.h"

namespace Qorva {

class Json;
class Ostiv_ServerType_ostivdata;

// Filled on a pool thread during discovery and only read afterwards, by the log writer, the main
// thread and the web-service client at once (the two sample counters aside, which the main
// thread raises): the forms are const and change nothing.
class Machine
{
public:
    // Names of custom values (with the card number for the GPU ones).
    static StaticString const GPU_VENDOR_FORMAT;
    static StaticString const GPU_CARD_MODEL_FORMAT;
    static StaticString const GPU_CARD_MEMORY_MB_FORMAT;
    static StaticString const ORACLE_PROCESSES_COUNT;
    // The mapping file beside the log pairs the value of a custom value of this name too.
    static StaticString const HYPERVISOR_DATACENTER;

    // A new machine with the next id; NullPtrException "staticState" without a shared state.
    static NeverNullTransfer<Machine> Allocate(IString const& protocol, IString const& name);

    Machine(uint32_t id, IString const& protocol, IString const& name);
    Machine(uint32_t id, IString const& protocol, IString const& name, IString const& operatingSystem);
    Machine(Machine const&) = delete;
    Machine& operator=(Machine const&) = delete;

    // The initial name stays as it was.
    void ChangeMachineName(IString const& name);
    void SetOperatingSystem(IString const& operatingSystem);
    void SetProtocol(IString const& protocol);
    void SetDomain(IString const& domain);
    void SetGuestMemoryReservePool(uint64_t reservePool);
    void SetYesIsVirtual();
    // Marks the machine virtual when its model or manufacturer names a virtualisation product.
    void SetIsVirtualMachine();
    // A written entry names the machine: its own samples, its disks' or its interfaces'. One
    // without is left out of the log.
    bool HasRecords() const;

    // The "machine" element. NullPtrException naming the missing protocol, name or operating
    // system (in that order) before anything is appended.
    void WriteXmlTag(StringCat& text, bool includeInstalledApps) const;
    // The name is never anonymised here (the inventory export renames machines first).
    NeverNullTransfer<Json> GetJson(bool anonymous) const;
    void FillServer(NeverNull<Ostiv_ServerType_ostivdata> const& server, bool includeInstalledApps) const;

    uint32_t GetId() const { return _id; }
    XmlAttributeValueString const& GetDomain() const { return _domain; }
    String const& GetInitialName() const { return _initialName; }
    bool IsRelabelled() const { return _relabelled; }
    bool IsVirtual() const { return _virtual; }
    bool HasGuestMemoryReservePool() const { return _reservePoolPresent; }
    uint64_t GetGuestMemoryReservePool() const { return _guestMemoryReservePool; }

    XmlAttributeValueString _MachineName;
    XmlAttributeValueString _OperatingSystem;
    // How the host is reached and read.
    XmlAttributeValueString _Protocol;
    XmlAttributeValueString _Manufacturer;
    XmlAttributeValueString _Model;
    XmlAttributeValueString _ServiceTag;
    XmlAttributeValueString _ClusterName;
    uint32_t _ConnectionErrors = 0;
    double _PhysicalMemoryKB = 0.0;
    // One per CPU package.
    List<Cpu> _Cpus;
    List<App> _InstalledApps;
    List<GuestVm> _GuestVms;
    // Disk samples written for this machine's disks, and machine samples written.
    int32_t _Records = 0;
    int32_t _MachineRecords = 0;
    bool _NoSplitLatency = false;
    bool _NoQueueDepth = false;
    bool _NoSaturatedCores = false;
    int32_t _Net1Gb = 0;
    int32_t _Net10Gb = 0;
    int32_t _Net100Mb = 0;
    bool _HostsVMs = false;
    uint32_t _HostedBy = 0;
    uint32_t _PowerMilliwatts = 0;
    List<NetworkInterface> _NetworkInterfaces;
    // The top processes the ranking chose.
    List<RunningProcess> _RunningProcesses;
    List<CustomKeyValue> _CustomValues;

private:
    void AppendStartTag(StringCat& text, bool anonymous) const;

    uint32_t _id;
    XmlAttributeValueString _domain;
    uint64_t _guestMemoryReservePool = 0;
    bool _reservePoolPresent = false;
    bool _relabelled = false;
    // The name given at construction, unfiltered.
    String _initialName;
    bool _virtual = false;
};

} // namespace Qorva
