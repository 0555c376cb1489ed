// The anonymisation mapping beside the log ("{log}.anon.txt"): every plain name of the log's
// machines, their data centres and guests, disks and interfaces with the pseudonym the log
// carries, so that the collector's user can read the results back.
#include "Core/Framework/XTrace.h"
#include "Core/IO/StagedFile.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StringCat.h"
#include "FileFormats/Zelvan/PLogDocument.h"
#include "FileFormats/Zelvan/PLogWriter.h"
#include "TargetFramework/DataObjects/AnonName.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"

namespace Qorva {

namespace {

int const MappingCapacity = 1024;

void AppendPair(StringCat& text, char const* format, IString const& name)
{
    AnonName pair;
    pair.Set(format, name);
    text.Append("{0,s} = {1,s}\r\n", FormatArgs(name, pair.GetAnonymized()));
}

void AppendMachine(StringCat& text, Machine const& machine)
{
    AppendPair(text, AnonName::SERVER_FORMAT, machine._MachineName);
    for (CustomKeyValue const* value : machine._CustomValues)
        if (value->GetName().Compare(Machine::HYPERVISOR_DATACENTER) == 0)
            AppendPair(text, AnonName::DATACENTER_FORMAT, StaticString(value->GetValue().GetRawString()));
    for (GuestVm const* guest : machine._GuestVms)
    {
        AppendPair(text, AnonName::GUEST_FORMAT, guest->_Name);
        AppendPair(text, AnonName::GUEST_ID_FORMAT, guest->_Uid);
        if (!guest->_HostName.empty())
            AppendPair(text, AnonName::GUEST_HOSTNAME_FORMAT, guest->_HostName);
    }
}

} // namespace

void PLogWriter::WriteAnonymisationMapping(IString const& fileName)
{
    StringCat text(MappingCapacity);
    for (int i = 0; i < _machines.Count(); ++i)
        AppendMachine(text, *_machines[i]);
    for (int i = 0; i < _disks.Count(); ++i)
    {
        // The name the device element carries: a shared disk's unified name.
        String name;
        _disks[i]->CopyDisplayName(name);
        AppendPair(text, AnonName::DISK_FORMAT, name);
    }
    for (int i = 0; i < _interfaces.Count(); ++i)
        AppendPair(text, AnonName::NIC_FORMAT, _interfaces[i]->_Name);

    StagedFile mapping(String(FixedString("{0,s}.anon.txt", FormatArgs(fileName))));
    // A mapping that cannot be created is skipped without a word, as the log itself does not
    // depend on it; one that fails half-way is never left behind.
    if (mapping.Create(0664) != 0)
        return;
    int error = mapping.Write(text);
    if (error == 0)
        error = mapping.Finish();
    if (error == 0)
        error = mapping.Publish(false);
    if (error != 0)
        PLogDocument::LogSystemError("Writing the anonymisation mapping", mapping.FinalName(), error);
}

} // namespace Qorva
