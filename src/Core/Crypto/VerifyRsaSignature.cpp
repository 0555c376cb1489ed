/*
 * Signs data and checks signatures with RSA over a SHA-256 digest. Both operations take the same
 * path: hash the data, parse the PEM key, set up a context through SignatureContext, then make one
 * OpenSSL call on the digest. The key and context live only for that call, and the thread's error
 * queue is emptied before every return. A key that cannot be read is logged as well as reported by
 * false.
 */
#include "Core/Crypto/VerifyRsaSignature.h"

#include <memory>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "Core/Crypto/Hash.h"
#include "Core/Crypto/RsaPem.h"
#include "Core/Framework/XTrace.h"

namespace Qorva {

namespace {

std::unique_ptr<Buffer> DigestOf(NeverNull<Buffer> const& data)
{
    Sha256 algorithm;
    // Release gives up the reference's ownership, so the unique_ptr frees the hash object here and
    // the caller's unique_ptr frees the digest.
    std::unique_ptr<Hash> hash(algorithm.GetHash().Release());
    hash->HashBytes(data, 0, data->_size);
    return std::unique_ptr<Buffer>(hash->GetHashValue().Release());
}

// A signing or verifying context for PKCS#1 v1.5 padding over a SHA-256 digest.
EVP_PKEY_CTX* SignatureContext(EVP_PKEY* key, bool sign)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    if (ctx == nullptr)
        return nullptr;
    // The order matters: OpenSSL takes the padding and digest settings only once an init call has
    // chosen the operation. Naming the digest makes the library expect 32 bytes of input.
    if ((sign ? EVP_PKEY_sign_init(ctx) : EVP_PKEY_verify_init(ctx)) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) != 1) {
        EVP_PKEY_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

} // namespace

bool VerifyRsaSignature::Verify(NeverNull<Buffer> const& data, NeverNull<Buffer> const& signature,
                                NeverNull<Buffer> const& publicKeyPem)
{
    std::unique_ptr<Buffer> digest = DigestOf(data);
    EVP_PKEY* key = ReadRsaPublicKeyPem(publicKeyPem->_data, publicKeyPem->_size);
    if (key == nullptr) {
        XTrace::Error("Unable to read RSA key for signature verification.");
        ERR_clear_error();
        return false;
    }
    bool valid = false;
    EVP_PKEY_CTX* ctx = SignatureContext(key, false);
    // A negative size must not reach the cast to size_t, which would make it huge.
    if (ctx != nullptr && signature->_size > 0) {
        // The call gives 1 for a match, 0 for a mismatch and a negative value for an error, so a
        // plain truth test would accept errors.
        valid = EVP_PKEY_verify(ctx, signature->_data, static_cast<size_t>(signature->_size), digest->_data,
                                static_cast<size_t>(digest->_size)) == 1;
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    // A bad signature leaves reasons on the thread's error queue; later TLS calls read that queue.
    ERR_clear_error();
    return valid;
}

bool VerifyRsaSignature::SignData(NeverNull<Buffer> const& data, NeverNull<Buffer> const& signature,
                                  NeverNull<Buffer> const& privateKeyPem)
{
    std::unique_ptr<Buffer> digest = DigestOf(data);
    EVP_PKEY* key = ReadRsaPrivateKeyPem(privateKeyPem->_data, privateKeyPem->_size);
    if (key == nullptr) {
        XTrace::Error("Unable to read RSA key for signature verification.");
        ERR_clear_error();
        return false;
    }
    // The room must exist before signing: 256 bytes for a 2048-bit key. The Buffer is already
    // changed if signing then fails, so its content counts only when the result is true.
    signature->Reallocate(EVP_PKEY_get_size(key));
    bool signedOk = false;
    EVP_PKEY_CTX* ctx = SignatureContext(key, true);
    if (ctx != nullptr) {
        // Goes in as the room available and comes back as the bytes written.
        size_t length = static_cast<size_t>(signature->_size);
        signedOk =
            EVP_PKEY_sign(ctx, signature->_data, &length, digest->_data, static_cast<size_t>(digest->_size)) == 1;
        if (signedOk && length != static_cast<size_t>(signature->_size))
            signature->Resize(static_cast<int>(length));
    }
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    ERR_clear_error();
    return signedOk;
}

} // namespace Qorva
