/*
 * Holds the send and receive rates of one network interface and writes them as a log line or a
 * JSON object. SetNet filters implausible rates on the way in, and it must run before the writers,
 * which apply no check of their own.
 */
#include "TargetFramework/Entries/PLogInterfaceEntry.h"

#include "Core/Json/Json.h"
#include "TargetFramework/Entries/EntryLine.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"

namespace Qorva {

namespace {

// KB/s a second per bit/s of line speed (8 bits a byte, 1024 bytes a KB, a little headroom),
// and the limit of an interface whose speed is unknown (100 Gbit/s).
constexpr double BitsPerSecondPerKBsec = 7168.0;
constexpr double UnknownSpeedLimit = 13107200.0;

// An implausible rate becomes 0 and is not cut to the limit; a rate equal to the limit is kept.
double Checked(double value, double limit)
{
    return value < 0.0 || value > limit ? 0.0 : value;
}

} // namespace

PLogInterfaceEntry::PLogInterfaceEntry(NeverNull<NetworkInterface> const& networkInterface)
    : PLogEntryBase(KindInterface), _interface(networkInterface.ptr())
{
}

void PLogInterfaceEntry::SetNet(NeverNull<NetworkInterface> const& networkInterface, double sent, double received)
{
    _sentKBsec = sent;
    _receivedKBsec = received;
    _interfaceId = networkInterface->GetId();
    // For 1,000,000,000 bit/s the limit is about 139,508.9 KB/s, some 14 percent above the exact
    // 122,070.3, so a busy line's measuring jitter is not thrown away.
    double limit = static_cast<double>(networkInterface->_Speed) / BitsPerSecondPerKBsec;
    // A speed of 0 gives a limit of exactly 0.0, which would turn every positive rate into 0.
    if (limit == 0.0)
        limit = UnknownSpeedLimit;
    _sentKBsec = Checked(_sentKBsec, limit);
    _receivedKBsec = Checked(_receivedKBsec, limit);
}

void PLogInterfaceEntry::WriteXmlTag(StringCat& out)
{
    EntryLine(out)
        .Text("<netentry net=\"").Unsigned(_interfaceId)
        .Text("\" rx=\"").OneDecimal(_receivedKBsec)
        .Text("\" tx=\"").OneDecimal(_sentKBsec)
        .Text("\" ts=\"").Unsigned(_time.GetLocalTicks())
        .Text("\"/>\n");
}

NeverNullTransfer<Json> PLogInterfaceEntry::GetJson() const
{
    NeverNullTransfer<Json> object = Json::GetRootNode();
    object->AddChildPropertyInt("id", _interfaceId);
    object->AddChildPropertyString("timestamp", _time.ToString());
    object->AddChildPropertyDouble("receivedKBsec", _receivedKBsec);
    object->AddChildPropertyDouble("sentKBsec", _sentKBsec);
    return object;
}

void PLogInterfaceEntry::FillRecord(NeverNull<Ostiv_ServerPerformanceRecordType_ostivdata> const& record) const
{
    (void)record;
}

} // namespace Qorva
