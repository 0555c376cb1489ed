// What a meta tag needs for loopback peers: the run's test client certificate and key, and the
// test CA as the one trusted server certificate, filled the way the meta tag loads itself.
#pragma once

#include <stdexcept>

#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Strings/String.h"
#include "Support/TestCertificates.h"

namespace Qorva::Test {

// Loads them into `metaTag` (once the shared state that logs the loading exists).
inline void LoadLoopbackCertificates(OstivMetaTag& metaTag)
{
    TestCertificates const& certificates = TestCertificates::Shared();
    // The client certificate first, then the chain.
    if (!metaTag._clientCertificate.LoadClientX509FromMetaTag(String(certificates.Client().CertificateBase64()),
                                                              String(certificates.Client().KeyBase64())))
        throw std::runtime_error("the test client certificate did not load");
    SslCertificateChain* chain = new SslCertificateChain();
    metaTag._serverCertificateChain = Shared<SslCertificateChain>(chain);
    chain->LoadFromMetaTag(String(certificates.Ca().CertificateBase64()));
    if (chain->GetCertificateCount() != 1)
        throw std::runtime_error("the test CA did not load");
}

} // namespace Qorva::Test
