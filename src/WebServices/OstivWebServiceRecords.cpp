// The connection's records made from the data objects and entries: the discovery document's
// servers, disks and interfaces (before the connection begins), and each poll's samples.
#include <memory>

#include "Core/Framework/XTrace.h"
#include "TargetFramework/DataObjects/AnonName.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"
#include "TargetFramework/DataObjects/SharedStateAccess.h"
#include "TargetFramework/Entries/PLogEntry.h"
#include "TargetFramework/Entries/PLogInterfaceEntry.h"
#include "TargetFramework/Entries/PLogMachineEntry.h"
#include "VmSoap/Ostiv_DiskType_ostivdata.h"
#include "VmSoap/Ostiv_GuestVmUpdateType_ostivdata.h"
#include "VmSoap/Ostiv_KeyValueType_ostivdata.h"
#include "VmSoap/Ostiv_NetworkInterfaceType_ostivdata.h"
#include "VmSoap/Ostiv_ServerType_ostivdata.h"
#include "WebServices/OstivWebServiceConnection.h"

namespace Qorva {

namespace {

// Turns the collector's objects into the records the service is sent: machines, disks and
// interfaces go into the discovery document, and each poll's entries go into the pending lists.
// Disks and interfaces are stored under the server whose id equals that of their machine, so a
// machine has to be added before anything that belongs to it. The methods only gather; nothing
// here sends or empties the lists.
Ostiv_ServerType_ostivdata* FindServer(Ostiv_DiscoveryCompleteType_ostivdata& discovery, uint32_t machineId)
{
    for (Ostiv_ServerType_ostivdata* server : discovery.Server)
        if (server->id == static_cast<int>(machineId))
            return server;
    return nullptr;
}

} // namespace

void OstivWebServiceConnection::AddMachineToDiscoveryList(NeverNull<Machine> const& machine)
{
    auto* server = new Ostiv_ServerType_ostivdata();
    // The record joins the document before it is filled, so the document already holds it if
    // filling fails.
    GetDiscovery().Server.Add(server);
    machine->FillServer(NeverNull<Ostiv_ServerType_ostivdata>(server), _includeInstalledApps);
}

void OstivWebServiceConnection::AddDeviceToDiscoveryList(NeverNull<Device> const& device)
{
    Ostiv_ServerType_ostivdata* server = FindServer(GetDiscovery(), device->GetMachine().GetId());
    // The disk is dropped with a trace and the collection goes on. The check comes before the
    // allocation, so nothing is left to free.
    if (server == nullptr) {
        XTrace::Error("Disk was added to OstivWebServiceConnection with no matching server.");
        return;
    }
    auto* disk = new Ostiv_DiskType_ostivdata();
    server->Disk.Add(disk);
    device->FillDisk(NeverNull<Ostiv_DiskType_ostivdata>(disk));
}

void OstivWebServiceConnection::AddNetworkInterfaceToDiscoveryList(NeverNull<NetworkInterface> const& networkInterface)
{
    Ostiv_ServerType_ostivdata* server = FindServer(GetDiscovery(), networkInterface->GetMachine()->GetId());
    if (server == nullptr) {
        XTrace::Error("Network Interface was added to OstivWebServiceConnection with no matching server.");
        return;
    }
    // Held by a unique_ptr until it is complete, so a failure halfway frees it and no partly
    // filled interface enters the document.
    auto record = std::make_unique<Ostiv_NetworkInterfaceType_ostivdata>();
    AnonName pseudonym;
    // In anonymous mode the pseudonym takes the place of the real name, while the id below is the
    // same in both modes.
    record->name = IsAnonymousMode() ? String(pseudonym.Set(AnonName::NIC_FORMAT, networkInterface->_Name))
                                     : String(networkInterface->_Name);
    record->id = static_cast<int>(networkInterface->GetId());
    record->speed = static_cast<long long>(networkInterface->_Speed);
    for (CustomKeyValue* value : networkInterface->_CustomValues)
        record->Custom.Add(value->ToApi().Release());
    // Release hands the record over to the server's list, so it must not be used through this
    // pointer afterwards.
    server->Net.Add(record.release());
}

void OstivWebServiceConnection::AddDiskPerformanceEntry(NeverNull<PLogEntry> const& entry)
{
    // After the give-up new samples are refused, so the pending list stops growing for the rest of
    // the run.
    if (IsGivenUp())
        return;
    auto* record = new Ostiv_DiskPerformanceRecordType_ostivdata();
    _pendingDisks.Add(record);
    entry->FillRecord(NeverNull<Ostiv_DiskPerformanceRecordType_ostivdata>(record));
}

void OstivWebServiceConnection::AddServerPerformanceEntry(NeverNull<PLogMachineEntry> const& entry)
{
    if (IsGivenUp())
        return;
    auto* record = new Ostiv_ServerPerformanceRecordType_ostivdata();
    _pendingServers.Add(record);
    entry->FillRecord(NeverNull<Ostiv_ServerPerformanceRecordType_ostivdata>(record));
}

// Copies the two rates as they are, without scaling, and links the sample to its interface by id
// alone.
void OstivWebServiceConnection::AddNetworkInterfacePerformanceEntry(NeverNull<PLogInterfaceEntry> const& entry)
{
    auto* record = new Ostiv_NetworkInterfacePerformanceRecordType_ostivdata();
    _pendingInterfaces.Add(record);
    record->id = static_cast<int>(entry->_interfaceId);
    record->rx = entry->_receivedKBsec;
    record->tx = entry->_sentKBsec;
    record->ts = entry->_time;
    // Converts the record's own field in place, so it has to follow the assignment above.
    record->ts.ToUtc();
}

// Queues the record first and leaves the mapping of the poll result to FillGuestVmUpdate.
void OstivWebServiceConnection::AddGuestVmPerformance(NeverNull<GuestVmPerfPollResult> const& result)
{
    auto* record = new Ostiv_GuestVmUpdateType_ostivdata();
    _pendingGuests.Add(record);
    FillGuestVmUpdate(*result, *record);
}

} // namespace Qorva
