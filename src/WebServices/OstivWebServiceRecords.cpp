// The connection's records made from the data objects: the discovery document's servers, disks
// and interfaces (on the owner's thread, before the connection begins).
#include <memory>

#include "Core/Framework/XTrace.h"
#include "TargetFramework/DataObjects/AnonName.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"
#include "TargetFramework/DataObjects/SharedStateAccess.h"
#include "VmSoap/Ostiv_DiskType_ostivdata.h"
#include "VmSoap/Ostiv_KeyValueType_ostivdata.h"
#include "VmSoap/Ostiv_NetworkInterfaceType_ostivdata.h"
#include "VmSoap/Ostiv_ServerType_ostivdata.h"
#include "WebServices/OstivWebServiceConnection.h"

namespace Qorva {

namespace {

Ostiv_ServerType_ostivdata* FindServer(Ostiv_DiscoveryCompleteType_ostivdata& discovery, uint32_t machineId)
{
    for (Ostiv_ServerType_ostivdata* server : discovery.Server)
        if (server->id == static_cast<int>(machineId))
            return server;
    return nullptr;
}

// Until the device's own record form is in the tree: its identity and capacity.
void FillDiskRecord(Device const& device, Ostiv_DiskType_ostivdata& disk)
{
    disk.id = static_cast<int>(device.GetId());
    disk.clusterId = static_cast<int>(device.GetClusterId());
    disk.name = device._Name;
    disk.blockSize = device._blockSize;
    disk.blocks = device._blocks;
    disk.blocksUsed = device._blocksUsed;
}

} // namespace

void OstivWebServiceConnection::AddMachineToDiscoveryList(NeverNull<Machine> const& machine)
{
    auto* server = new Ostiv_ServerType_ostivdata();
    GetDiscovery().Server.Add(server);
    machine->FillServer(NeverNull<Ostiv_ServerType_ostivdata>(server), _includeInstalledApps);
}

void OstivWebServiceConnection::AddDeviceToDiscoveryList(NeverNull<Device> const& device)
{
    Ostiv_ServerType_ostivdata* server = FindServer(GetDiscovery(), device->GetMachine().GetId());
    if (server == nullptr) {
        XTrace::Error("Disk was added to OstivWebServiceConnection with no matching server.");
        return;
    }
    auto* disk = new Ostiv_DiskType_ostivdata();
    server->Disk.Add(disk);
    FillDiskRecord(*device, *disk);
}

void OstivWebServiceConnection::AddNetworkInterfaceToDiscoveryList(NeverNull<NetworkInterface> const& networkInterface)
{
    Ostiv_ServerType_ostivdata* server = FindServer(GetDiscovery(), networkInterface->GetMachine()->GetId());
    if (server == nullptr) {
        XTrace::Error("Network Interface was added to OstivWebServiceConnection with no matching server.");
        return;
    }
    auto record = std::make_unique<Ostiv_NetworkInterfaceType_ostivdata>();
    AnonName pseudonym;
    record->name = IsAnonymousMode() ? String(pseudonym.Set(AnonName::NIC_FORMAT, networkInterface->_Name))
                                     : String(networkInterface->_Name);
    record->id = static_cast<int>(networkInterface->GetId());
    record->speed = static_cast<long long>(networkInterface->_Speed);
    for (CustomKeyValue* value : networkInterface->_CustomValues)
        record->Custom.Add(value->ToApi().Release());
    server->Net.Add(record.release());
}

} // namespace Qorva
