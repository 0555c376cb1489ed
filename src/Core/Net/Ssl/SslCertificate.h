// SslCertificate: an X.509 certificate and its private key, from the meta tag's Base64
// text, from PEM or PKCS#12 files, or from a pair of holders.
#pragma once

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "Core/Framework/Reference/Reference.h"

namespace Qorva {

class Buffer;
class FixedString;
class IString;

class SslCertificate
{
public:
    SslCertificate();
    virtual ~SslCertificate();

    SslCertificate(SslCertificate const&) = delete;
    SslCertificate& operator=(SslCertificate const&) = delete;

    // The pass phrase for encrypted PEM or PKCS#12 input; none here.
    virtual int OnPasswordPrompt(char* buffer, int size, int forWriting);

    X509* GetPublicCertificate() const;
    EVP_PKEY* GetPrivateKey() const;

    bool LoadClientX509FromMetaTag(IString const& certificateText, IString const& keyText);
    bool LoadServerX509FromMetaTag(IString const& text);

    bool LoadFromFile(IString const& path);
    bool LoadFromFileX509(IString const& path);
    bool LoadFromFileKeyPEM(IString const& path, char const* password);
    bool LoadFromFilePKCS12(IString const& path, char const* password);

    bool TryPemX509Format(NeverNull<Buffer> const& buffer);
    bool TryPemPrivateKeyFormat(NeverNull<Buffer> const& buffer);
    bool TryPKCS12Format(NeverNull<Buffer> const& buffer);

    void MakeFromPair(NeverNullTransfer<SslCertificate> certificateHolder, NeverNullTransfer<SslCertificate> keyHolder);
    void GetCertificateSignature(NeverNull<FixedString> out);
    void Clean();

    bool _hasPrivateKey;
    bool _hasPublicCertificate;
    bool _isPair;
    X509* _x509;
    EVP_PKEY* _privateKey;
    PKCS12* _pkcs12;
    SslCertificate* _pairKeyHolder;
    SslCertificate* _pairCertificateHolder;

private:
    bool ReadFileForLoader(IString const& path, Buffer& contents);
    bool ParsePKCS12(NeverNull<Buffer> const& buffer, char const* password, bool traceLibraryError);
};

// The PEM readers' pass-phrase callback; the user data is the holder.
extern "C" int openssl_password_prompt_cb(char* buffer, int size, int forWriting, void* holder);

} // namespace Qorva
