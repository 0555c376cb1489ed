/*
 * One guest's values leave by two routes. The log writer is only told that its machines and
 * devices are no longer valid, while the web-service sink receives this object, whose values
 * FillGuestVmUpdate converts into API records.
 */
#include "Collecting/Vmware/GuestVmPerfPollResult.h"

#include "VmSoap/Ostiv_GuestVmUpdateType_ostivdata.h"
#include "VmSoap/Ostiv_KeyValueType_ostivdata.h"

namespace Qorva {

void GuestVmPerfPollResult::UpdateZelvanFile(NeverNull<IPLogWriterInvalidation> const& writer)
{
    writer->InvalidateMachinesAndDevices();
}

void GuestVmPerfPollResult::UpdateOstivWebService(NeverNull<IGuestVmPerformanceSink> const& connection)
{
    connection->AddGuestVmPerformance(NeverNull<GuestVmPerfPollResult>(this));
}

void FillGuestVmUpdate(GuestVmPerfPollResult const& result, Ostiv_GuestVmUpdateType_ostivdata& update)
{
    update.instanceUuid = result._instanceUuid;
    // Adds to whatever update.Custom already holds.
    for (CustomKeyValue* value : result._values)
        update.Custom.Add(value->ToApi().Release());
}

} // namespace Qorva
