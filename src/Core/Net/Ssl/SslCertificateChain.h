// SslCertificateChain: the trusted X.509 certificates (Base64 text or a PEM file) and the
// X509_STORE built from them.
#pragma once

#include <openssl/types.h>

#include "Core/Containers/SimpleList.h"

namespace Qorva {

class Buffer;
class IString;

class SslCertificateChain
{
public:
    SslCertificateChain();
    virtual ~SslCertificateChain();

    SslCertificateChain(SslCertificateChain const&) = delete;
    SslCertificateChain& operator=(SslCertificateChain const&) = delete;

    // Every PEM certificate of the Base64 text; true whatever was found.
    bool LoadFromMetaTag(IString const& text);
    // Every PEM certificate of a file; false when the file cannot be read.
    bool LoadFromFile(IString const& path);
    // Builds a new store holding every loaded certificate.
    bool InitializeAsStore();

    // Decodes the meta tag's Base64 text (no line breaks) into `decoded` and opens a memory
    // BIO over the PEM bytes; the caller frees the BIO before the Buffer.
    static BIO* OpenBase64Text(IString const& text, Buffer& decoded);

    int GetCertificateCount() const { return _certificates.Count(); }
    X509_STORE* GetStore() const { return _store; }

    SimpleList<X509*> _certificates;
    X509_STORE* _store;

private:
    void ReadCertificates(BIO* input);
};

} // namespace Qorva
