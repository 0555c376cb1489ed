// The protocol versions of the collection web service: 1.0 sends plain bodies, 1.1 the same
// requests with gzip-compressed data bodies.
#pragma once

#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "WebServices/OstivWebServiceConnection.h"

namespace Qorva {

class soapXmlBaseOperation;

// The trace's lines of an operation (named) that came back with a SOAP Fault: its element and
// its text.
void TraceFault(soapXmlBaseOperation const& operation, char const* name);
// The cause of an operation that came back with a SOAP Fault, in the console's words.
String FaultCause(soapXmlBaseOperation const& operation);

class OstivWebServiceConnection::OstivProtocol
{
public:
    OstivProtocol(OstivWebServiceConnection& connection, bool gzip) : _gzip(gzip), _connection(&connection) {}
    virtual ~OstivProtocol() = default;

    OstivProtocol(OstivProtocol const&) = delete;
    OstivProtocol& operator=(OstivProtocol const&) = delete;

    virtual IString const& GetProtocolVersion() const = 0;
    virtual void SendStartCollectorRunSession() = 0;
    virtual void SendCollectorRunData() = 0;
    virtual void SendEndCollectorRunSession(bool userClosed) = 0;

    bool _gzip;

protected:
    OstivWebServiceConnection* _connection;
};

class OstivWebServiceConnection::OstivProtocol_1_0 : public OstivWebServiceConnection::OstivProtocol
{
public:
    explicit OstivProtocol_1_0(OstivWebServiceConnection& connection, bool gzip = false)
        : OstivProtocol(connection, gzip)
    {
    }

    IString const& GetProtocolVersion() const override;
    void SendStartCollectorRunSession() override;
    void SendCollectorRunData() override;
    void SendEndCollectorRunSession(bool userClosed) override;
    // One CollectorRunSessionData; true when the service accepted it.
    bool SendCollectorRunDataInternal(NeverNull<Ostiv_OstivDataType_ostivdata> const& data);
};

class OstivWebServiceConnection::OstivProtocol_1_1 : public OstivWebServiceConnection::OstivProtocol_1_0
{
public:
    explicit OstivProtocol_1_1(OstivWebServiceConnection& connection) : OstivProtocol_1_0(connection, true) {}

    IString const& GetProtocolVersion() const override;
};

} // namespace Qorva
