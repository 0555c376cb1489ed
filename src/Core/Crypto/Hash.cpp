/*
 * Computes MD5, SHA-1, SHA-256 and SHA-512 digests through OpenSSL's EVP interface. A descriptor's
 * GetHash creates a Hash whose context is already initialised for that algorithm; HashBytes and
 * HashInt32 feed it, and GetHashValue takes the result. Taking the value sets _finalized, after
 * which all three of these methods throw.
 */
#include "Core/Crypto/Hash.h"

#include <new>

#include <openssl/evp.h>

#include "Core/Framework/Exception.h"

namespace Qorva {

namespace {

// Never returns null: it throws instead. The context is freed before the second throw because no
// Hash owns it yet.
EVP_MD_CTX* NewContext(EVP_MD const* md)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx)
        throw std::bad_alloc();
    if (EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        throw RuntimeException("Digest initialisation failed.");
    }
    return ctx;
}

} // namespace

Algorithm::Algorithm(char const* name) : _name(name) {}

Algorithm::~Algorithm() = default;

HashAlgorithm::HashAlgorithm(char const* name, int digestSize) : Algorithm(name), _digestSize(digestSize) {}

Hash::Hash(NeverNull<HashAlgorithm> const& algorithm, EVP_MD const* md)
    : _algorithm(algorithm), _finalized(false), _ctx(NewContext(md))
{
}

// Duplicates the running digest state, so a shared prefix can be hashed once and continued in two
// ways. The finalized flag is copied as well.
Hash::Hash(Hash const& other) : _algorithm(other._algorithm), _finalized(other._finalized), _ctx(EVP_MD_CTX_new())
{
    if (!_ctx)
        throw std::bad_alloc();
    if (EVP_MD_CTX_copy_ex(_ctx, other._ctx) != 1) {
        // The destructor does not run for an object whose constructor throws, so the context is
        // freed by hand.
        EVP_MD_CTX_free(_ctx);
        throw RuntimeException("Digest copy failed.");
    }
}

Hash::~Hash()
{
    EVP_MD_CTX_free(_ctx);
}

void Hash::HashBytes(NeverNull<Buffer> const& data, int offset, int count)
{
    if (_finalized)
        throw HashAlreadyFinalizedException();
    if (count <= 0)
        return;
    // Subtracting avoids the overflow that offset + count could cause. With a Buffer of 10 bytes
    // and a count of 3, offset 7 passes and 8 throws.
    if (offset < 0 || offset > data->_size - count)
        throw IndexOutOfRangeException("Out Of Range");
    EVP_DigestUpdate(_ctx, data->_data + offset, static_cast<size_t>(count));
}

NeverNullTransfer<Buffer> Hash::GetHashValue()
{
    if (_finalized)
        throw HashAlreadyFinalizedException();
    _finalized = true;
    // OpenSSL writes the full digest length of the EVP_MD, so _digestSize has to match the digest
    // chosen in the Hash subclass.
    Buffer* value = new Buffer(_algorithm->_digestSize);
    unsigned int length = 0;
    EVP_DigestFinal_ex(_ctx, value->_data, &length);
    return NeverNullTransfer<Buffer>(value);
}

void Hash::HashInt32(int value)
{
    if (_finalized)
        throw HashAlreadyFinalizedException();
    // Shifting the unsigned value gives the same bytes on any machine: 258 becomes 00 00 01 02,
    // and -2 becomes FF FF FF FE.
    uint32_t v = static_cast<uint32_t>(value);
    unsigned char bytes[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                              static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    EVP_DigestUpdate(_ctx, bytes, sizeof bytes);
}

MD5Hash::MD5Hash(NeverNull<HashAlgorithm> const& algorithm) : Hash(algorithm, EVP_md5()) {}
Sha1Hash::Sha1Hash(NeverNull<HashAlgorithm> const& algorithm) : Hash(algorithm, EVP_sha1()) {}
Sha256Hash::Sha256Hash(NeverNull<HashAlgorithm> const& algorithm) : Hash(algorithm, EVP_sha256()) {}
Sha512Hash::Sha512Hash(NeverNull<HashAlgorithm> const& algorithm) : Hash(algorithm, EVP_sha512()) {}

MD5Alg::MD5Alg() : HashAlgorithm("md5", 16) {}
Sha1::Sha1() : HashAlgorithm("sha1", 20) {}
Sha256::Sha256() : HashAlgorithm("sha256", 32) {}
Sha512::Sha512() : HashAlgorithm("sha512", 64) {}

NeverNullTransfer<Hash> MD5Alg::GetHash()
{
    return NeverNullTransfer<Hash>(new MD5Hash(NeverNull<HashAlgorithm>(this)));
}
NeverNullTransfer<Hash> Sha1::GetHash()
{
    return NeverNullTransfer<Hash>(new Sha1Hash(NeverNull<HashAlgorithm>(this)));
}
NeverNullTransfer<Hash> Sha256::GetHash()
{
    return NeverNullTransfer<Hash>(new Sha256Hash(NeverNull<HashAlgorithm>(this)));
}
NeverNullTransfer<Hash> Sha512::GetHash()
{
    return NeverNullTransfer<Hash>(new Sha512Hash(NeverNull<HashAlgorithm>(this)));
}

} // namespace Qorva
