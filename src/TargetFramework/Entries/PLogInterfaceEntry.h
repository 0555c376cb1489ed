// PLogInterfaceEntry: one network-interface sample.
#pragma once

#include <cstdint>

#include "TargetFramework/Entries/PLogEntryBase.h"

namespace Qorva {

class NetworkInterface;
class Ostiv_ServerPerformanceRecordType_ostivdata;

class PLogInterfaceEntry : public PLogEntryBase
{
public:
    // Id 0, values 0.0 until SetNet.
    explicit PLogInterfaceEntry(NeverNull<NetworkInterface> const& networkInterface);

    // Takes the rates and the interface's id; a rate below 0 or above the interface's limit
    // (its speed / 7168.0 KB/s, or 13,107,200.0 for an unknown speed) becomes 0 on its own.
    void SetNet(NeverNull<NetworkInterface> const& networkInterface, double sent, double received);

    void WriteXmlTag(StringCat& out) override;
    NeverNullTransfer<Json> GetJson() const override;
    // Nothing: the connection reads the id, rates and time itself.
    void FillRecord(NeverNull<Ostiv_ServerPerformanceRecordType_ostivdata> const& record) const;

    NetworkInterface* _interface;
    uint32_t _interfaceId = 0;
    double _receivedKBsec = 0.0;
    double _sentKBsec = 0.0;
};

} // namespace Qorva
