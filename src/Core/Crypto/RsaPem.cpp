/*
 * Parses PEM text in memory into OpenSSL keys and lets only RSA keys through. The public and
 * private readers share ReadRsaKey and differ just in the PEM function they pass to it.
 */
#include "Core/Crypto/RsaPem.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace Qorva {

namespace {

// Without a callback the library would prompt on the controlling terminal.
int NoPassPhrase(char*, int, int, void*)
{
    return 0;
}

template <class Reader> EVP_PKEY* ReadRsaKey(unsigned char const* text, int length, Reader read)
{
    static unsigned char const empty[1] = {0};
    // BIO_new_mem_buf rejects a null pointer and takes a negative length to mean zero-terminated
    // text; both become empty input here, in which the reader finds no key.
    BIO* source = BIO_new_mem_buf(text != nullptr && length > 0 ? text : empty, length > 0 ? length : 0);
    if (source == nullptr)
        return nullptr;
    EVP_PKEY* key = read(source);
    BIO_free(source);
    // A valid PEM block may hold another kind of key, such as EC; it is freed here because the
    // caller sees only null.
    if (key != nullptr && !EVP_PKEY_is_a(key, "RSA")) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    return key;
}

} // namespace

EVP_PKEY* ReadRsaPublicKeyPem(unsigned char const* text, int length)
{
    return ReadRsaKey(text, length,
                      [](BIO* source) { return PEM_read_bio_PUBKEY(source, nullptr, NoPassPhrase, nullptr); });
}

EVP_PKEY* ReadRsaPrivateKeyPem(unsigned char const* text, int length)
{
    return ReadRsaKey(text, length,
                      [](BIO* source) { return PEM_read_bio_PrivateKey(source, nullptr, NoPassPhrase, nullptr); });
}

} // namespace Qorva
