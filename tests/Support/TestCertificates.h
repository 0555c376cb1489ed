#pragma once

#include "Support/TestFiles.h"

#include <memory>
#include <string>

namespace Qorva::Test {

// One certificate of the test set: a PEM certificate file and its PEM private
// key file (PKCS#8, unencrypted).
struct TestCertificate {
    std::string certificatePath;
    std::string keyPath;

    std::string CertificatePem() const;
    std::string KeyPem() const;
    // Base64 of the PEM text on one line, as the meta tag stores certificates and keys.
    std::string CertificateBase64() const;
    std::string KeyBase64() const;
    // The certificate's SHA-256 fingerprint as "AB:CD:..." (upper-case hex, colons).
    std::string Sha256Fingerprint() const;
};

// Certificates made with the openssl command for one run (RSA 2048, SHA-256,
// valid for 30 days from their making); nothing of it is kept in the tree.
//   Ca()         "Qorva Test CA", the issuer a client trusts
//   Server()     CN localhost, subjectAltName IP:127.0.0.1, IP:::1, DNS:localhost, from Ca()
//   OtherHost()  CN other.qorva.test, subjectAltName DNS:other.qorva.test only, from Ca()
//   Untrusted()  self-signed, same names as Server(), issued by nobody a client trusts
//   ClientCa()   "Qorva Test Client CA", the issuer a server trusts for client certificates
//   Client()     CN "Qorva Test Collector", clientAuth, from ClientCa()
// The constructor throws std::runtime_error with openssl's output when a step fails.
class TestCertificates {
public:
    TestCertificates();
    ~TestCertificates();

    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    // The set the test programs of one build tree share: made once (under a lock) in the
    // build tree's test-certificates folder and made anew when a day old; one set per test
    // program, made on first use, when no build tree is named (QORVA_BUILD_DIR).
    static const TestCertificates& Shared();

    const TestCertificate& Ca() const { return _ca; }
    const TestCertificate& Server() const { return _server; }
    const TestCertificate& OtherHost() const { return _otherHost; }
    const TestCertificate& Untrusted() const { return _untrusted; }
    const TestCertificate& ClientCa() const { return _clientCa; }
    const TestCertificate& Client() const { return _client; }
    // Client() certificate and key in one PKCS#12 file with an empty pass phrase.
    const std::string& ClientPkcs12Path() const { return _clientPkcs12; }
    // Server() certificate followed by Ca() in one PEM file (a server's chain file).
    const std::string& ServerChainPath() const { return _serverChain; }

    const std::string& Directory() const { return _folder; }

    static constexpr const char* OtherHostName = "other.qorva.test";

private:
    struct Existing {};
    // The set already made in `folder`, by the constructor above.
    TestCertificates(Existing, std::string const& folder);
    void Make(std::string const& folder);
    void Name(std::string const& folder);
    static std::string SharedFolder(std::string const& build);

    std::unique_ptr<OwnedDirectory> _directory;
    std::string _folder;
    TestCertificate _ca, _server, _otherHost, _untrusted, _clientCa, _client;
    std::string _clientPkcs12, _serverChain;
};

}  // namespace Qorva::Test
