// soapXmlBaseOperation: one SOAP call. Wraps a request element in an Envelope and Body, posts it
// on an HTTP session, reads the reply and hands the reply's first Body element to the subclass.
#pragma once

#include <cstdint>

#include "Core/Buffers/SocketBufferChain.h"
#include "Core/Framework/ITrace.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Framework/Reference/Shared.h"
#include "Core/Net/Http/Http.h"
#include "Core/Net/Soap/SoapXmlElement.h"
#include "Core/Net/Soap/SoapXmlInDocument.h"
#include "Core/Strings/String.h"
#include "VmSoap/Ostiv_Fault_soap.h"

namespace Qorva {

class IString;

class soapXmlBaseOperation
{
public:
    // The outcomes left in _state by Invoke.
    static constexpr int32_t StateSuccess = 0;
    // The HTTP status was not 200, no response at all included.
    static constexpr int32_t StateHttpError = 1;
    // A 200 reply that is empty, not XML, not an Envelope with a Body, or not the response.
    static constexpr int32_t StateBadResponse = 2;
    // The Body held a SOAP Fault; _fault holds it.
    static constexpr int32_t StateFault = 3;

    // The request is borrowed from the subclass that embeds it.
    explicit soapXmlBaseOperation(NeverNull<soapXmlElement> const& request);
    virtual ~soapXmlBaseOperation();

    soapXmlBaseOperation(soapXmlBaseOperation const&) = delete;
    soapXmlBaseOperation& operator=(soapXmlBaseOperation const&) = delete;

    // The whole call; nothing is thrown, the outcome is in _state, _statusCode and
    // _socketErrorCode. The session's header text goes with the request unchanged.
    void Invoke(Shared<Http::Session> const& session);
    // The reply handling of Invoke, for a result that received its body as a chain.
    bool ParseResponse(Http::WebResult& result);
    // Takes the reply's first Body element over and decides about it: the expected response
    // or a Fault is kept (a Fault sets _state to 3), anything else is deleted and refused.
    virtual bool CheckResponse(NeverNullTransfer<soapXmlElement> const& element) = 0;

    // A copy of the text in which the content of every password element (any letter case, any
    // namespace prefix, in any order) reads "notshown". False when a password element is never
    // closed: then no part of the text may be shown.
    static bool MaskPasswords(IString const& text, String& masked);

    NeverNull<soapXmlElement> _request;
    // Null unless a SOAP Fault came back.
    CanBeNullOwner<Ostiv_Fault_soap> _fault;
    int32_t _state;
    // The HTTP status of the last post (0, 1, 3 and 5 are the HTTP layer's own failures).
    int32_t _statusCode;
    // 1000 when the server's certificate was refused.
    int32_t _socketErrorCode;
    // Why the last post made no connection (Http::WebResult::_connectFailure); empty when it
    // made or reused one.
    String _connectFailure;
    // Why the last post got no reply of status 200, in the console's words (HttpFailureCause);
    // empty after a 200.
    String _cause;
    // A refusal no retry mends: the server's certificate was refused, or it answered 401 or 403.
    bool _refused;
    // The bytes of the last reply, which the reply document reads.
    SocketBufferChain _responseChain;
    // The last reply; the elements read from it live as long as it does.
    CanBeNullOwner<soapXmlInDocument> _responseDocument;
    // When not empty, Invoke writes the request text to this file (readable by the owner only).
    String _dumpPath;
    // Set for calls whose responses carry nothing: any reply with a Body counts, but a Fault
    // is still a Fault.
    bool _skipResponseCheck;
    // The soaptrace switch, read once at construction: request and reply texts go to the log.
    bool _traceXml;

protected:
    // Whether the element is the SOAP Fault kept in _fault.
    static bool IsFault(soapXmlElement const& element);
    // Keeps a Fault element (one IsFault accepted), replacing a previous one; _state becomes 3.
    void KeepFault(soapXmlElement* element);

private:
    void DumpRequest(IString const& text);
    // Logs "format" with the reply text kept by the reader (passwords masked).
    void LogReply(LogLevel level, char const* format);
};

} // namespace Qorva
