/*
 * Loads X.509 certificates and private keys from PEM or PKCS#12 files and from encoded text, and
 * keeps them as OpenSSL handles that the object owns. The file loaders empty the object with
 * Clean, read the file into a Buffer and pass it to a parser, which stores a handle and sets its
 * flag together. The meta tag loaders skip Clean and replace one handle at a time, each after its
 * parse succeeded. The getters go by the flags and, for a pair, forward to the two holder objects
 * taken over by MakeFromPair. What they return is borrowed and ends with the next load, Clean or
 * the destructor.
 */
#include "Core/Net/Ssl/SslCertificate.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "Core/Buffers/Buffer.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "Core/Net/Ssl/SslCertificateChain.h"
#include "Core/Net/Ssl/SslManager.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"

namespace Qorva {

namespace {

// Takes the oldest entry off OpenSSL's error queue, so a second call would report the next one.
// The code is narrowed to int for the log format.
int LastError()
{
    return static_cast<int>(ERR_get_error());
}

// The BIO reads the buffer's memory in place without copying it, so the buffer must stay alive and
// unchanged until the BIO is freed.
BIO* OpenBuffer(Buffer const& buffer)
{
    // BIO_new_mem_buf refuses a null pointer and takes a negative length as a request for strlen.
    // An empty buffer therefore becomes a valid address with length 0, which gives a BIO that is
    // at its end at once.
    static unsigned char const nothing = 0;
    return BIO_new_mem_buf(buffer._size > 0 ? buffer._data : &nothing, buffer._size > 0 ? buffer._size : 0);
}

// Both readers take the BIO (null when it could not be opened) and free it; a failure is
// logged and leaves the library's error queue empty.
X509* ReadPemX509(BIO* input, pem_password_cb* callback, void* holder)
{
    X509* certificate = input != nullptr ? PEM_read_bio_X509(input, nullptr, callback, holder) : nullptr;
    BIO_free(input);
    if (certificate == nullptr) {
        XTrace::Info("File is not an X509 certificate in PEM format.  Error: {0,n}", FormatArgs(LastError()));
        ERR_clear_error();
    }
    return certificate;
}

// With a null callback, OpenSSL takes a non-null holder as the zero-terminated passphrase itself;
// with a callback, holder is merely passed through to it. LoadFromFileKeyPEM relies on the first
// form, TryPemPrivateKeyFormat on the second.
EVP_PKEY* ReadPemPrivateKey(BIO* input, pem_password_cb* callback, void* holder)
{
    EVP_PKEY* key = input != nullptr ? PEM_read_bio_PrivateKey(input, nullptr, callback, holder) : nullptr;
    BIO_free(input);
    if (key == nullptr) {
        XTrace::Info("File is not a private key in PEM format.  Error: {0,n}", FormatArgs(LastError()));
        ERR_clear_error();
    }
    return key;
}

} // namespace

// C linkage matches the callback type OpenSSL expects. The holder is the SslCertificate that
// started the read, passed as this by the two PEM Try methods, so it has to be exactly that type
// for the cast to hold.
extern "C" int openssl_password_prompt_cb(char* buffer, int size, int forWriting, void* holder)
{
    if (holder == nullptr)
        return 0;
    return static_cast<SslCertificate*>(holder)->OnPasswordPrompt(buffer, size, forWriting);
}

SslCertificate::SslCertificate()
    : _hasPrivateKey(false), _hasPublicCertificate(false), _isPair(false), _x509(nullptr), _privateKey(nullptr),
      _pkcs12(nullptr), _pairKeyHolder(nullptr), _pairCertificateHolder(nullptr)
{
}

// The OpenSSL free functions and delete accept null, so an object that never loaded anything needs
// no checks here. Deleting the holders frees the handles they own.
SslCertificate::~SslCertificate()
{
    X509_free(_x509);
    EVP_PKEY_free(_privateKey);
    PKCS12_free(_pkcs12);
    delete _pairKeyHolder;
    delete _pairCertificateHolder;
}

// Reports a passphrase of length zero and leaves the buffer untouched. Because a callback is
// supplied, OpenSSL does not fall back to its own terminal prompt.
int SslCertificate::OnPasswordPrompt(char*, int, int)
{
    return 0;
}

X509* SslCertificate::GetPublicCertificate() const
{
    if (!_hasPublicCertificate)
        return nullptr;
    // In a pair this object's own _x509 stays null; the certificate belongs to the holder, whose
    // getter applies the same rules again, so a holder may itself be a pair.
    if (_isPair && _pairCertificateHolder != nullptr)
        return _pairCertificateHolder->GetPublicCertificate();
    return _x509;
}

EVP_PKEY* SslCertificate::GetPrivateKey() const
{
    if (!_hasPrivateKey)
        return nullptr;
    if (_isPair && _pairKeyHolder != nullptr)
        return _pairKeyHolder->GetPrivateKey();
    return _privateKey;
}

// Returns the object to its freshly constructed state. Each pointer is nulled after it is freed,
// so calling this twice, or destroying the object afterwards, frees nothing a second time.
void SslCertificate::Clean()
{
    if (_x509 != nullptr) {
        XTrace::Info("Freeing x509 certificate. 0x{0,x64}", FormatArgs(reinterpret_cast<uint64_t>(_x509)));
        X509_free(_x509);
        _x509 = nullptr;
    }
    if (_privateKey != nullptr) {
        XTrace::Info("Freeing EVP_PKEY 0x{0,x64}", FormatArgs(reinterpret_cast<uint64_t>(_privateKey)));
        EVP_PKEY_free(_privateKey);
        _privateKey = nullptr;
    }
    if (_pkcs12 != nullptr) {
        XTrace::Info("Freeing PKCS12 0x{0,x64}", FormatArgs(reinterpret_cast<uint64_t>(_pkcs12)));
        PKCS12_free(_pkcs12);
        _pkcs12 = nullptr;
    }
    delete _pairKeyHolder;
    _pairKeyHolder = nullptr;
    delete _pairCertificateHolder;
    _pairCertificateHolder = nullptr;
    _hasPrivateKey = false;
    _hasPublicCertificate = false;
    _isPair = false;
}

bool SslCertificate::LoadClientX509FromMetaTag(IString const& certificateText, IString const& keyText)
{
    Buffer decodedCertificate;
    X509* certificate =
        ReadPemX509(SslCertificateChain::OpenBase64Text(certificateText, decodedCertificate), nullptr, nullptr);
    // The old certificate is freed only after the new one was read, so unreadable text leaves the
    // object as it was.
    if (certificate == nullptr)
        return false;
    X509_free(_x509);
    _x509 = certificate;
    _hasPublicCertificate = true;
    XTrace::Info("MetaTag Client Public certificate file loaded.");

    Buffer decodedKey;
    EVP_PKEY* key = ReadPemPrivateKey(SslCertificateChain::OpenBase64Text(keyText, decodedKey), nullptr, nullptr);
    // The decoded key text is a secret: it does not linger in freed memory.
    if (decodedKey._size > 0)
        OPENSSL_cleanse(decodedKey._data, static_cast<size_t>(decodedKey._size));
    // The certificate is already installed at this point: false for the key leaves
    // _hasPublicCertificate set and any earlier private key in place.
    if (key == nullptr)
        return false;
    EVP_PKEY_free(_privateKey);
    _privateKey = key;
    _hasPrivateKey = true;
    XTrace::Info("MetaTag Key file loaded.");
    return true;
}

bool SslCertificate::LoadServerX509FromMetaTag(IString const& text)
{
    Buffer decoded;
    X509* certificate = ReadPemX509(SslCertificateChain::OpenBase64Text(text, decoded), nullptr, nullptr);
    if (certificate == nullptr)
        return false;
    X509_free(_x509);
    _x509 = certificate;
    _hasPublicCertificate = true;
    XTrace::Info("MetaTag Server Public certificate file loaded.");
    return true;
}

bool SslCertificate::ReadFileForLoader(IString const& path, Buffer& contents)
{
    return File::LoadFileIntoBuffer(NeverNull<Buffer>(&contents, __LINE__), path, 0);
}

bool SslCertificate::LoadFromFile(IString const& path)
{
    // Emptying comes before reading, so a missing or unreadable file leaves an empty object, not
    // the previous contents.
    Clean();
    Buffer contents;
    if (!ReadFileForLoader(path, contents))
        return false;
    NeverNull<Buffer> buffer(&contents, __LINE__);
    // A known ending settles the format and no other is tried: a .key file that holds a
    // certificate fails.
    if (path.EndsWith(StaticString(".pfx")))
        return TryPKCS12Format(buffer);
    if (path.EndsWith(StaticString(".key")))
        return TryPemPrivateKeyFormat(buffer);
    if (path.EndsWith(StaticString(".cer")))
        return TryPemX509Format(buffer);
    // For other names the formats are tried in turn and the first success ends the search. A PEM
    // file with both a certificate and a key therefore yields just the certificate.
    if (TryPemX509Format(buffer))
        return true;
    if (TryPemPrivateKeyFormat(buffer))
        return true;
    return TryPKCS12Format(buffer);
}

bool SslCertificate::LoadFromFileX509(IString const& path)
{
    Clean();
    Buffer contents;
    if (!ReadFileForLoader(path, contents))
        return false;
    return TryPemX509Format(NeverNull<Buffer>(&contents, __LINE__));
}

bool SslCertificate::LoadFromFileKeyPEM(IString const& path, char const* password)
{
    Clean();
    Buffer contents;
    if (!ReadFileForLoader(path, contents))
        return false;
    EVP_PKEY* key = ReadPemPrivateKey(OpenBuffer(contents), nullptr, const_cast<char*>(password));
    // Wiped before the result is checked, so the key text is cleared from the buffer on failure as
    // well.
    OPENSSL_cleanse(contents._data, static_cast<size_t>(contents._size > 0 ? contents._size : 0));
    if (key == nullptr)
        return false;
    _privateKey = key;
    _hasPrivateKey = true;
    XTrace::Info("PEM Private Key File Loaded.");
    return true;
}

bool SslCertificate::LoadFromFilePKCS12(IString const& path, char const* password)
{
    Clean();
    Buffer contents;
    if (!ReadFileForLoader(path, contents))
        return false;
    return ParsePKCS12(NeverNull<Buffer>(&contents, __LINE__), password, true);
}

bool SslCertificate::TryPemX509Format(NeverNull<Buffer> const& buffer)
{
    X509* certificate = ReadPemX509(OpenBuffer(*buffer.ptr()), openssl_password_prompt_cb, this);
    if (certificate == nullptr)
        return false;
    X509_free(_x509);
    _x509 = certificate;
    _hasPublicCertificate = true;
    XTrace::Info("X509 certificate file loaded.");
    return true;
}

bool SslCertificate::TryPemPrivateKeyFormat(NeverNull<Buffer> const& buffer)
{
    EVP_PKEY* key = ReadPemPrivateKey(OpenBuffer(*buffer.ptr()), openssl_password_prompt_cb, this);
    if (key == nullptr)
        return false;
    EVP_PKEY_free(_privateKey);
    _privateKey = key;
    _hasPrivateKey = true;
    XTrace::Info("PEM Private Key File Loaded.");
    return true;
}

bool SslCertificate::TryPKCS12Format(NeverNull<Buffer> const& buffer)
{
    // The buffer starts zeroed and its last byte is set to zero again after the prompt, so
    // PKCS12_parse gets a terminated string whatever was written: at most 255 characters. It is
    // wiped once parsing is done.
    char passPhrase[256];
    std::memset(passPhrase, 0, sizeof(passPhrase));
    (void)OnPasswordPrompt(passPhrase, sizeof(passPhrase), 0);
    passPhrase[sizeof(passPhrase) - 1] = 0;
    bool result = ParsePKCS12(buffer, passPhrase, false);
    OPENSSL_cleanse(passPhrase, sizeof(passPhrase));
    return result;
}

// Works in two stages with different failures. Data that does not decode as PKCS#12 returns false
// and leaves the object unchanged; a container that decodes but cannot be opened, for instance
// with a wrong password, empties the whole object through Clean.
bool SslCertificate::ParsePKCS12(NeverNull<Buffer> const& buffer, char const* password, bool traceLibraryError)
{
    BIO* input = OpenBuffer(*buffer.ptr());
    PKCS12* parsed = input != nullptr ? d2i_PKCS12_bio(input, nullptr) : nullptr;
    BIO_free(input);
    if (parsed == nullptr) {
        XTrace::Info("File is not a PKCS12 format.  Error: {0,n}", FormatArgs(LastError()));
        ERR_clear_error();
        return false;
    }
    PKCS12_free(_pkcs12);
    _pkcs12 = parsed;
    XTrace::Info("PKCS12 file loaded.  Parsing...");

    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    // Key and certificate pass to this object and must be freed by it. The null last argument
    // means additional certificates in the container are not returned.
    if (PKCS12_parse(_pkcs12, password, &key, &certificate, nullptr) == 1) {
        EVP_PKEY_free(_privateKey);
        X509_free(_x509);
        _privateKey = key;
        _x509 = certificate;
        // PKCS12_parse can succeed without delivering both parts, so each flag follows its own
        // pointer: a container without a key gives true with _hasPrivateKey false.
        _hasPrivateKey = key != nullptr;
        _hasPublicCertificate = certificate != nullptr;
        XTrace::Info("PKCS12 file parsed.  Have private key and X509 certificate.");
        return true;
    }
    // Peeking leaves the entry in the queue while it is traced; the queue is emptied afterwards so
    // that later OpenSSL calls do not find this error.
    unsigned long error = ERR_peek_error();
    XTrace::Info("Parsing the PKCS12 file failed.  Error: {0,n}", FormatArgs(static_cast<int>(error)));
    if (traceLibraryError)
        SslManager::TraceErrorString(error);
    ERR_clear_error();
    Clean();
    return false;
}

// Takes ownership of both holders whatever the outcome. If either lacks its part, the closing
// Clean deletes both, and callers see the failure through the flags, since nothing is returned.
void SslCertificate::MakeFromPair(NeverNullTransfer<SslCertificate> certificateHolder,
                                  NeverNullTransfer<SslCertificate> keyHolder)
{
    Clean();
    _pairCertificateHolder = certificateHolder.Release();
    _pairKeyHolder = keyHolder.Release();
    if (_pairCertificateHolder->_hasPublicCertificate && _pairKeyHolder->_hasPrivateKey) {
        _isPair = true;
        _hasPublicCertificate = true;
        _hasPrivateKey = true;
        return;
    }
    if (!_pairCertificateHolder->_hasPublicCertificate)
        XTrace::Error("Public certificate is not valid.");
    else
        XTrace::Error("Private key is not valid.");
    Clean();
}

// Writes the certificate's signature as lowercase hex, two digits per byte; without a certificate
// or signature it logs an error and leaves out untouched.
void SslCertificate::GetCertificateSignature(NeverNull<FixedString> out)
{
    X509* certificate = GetPublicCertificate();
    if (certificate == nullptr)
        certificate = _x509;
    if (certificate == nullptr) {
        XTrace::Error("GetCertificateSignature() failed no x509 certificate has been set.");
        return;
    }
    ASN1_BIT_STRING const* signature = nullptr;
    X509_ALGOR const* algorithm = nullptr;
    // Both results point into the certificate and are not freed here.
    X509_get0_signature(&signature, &algorithm, certificate);
    if (signature == nullptr) {
        XTrace::Error("GetCertificateSignature() failed because x509 certificate signature is NULL.");
        return;
    }
    int length = ASN1_STRING_length(signature);
    unsigned char const* bytes = ASN1_STRING_get0_data(signature);
    // Two digits per byte plus a terminator: a 256-byte signature needs 2 * 256 + 1 = 513
    // characters.
    out->Reallocate(2 * length + 1);
    std::string hex;
    hex.reserve(static_cast<size_t>(2 * length));
    char digits[3];
    for (int i = 0; i < length; ++i) {
        // The %02x keeps leading zeros, so bytes 0x0a 0xff become 0aff. The third place in digits
        // takes snprintf's terminator, which is not appended.
        std::snprintf(digits, sizeof(digits), "%02x", bytes[i]);
        hex.append(digits, 2);
    }
    out->Copy(hex);
}

} // namespace Qorva
