/*
 * Wraps a short secret with an RsaKey's public key through OpenSSL's EVP interface. A context is
 * set up, asked for the output size, then run into a local Buffer of that size. The caller's
 * Buffer is assigned only after success, so a failure leaves it as it was.
 */
#include "Core/Crypto/RsaOaep.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "Core/Crypto/RsaKey.h"

namespace Qorva {

namespace {

// Frees the context on every return path; EVP_PKEY_CTX_free accepts null, so a failed creation
// needs no special case.
struct ContextGuard
{
    EVP_PKEY_CTX* ctx;
    ~ContextGuard() { EVP_PKEY_CTX_free(ctx); }
};

} // namespace

bool RsaOaep::Encrypt(RsaKey const& key, Buffer const& plain, Buffer& wrapped, unsigned long& errorCode)
{
    errorCode = 0;
    ERR_clear_error();
    if (key._rsa == nullptr || plain._size <= 0)
        return false;

    ContextGuard guard{EVP_PKEY_CTX_new(key._rsa, nullptr)};
    // The readers fix the digests: OpenSSL's OAEP defaults have changed between versions before.
    bool ready = guard.ctx != nullptr && EVP_PKEY_encrypt_init(guard.ctx) == 1 &&
                 EVP_PKEY_CTX_set_rsa_padding(guard.ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
                 EVP_PKEY_CTX_set_rsa_oaep_md(guard.ctx, EVP_sha1()) == 1 &&
                 EVP_PKEY_CTX_set_rsa_mgf1_md(guard.ctx, EVP_sha1()) == 1;
    size_t length = 0;
    // With a null output the call encrypts nothing and only reports the room needed, 256 bytes for
    // a 2048-bit key.
    if (ready)
        ready = EVP_PKEY_encrypt(guard.ctx, nullptr, &length, plain._data, static_cast<size_t>(plain._size)) == 1;
    if (ready)
    {
        Buffer out(static_cast<int>(length));
        if (EVP_PKEY_encrypt(guard.ctx, out._data, &length, plain._data, static_cast<size_t>(plain._size)) == 1)
        {
            out.Resize(static_cast<int>(length));
            wrapped = out;
            return true;
        }
    }
    // The queue was emptied on entry, so the oldest entry belongs to this call.
    errorCode = ERR_get_error();
    ERR_clear_error();
    return false;
}

} // namespace Qorva
