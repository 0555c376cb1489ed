// GuestVmPerfPollResult: the performance values of one guest VM, a result that writes itself
// to the performance log (the lists are written again) and to the web service (an update record).
#pragma once

#include "Core/Containers/List.h"
#include "Core/Strings/String.h"
#include "TargetFramework/DataObjects/CustomKeyValue.h"
#include "TargetFramework/Messaging/PollResults.h"

namespace Qorva {

class GuestVmPerfPollResult : public ExtensiblePollResult
{
public:
    GuestVmPerfPollResult() = default;

    void UpdateZelvanFile(NeverNull<IPLogWriterInvalidation> const& writer) override;
    void UpdateOstivWebService(NeverNull<IGuestVmPerformanceSink> const& connection) override;

    String _instanceUuid;
    List<CustomKeyValue> _values;
};

} // namespace Qorva
