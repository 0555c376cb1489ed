#include "Collecting/Vmware/GuestVmPerfPollResult.h"

namespace Qorva {

void GuestVmPerfPollResult::UpdateZelvanFile(NeverNull<IPLogWriterInvalidation> const& writer)
{
    writer->InvalidateMachinesAndDevices();
}

void GuestVmPerfPollResult::UpdateOstivWebService(NeverNull<IGuestVmPerformanceSink> const& connection)
{
    connection->AddGuestVmPerformance(NeverNull<GuestVmPerfPollResult>(this));
}

} // namespace Qorva
