/*
 * Writes a built inventory as performance-log XML, as SOAP server records and as JSON. Each
 * function walks the machines and disks in their stored order, lets every object produce its own
 * part and adds only the document around them.
 */
#include "Support/InventoryDocuments.h"

#include <memory>

#include "Core/Json/Json.h"
#include "Core/Net/Soap/SoapXmlOutDocument.h"
#include "Core/Strings/StringCat.h"
#include "Core/Time/DateTime.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/SharedStateAccess.h"
#include "VmSoap/Ostiv_DiscoveryCompleteType_ostivdata.h"
#include "VmSoap/Ostiv_DiskType_ostivdata.h"

namespace Qorva::Test {

std::string WriteInventoryXml(Inventory const& inventory)
{
    StringCat text(65536);
    text.Append("<inventory>\n<machines>\n");
    for (Machine const* machine : inventory.machines)
        machine->WriteXmlTag(text, true);
    text.Append("</machines>\n<devices>\n");
    for (Device* disk : inventory.disks)
        disk->WriteXmlTag(text);
    text.Append("</devices>\n<networkInterfaces>\n");
    // A second walk over the machines, because the interfaces have a block of their own after the
    // devices.
    for (Machine const* machine : inventory.machines)
    {
        for (NetworkInterface const* nic : machine->_NetworkInterfaces)
            nic->WriteXmlTag(text);
    }
    text.Append("</networkInterfaces>\n</inventory>\n");
    return Text(text);
}

std::string WriteServerRecords(Inventory const& inventory)
{
    Ostiv_DiscoveryCompleteType_ostivdata discovery;
    // A fixed time keeps the document the same in every run and time zone.
    discovery.timestamp.Set(DateTime::UnixEpochTicks, false);
    for (Machine const* machine : inventory.machines)
    {
        // One record per machine, made before any disk is filed, so the search below can find the
        // machine of every disk.
        auto* server = new Ostiv_ServerType_ostivdata();
        discovery.Server.Add(server);
        machine->FillServer(NeverNull<Ostiv_ServerType_ostivdata>(server), true);
    }
    // As the connection files them: under the server record of the disk's machine.
    for (Device* disk : inventory.disks)
    {
        for (Ostiv_ServerType_ostivdata* server : discovery.Server)
        {
            // Records and machines are matched by id, cast to the record's int type. The first
            // match takes the disk and ends the search; a disk without a matching record would be
            // left out.
            if (server->id != static_cast<int>(disk->GetMachine().GetId()))
                continue;
            auto* record = new Ostiv_DiskType_ostivdata();
            server->Disk.Add(record);
            disk->FillDisk(NeverNull<Ostiv_DiskType_ostivdata>(record));
            break;
        }
    }
    soapXmlOutDocument document;
    discovery.ToXml(NeverNull<soapXmlOutDocument>(&document), CanBeNull<IString>(), discovery.GetTagName(), false);
    return Text(document.GetText());
}

std::string WriteInventoryJson(Inventory const& inventory)
{
    // Read once, so all machines and disks in the document are written in the same mode.
    bool const anonymous = IsAnonymousMode();
    std::unique_ptr<Json> root(Json::GetRootNode().Release());
    NeverNull<Json> servers = root->AddChildPropertyArray("servers");
    for (Machine const* machine : inventory.machines)
        servers->AddArrayItemObject(machine->GetJson(anonymous));
    NeverNull<Json> disks = root->AddChildPropertyArray("disks");
    for (Device* disk : inventory.disks)
        disks->AddArrayItemObject(disk->GetJson(anonymous));
    return Text(root->ToString());
}

} // namespace Qorva::Test
