// DatedCertificates: certificates made at test time for what the shared set cannot show: validity
// dates in the past or the future, names of one's choice, and a chain through an intermediate CA.
// P-256 keys (quick to make); PEM files in a temporary folder owned by the object.
#pragma once

#include <string>
#include <vector>

#include "Support/TestCertificates.h"
#include "Support/TestFiles.h"

namespace Qorva::Test {

struct CertificateRequest
{
    std::string commonName;
    // subjectAltName entries ("DNS:localhost", "IP:127.0.0.1").
    std::vector<std::string> names;
    // The validity, in days from now (negative: in the past).
    long notBeforeDays = -1;
    long notAfterDays = 30;
    // A CA that may issue certificates, or a TLS server's certificate.
    bool authority = false;
};

class DatedCertificates
{
public:
    DatedCertificates() : _folder("dated-certificates") {}

    // A certificate for `request` issued by `issuer`, as `name`.cer and `name`.key; throws
    // std::runtime_error when the library fails.
    TestCertificate Issue(std::string const& name, CertificateRequest const& request, TestCertificate const& issuer);
    // `certificate`'s file followed by each of `chain`'s, as a server's chain file, with its key.
    TestCertificate WithChain(std::string const& name, TestCertificate const& certificate,
                              std::vector<TestCertificate> const& chain);

private:
    TemporaryDirectory _folder;
    long _serial = 1000;
};

} // namespace Qorva::Test
