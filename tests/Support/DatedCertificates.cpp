/*
 * Builds X.509 certificates with OpenSSL, signs them with an issuer read from PEM files and writes
 * each certificate and its key into the object's folder. What Issue returns can be the issuer of a
 * later call, so an intermediate CA has to be issued before the certificates below it. WithChain
 * then joins finished files into one. A failing step throws through Check, and the smart pointers
 * release what was made until then.
 */
#include "Support/DatedCertificates.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace Qorva::Test {

namespace {

struct FileCloser
{
    void operator()(FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;
using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

void Check(bool ok, char const* step)
{
    if (!ok)
        throw std::runtime_error(std::string("making a test certificate failed at ") + step);
}

FilePtr Open(std::string const& path, char const* mode)
{
    FilePtr file(std::fopen(path.c_str(), mode));
    Check(file != nullptr, path.c_str());
    return file;
}

X509Ptr ReadCertificate(std::string const& path)
{
    FilePtr file = Open(path, "r");
    X509Ptr certificate(PEM_read_X509(file.get(), nullptr, nullptr, nullptr), &X509_free);
    Check(certificate != nullptr, "reading the issuer's certificate");
    return certificate;
}

KeyPtr ReadKey(std::string const& path)
{
    FilePtr file = Open(path, "r");
    KeyPtr key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    Check(key != nullptr, "reading the issuer's key");
    return key;
}

// X509_add_ext stores a copy, so the extension is freed here whether or not it was added, and
// before the Check that may throw.
void AddExtension(X509* certificate, X509V3_CTX* context, int nid, std::string const& value)
{
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value.c_str());
    Check(extension != nullptr, value.c_str());
    bool const added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    Check(added, value.c_str());
}

} // namespace

TestCertificate DatedCertificates::Issue(std::string const& name, CertificateRequest const& request,
                                         TestCertificate const& issuer)
{
    X509Ptr const issuerCertificate = ReadCertificate(issuer.certificatePath);
    KeyPtr const issuerKey = ReadKey(issuer.keyPath);
    KeyPtr const key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    Check(key != nullptr, "making a key");

    X509Ptr const certificate(X509_new(), &X509_free);
    X509* made = certificate.get();
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    Check(X509_set_version(made, 2) == 1, "the version");
    // Counts up first, so the object's first certificate gets 1001 and no two of its certificates
    // share a serial.
    Check(ASN1_INTEGER_set(X509_get_serialNumber(made), ++_serial) == 1, "the serial");
    // The offset is in seconds from now: the default of -1 day gives -86400, so the certificate is
    // already valid.
    Check(X509_gmtime_adj(X509_getm_notBefore(made), request.notBeforeDays * 86400) != nullptr, "notBefore");
    Check(X509_gmtime_adj(X509_getm_notAfter(made), request.notAfterDays * 86400) != nullptr, "notAfter");
    X509_NAME* subject = X509_get_subject_name(made);
    Check(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<unsigned char const*>(request.commonName.c_str()), -1, -1,
                                     0) == 1,
          "the subject");
    // Verification finds the issuer by name, so this must equal the subject of the issuer's
    // certificate.
    Check(X509_set_issuer_name(made, X509_get_subject_name(issuerCertificate.get())) == 1, "the issuer");
    Check(X509_set_pubkey(made, key.get()) == 1, "the public key");

    X509V3_CTX context;
    // Gives the extensions below their sources: "hash" is computed from the public key already set
    // in the new certificate, "keyid" is taken from the issuer's certificate.
    X509V3_set_ctx(&context, issuerCertificate.get(), made, nullptr, nullptr, 0);
    if (request.authority) {
        AddExtension(made, &context, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(made, &context, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(made, &context, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(made, &context, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        AddExtension(made, &context, NID_ext_key_usage, "serverAuth");
    }
    AddExtension(made, &context, NID_subject_key_identifier, "hash");
    AddExtension(made, &context, NID_authority_key_identifier, "keyid");
    if (!request.names.empty()) {
        std::string names;
        for (std::string const& entry : request.names)
            names += (names.empty() ? "" : ",") + entry;
        AddExtension(made, &context, NID_subject_alt_name, names);
    }
    // Comes after every field and extension, because the signature covers them all. Success
    // returns the signature's size, not 1.
    Check(X509_sign(made, issuerKey.get(), EVP_sha256()) > 0, "signing");

    TestCertificate out;
    out.certificatePath = _folder.File(name + ".cer");
    out.keyPath = _folder.File(name + ".key");
    // The temporary file handle closes at the end of the statement, so the text is on file before
    // the caller gets the path.
    Check(PEM_write_X509(Open(out.certificatePath, "w").get(), made) == 1, "writing the certificate");
    Check(PEM_write_PrivateKey(Open(out.keyPath, "w").get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "writing the key");
    return out;
}

// The server's own certificate comes first, as TLS expects, then the chain in the order given. The
// copied result keeps the original key path.
TestCertificate DatedCertificates::WithChain(std::string const& name, TestCertificate const& certificate,
                                             std::vector<TestCertificate> const& chain)
{
    std::string text = ReadWholeFile(certificate.certificatePath);
    for (TestCertificate const& next : chain)
        text += ReadWholeFile(next.certificatePath);
    TestCertificate out = certificate;
    out.certificatePath = _folder.File(name + ".cer");
    WriteWholeFile(out.certificatePath, text);
    return out;
}

} // namespace Qorva::Test
