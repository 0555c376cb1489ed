// WebServiceSessionAuth: the proof, sent when a web-service session opens, that the collector
// holds the private key of its meta tag's client certificate.
#pragma once

#include "Core/Strings/FixedString.h"
#include "Core/Strings/String.h"

namespace Qorva {

class DateTime;
class SslCertificate;

// Lives on the stack of the request that sends it. The caller copies Protocol and CollectorId
// in, calls SetTimestamp and GenerateSignature, then reads the four texts.
class WebServiceSessionAuth
{
public:
    WebServiceSessionAuth();
    virtual ~WebServiceSessionAuth();

    WebServiceSessionAuth(WebServiceSessionAuth const&) = delete;
    WebServiceSessionAuth& operator=(WebServiceSessionAuth const&) = delete;

    // xsd:dateTime of the time; a UTC time gives "%Y-%m-%dT%H:%M:%SZ".
    void SetTimestamp(DateTime& time);
    // SHA-256 signature with the certificate's key over Protocol, Timestamp and CollectorId
    // joined without separators, as Base64. False (an Error line, Signature left empty) when
    // the key cannot sign. The signature itself is never logged, only its length: traces are
    // handed out, and the signature opens a run session while the service accepts its time.
    bool GenerateSignature(SslCertificate& certificate);

    String Protocol;
    FixedString Timestamp;
    String CollectorId;
    String Signature;
};

} // namespace Qorva
