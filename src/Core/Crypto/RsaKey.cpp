/*
 * Turns one line of Base64 text into an OpenSSL public key in two steps: a BIO chain undoes the
 * Base64 into a Buffer, then ReadRsaPublicKeyPem parses the PEM text found there. Each load drops
 * the previous key first, so a failed load leaves the object without one. The object owns its key
 * and frees it on reload and on destruction.
 */
#include "Core/Crypto/RsaKey.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "Core/Crypto/RsaPem.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

RsaKey::RsaKey() : _rsa(nullptr) {}

RsaKey::~RsaKey()
{
    EVP_PKEY_free(_rsa);
    _rsa = nullptr;
}

bool RsaKey::LoadFromBase64String(IString const& text)
{
    EVP_PKEY_free(_rsa);
    _rsa = nullptr;
    int length = text.IsNull() ? 0 : text.GetLength();
    _base64.Copy(text.GetPtr(), length);

    // Decoded bytes are never more than the text, so a Buffer of its length holds them all.
    Buffer decoded(length);
    int decodedLength = 0;
    if (length > 0) {
        BIO* source = BIO_new_mem_buf(_base64._data, length);
        BIO* b64 = BIO_new(BIO_f_base64());
        if (source != nullptr && b64 != nullptr) {
            // Without this flag the filter expects text broken into lines and would not read one
            // long line.
            BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
            BIO* chain = BIO_push(b64, source);
            while (decodedLength < length) {
                int n = BIO_read(chain, decoded._data + decodedLength, length - decodedLength);
                if (n <= 0)
                    break;
                decodedLength += n;
            }
            // BIO_push linked the two, so one call frees both.
            BIO_free_all(chain);
        } else {
            BIO_free(source);
            BIO_free(b64);
        }
    }

    // ERR_get_error returns the oldest entry, so leftovers from earlier calls would be logged as
    // this one's error.
    ERR_clear_error();
    _rsa = ReadRsaPublicKeyPem(decoded._data, decodedLength);
    if (_rsa == nullptr) {
        XTrace::Info("Base64 string is not a RSA key in PEM format.  Error: {0,n}",
                     FormatArgs(static_cast<int>(ERR_get_error())));
        ERR_clear_error();
        return false;
    }
    return true;
}

} // namespace Qorva
