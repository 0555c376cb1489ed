// OstivMetaTag as the TLS layer uses it: the trusted server certificates and the collector's
// client certificate. Loading a real meta tag (embedded block or meta-tag file) is not
// available yet, so both factories fail with their texts; tests fill a meta tag themselves
// and hand it to the shared state through StaticStateConfig.
// A placeholder: the configuration work replaces it with the generated meta-tag type of the
// SOAP binding (Ostiv_OstivMetaTag_ostivmeta), read from the meta-tag file or embedded block.
#pragma once

#include "Core/Framework/Reference/Shared.h"
#include "Core/Net/Ssl/SslCertificate.h"
#include "Core/Net/Ssl/SslCertificateChain.h"

namespace Qorva {

class IString;

class OstivMetaTag
{
public:
    OstivMetaTag() = default;
    virtual ~OstivMetaTag() = default;

    OstivMetaTag(OstivMetaTag const&) = delete;
    OstivMetaTag& operator=(OstivMetaTag const&) = delete;

    // Throws RuntimeException "No Config Found. Please specify config file in the arguments -
    // i.e. metafile=meta.xml".
    static Shared<OstivMetaTag> MakeFromEmbedded();
    // Throws RuntimeException "Config file {0,s} was not found or is invalid." with the path.
    static Shared<OstivMetaTag> MakeFromMetaFile(IString const& path);

    // Empty when the client certificate or key did not load; the only trusted certificates of
    // every TLS connection otherwise.
    Shared<SslCertificateChain> _serverCertificateChain;
    SslCertificate _clientCertificate;
};

} // namespace Qorva
