/*
 * Provides small process-wide helpers and AES-256-CBC through OpenSSL. The vector overloads
 * validate key and iv sizes, return early on empty data, size the output and pass raw pointers to
 * the overloads that drive the cipher. Those run init, update and final in that order on a fresh
 * context, and a failed step throws. Apart from the id counter, the functions keep no state
 * between calls.
 */
#include "Core/Framework/ProcessUtilities.h"

#include <atomic>
#include <cerrno>
#include <climits>

#include <openssl/evp.h>

#include "Core/Framework/Checks.h"

namespace Qorva {

namespace {

// Starts at 1, so 0 is not handed out unless the 64-bit counter wraps.
std::atomic<uint64_t> g_nextUuid{1};

// Frees the cipher context on every path, the throwing ones included.
struct CipherContextGuard
{
    explicit CipherContextGuard(EVP_CIPHER_CTX* context) : _context(context) {}
    ~CipherContextGuard() { EVP_CIPHER_CTX_free(_context); }
    // A copy would free the same context twice.
    CipherContextGuard(CipherContextGuard const&) = delete;
    CipherContextGuard& operator=(CipherContextGuard const&) = delete;
    EVP_CIPHER_CTX* _context;
};

// The pointer overloads cannot see buffer lengths, and the cipher reads 32 key bytes and 16 iv
// bytes, so shorter vectors must be stopped here.
void CheckKeyAndIv(std::vector<unsigned char> const& key, std::vector<unsigned char> const& iv)
{
    QORVA_CHECK(!key.empty());
    QORVA_CHECK(key.size() == 32);
    QORVA_CHECK(!iv.empty());
    QORVA_CHECK(iv.size() == 16);
}

} // namespace

std::string GetProgramName()
{
    // Building a std::string from a null pointer is undefined, hence the test.
    return program_invocation_short_name ? std::string(program_invocation_short_name) : std::string();
}

uint64_t _make_uuid()
{
    // Relaxed order is enough: the atomic add alone makes ids distinct, and no other data is
    // published through it.
    return g_nextUuid.fetch_add(1, std::memory_order_relaxed);
}

std::string _convert_string(std::string const& value)
{
    return value;
}

// The parameter and local names below are part of the failure texts callers see.
int aes256encrypt(unsigned char const* plaintext, int plaintext_len, unsigned char const* key,
                  unsigned char const* iv, unsigned char* ciphertext)
{
    QORVA_CHECK_PTR(plaintext);
    QORVA_CHECK_PTR(key);
    QORVA_CHECK_PTR(iv);
    QORVA_CHECK_PTR(ciphertext);
    QORVA_CHECK(plaintext_len > 0);

    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    QORVA_CHECK_PTR(ctx);
    CipherContextGuard guard(ctx);

    int len = 0;
    QORVA_CHECK(1 == EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), NULL, key, iv));
    QORVA_CHECK(1 == EVP_EncryptUpdate(ctx, ciphertext, &len, plaintext, plaintext_len));
    int total = len;
    // Final appends the padded last block after what update wrote: 20 input bytes give 16 here
    // plus 16, so 32.
    QORVA_CHECK(1 == EVP_EncryptFinal_ex(ctx, ciphertext + len, &len));
    return total + len;
}

int aes256decrypt(unsigned char const* encrypted, int encrypted_len, unsigned char const* key,
                  unsigned char const* iv, unsigned char* plaintext)
{
    QORVA_CHECK_PTR(encrypted);
    QORVA_CHECK_PTR(key);
    QORVA_CHECK_PTR(iv);
    QORVA_CHECK_PTR(plaintext);
    QORVA_CHECK(encrypted_len > 0);

    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    QORVA_CHECK_PTR(ctx);
    CipherContextGuard guard(ctx);

    int len = 0;
    QORVA_CHECK(1 == EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), NULL, key, iv));
    QORVA_CHECK(1 == EVP_DecryptUpdate(ctx, plaintext, &len, encrypted, encrypted_len));
    int total = len;
    // Update holds back the last block until final has checked and stripped its padding: 32
    // encrypted bytes may give 16 plus 4. A throw here leaves the earlier bytes in the caller's
    // buffer.
    QORVA_CHECK(1 == EVP_DecryptFinal_ex(ctx, plaintext + len, &len));
    return total + len;
}

// The output buffer is sized from the input (one padding block more), so any input the
// pointer helpers accept fits; there is no fixed ceiling to run past.
std::vector<unsigned char> aes256encrypt(std::vector<unsigned char> const& data, std::vector<unsigned char> const& key,
                                         std::vector<unsigned char> const& iv)
{
    CheckKeyAndIv(key, iv);
    if (data.empty())
        return {};
    // Keeps the cast to int exact and the padded length within int.
    QORVA_CHECK(data.size() <= static_cast<size_t>(INT_MAX - 32));
    // Padding adds 1 to 16 bytes; 16 input bytes fill all 32.
    std::vector<unsigned char> out(data.size() + 16, 0);
    int encryptedLen = aes256encrypt(data.data(), static_cast<int>(data.size()), key.data(), iv.data(), out.data());
    QORVA_CHECK(encryptedLen > 0);
    out.resize(static_cast<size_t>(encryptedLen));
    return out;
}

std::vector<unsigned char> aes256decrypt(std::vector<unsigned char> const& data, std::vector<unsigned char> const& key,
                                         std::vector<unsigned char> const& iv)
{
    CheckKeyAndIv(key, iv);
    if (data.empty())
        return {};
    QORVA_CHECK(data.size() <= static_cast<size_t>(INT_MAX - 32));
    // One spare block: the library asks for it although a single-shot CBC decryption never uses it.
    std::vector<unsigned char> out(data.size() + 16, 0);
    int decryptedLen = aes256decrypt(data.data(), static_cast<int>(data.size()), key.data(), iv.data(), out.data());
    // A lone padding block decrypts to 0 bytes and throws here; the vector encrypt makes none, as
    // it returns early on empty data.
    QORVA_CHECK(decryptedLen > 0);
    out.resize(static_cast<size_t>(decryptedLen));
    return out;
}

} // namespace Qorva
