/*
 * Packs data under an RSA private key and unpacks it with the public one. PrivateEncrypt draws a
 * new AES key and IV, puts these 48 bytes into one RSA signature block and appends the AES cipher
 * text of the input. PublicDecrypt recovers the block, splits it into key and IV and decrypts what
 * follows; an input of exactly one block yields the block's own content instead. Whoever has the
 * public key can read the result, so it is not secret from them.
 */
#include "Core/Crypto/RsaEncryption.h"

#include <cstring>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include "Core/Crypto/RsaPem.h"
#include "Core/Framework/ProcessUtilities.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

namespace {

int const AesKeySize = 32;
int const AesIvSize = 16;
int const KeyBlockSize = AesKeySize + AesIvSize;

// Frees the key and context and clears the thread's error queue on every way out.
struct RsaOperation
{
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* ctx = nullptr;
    ~RsaOperation()
    {
        EVP_PKEY_CTX_free(ctx);
        EVP_PKEY_free(key);
        ERR_clear_error();
    }
};

} // namespace

bool RsaEncryption::PublicDecrypt(NeverNull<Buffer> const& input, NeverNull<Buffer> const& output,
                                  NeverNull<Buffer> const& publicKeyPem)
{
    RsaOperation rsa;
    rsa.key = ReadRsaPublicKeyPem(publicKeyPem->_data, publicKeyPem->_size);
    if (rsa.key == nullptr) {
        XTrace::Error("Unable to read RSA key for decryption.");
        return false;
    }
    // The size is in bytes and is also the length of the RSA block: 256 for a 2048-bit key.
    int modulusSize = EVP_PKEY_get_size(rsa.key);
    // Reading a whole RSA block from a shorter input would run past its end.
    if (input->_size < modulusSize) {
        XTrace::Error("Unable to decrypt. The input of {0,n} bytes is shorter than the RSA block of {1,n} bytes.",
                      FormatArgs(input->_size, modulusSize));
        return false;
    }

    output->Reallocate(modulusSize);
    size_t decryptedLength = static_cast<size_t>(modulusSize);
    int rc = 0;
    rsa.ctx = EVP_PKEY_CTX_new(rsa.key, nullptr);
    // No digest is set on the context, so the recovered bytes are the block's content with just
    // the PKCS#1 padding removed.
    if (rsa.ctx != nullptr && EVP_PKEY_verify_recover_init(rsa.ctx) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(rsa.ctx, RSA_PKCS1_PADDING) == 1)
        rc = EVP_PKEY_verify_recover(rsa.ctx, output->_data, &decryptedLength, input->_data,
                                     static_cast<size_t>(modulusSize));
    if (rc <= 0) {
        XTrace::Error("Unable to decrypt. Error {0,n}", FormatArgs(rc));
        return false;
    }
    output->Resize(static_cast<int>(decryptedLength));
    if (input->_size == modulusSize)
        return true;

    // The key and IV are read from the first 48 bytes; a shorter block does not hold them.
    if (output->_size < KeyBlockSize) {
        XTrace::Error("Unable to decrypt. The RSA block holds {0,n} bytes, too few for the AES key and IV.",
                      FormatArgs(output->_size));
        OPENSSL_cleanse(output->_data, static_cast<size_t>(output->_size));
        return false;
    }
    unsigned char keyBlock[KeyBlockSize];
    std::memcpy(keyBlock, output->_data, KeyBlockSize);
    // The caller's Buffer must not keep the AES key and IV if the decryption below fails.
    OPENSSL_cleanse(output->_data, static_cast<size_t>(output->_size));

    // With a 256-byte block, an input of 304 bytes leaves 48 bytes of cipher text.
    int dataSize = input->_size - modulusSize;
    Buffer work(input->_size + modulusSize);
    int plainLength = 0;
    try {
        plainLength = aes256decrypt(input->_data + modulusSize, dataSize, keyBlock, keyBlock + AesKeySize, work._data);
    } catch (...) {
        // A plain array has no destructor to wipe it, so the key is cleared here before the
        // exception goes on.
        OPENSSL_cleanse(keyBlock, sizeof keyBlock);
        throw;
    }
    OPENSSL_cleanse(keyBlock, sizeof keyBlock);
    // A length of 0 counts as a failure, just like a negative one.
    if (plainLength <= 0)
        return false;
    output->Copy(work._data, plainLength);
    return true;
}

bool RsaEncryption::PrivateEncrypt(NeverNull<Buffer> const& input, NeverNull<Buffer> const& output,
                                   NeverNull<Buffer> const& privateKeyPem)
{
    unsigned char keyBlock[KeyBlockSize];
    if (RAND_bytes(keyBlock, KeyBlockSize) != 1) {
        XTrace::Error("Unable to encrypt. Error {0,n}", FormatArgs(static_cast<int>(ERR_get_error())));
        ERR_clear_error();
        return false;
    }
    // Clears the key and IV on every way out from here on, exceptions included.
    struct Wipe
    {
        unsigned char* bytes;
        ~Wipe() { OPENSSL_cleanse(bytes, KeyBlockSize); }
    } wipe{keyBlock};

    RsaOperation rsa;
    rsa.key = ReadRsaPrivateKeyPem(privateKeyPem->_data, privateKeyPem->_size);
    if (rsa.key == nullptr) {
        XTrace::Error("Unable to read RSA key for encryption.");
        return false;
    }
    int modulusSize = EVP_PKEY_get_size(rsa.key);
    // Reserved in one go because the cipher text is written straight behind the RSA block: 100
    // input bytes under a 256-byte modulus reserve 388.
    output->Reallocate(modulusSize + input->_size + 32);

    size_t blockLength = static_cast<size_t>(modulusSize);
    int rc = -1;
    rsa.ctx = EVP_PKEY_CTX_new(rsa.key, nullptr);
    if (rsa.ctx != nullptr && EVP_PKEY_sign_init(rsa.ctx) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(rsa.ctx, RSA_PKCS1_PADDING) == 1)
        rc = EVP_PKEY_sign(rsa.ctx, output->_data, &blockLength, keyBlock, KeyBlockSize);
    if (rc <= 0) {
        XTrace::Error("Unable to encrypt. Error {0,n}", FormatArgs(rc));
        return false;
    }

    int cipherLength =
        aes256encrypt(input->_data, input->_size, keyBlock, keyBlock + AesKeySize, output->_data + modulusSize);
    if (cipherLength < 1)
        return false;
    // The surplus room has to go: PublicDecrypt takes everything behind the RSA block as cipher
    // text.
    output->Resize(modulusSize + cipherLength);
    return true;
}

} // namespace Qorva
