// Digests: the HashAlgorithm descriptors (md5, sha1, sha256, sha512) and their running Hash computations.
#pragma once

#include "Core/Buffers/Buffer.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/String.h"

typedef struct evp_md_ctx_st EVP_MD_CTX;
typedef struct evp_md_st EVP_MD;

namespace Qorva {

class Hash;

class Algorithm
{
public:
    explicit Algorithm(char const* name);
    virtual ~Algorithm();
    String _name;
};

class HashAlgorithm : public Algorithm
{
public:
    HashAlgorithm(char const* name, int digestSize);
    // A new computation of this algorithm, owned by the caller.
    virtual NeverNullTransfer<Hash> GetHash() = 0;
    int _digestSize;
};

class Hash
{
public:
    Hash(NeverNull<HashAlgorithm> const& algorithm, EVP_MD const* md);
    // Forks a running computation.
    Hash(Hash const& other);
    Hash& operator=(Hash const&) = delete;
    virtual ~Hash();

    // Throws HashAlreadyFinalizedException once the value was taken (also for count <= 0),
    // IndexOutOfRangeException when offset + count runs past the Buffer.
    virtual void HashBytes(NeverNull<Buffer> const& data, int offset, int count);
    // Allowed once; a second call throws HashAlreadyFinalizedException.
    virtual NeverNullTransfer<Buffer> GetHashValue();
    // The value as 4 bytes, most significant first.
    void HashInt32(int value);

    bool IsFinalized() const { return _finalized; }

protected:
    NeverNull<HashAlgorithm> _algorithm;
    bool _finalized;
    EVP_MD_CTX* _ctx;
};

class MD5Hash : public Hash { public: explicit MD5Hash(NeverNull<HashAlgorithm> const& algorithm); };
class Sha1Hash : public Hash { public: explicit Sha1Hash(NeverNull<HashAlgorithm> const& algorithm); };
class Sha256Hash : public Hash { public: explicit Sha256Hash(NeverNull<HashAlgorithm> const& algorithm); };
class Sha512Hash : public Hash { public: explicit Sha512Hash(NeverNull<HashAlgorithm> const& algorithm); };

class MD5Alg : public HashAlgorithm { public: MD5Alg(); NeverNullTransfer<Hash> GetHash() override; };
class Sha1 : public HashAlgorithm { public: Sha1(); NeverNullTransfer<Hash> GetHash() override; };
class Sha256 : public HashAlgorithm { public: Sha256(); NeverNullTransfer<Hash> GetHash() override; };
class Sha512 : public HashAlgorithm { public: Sha512(); NeverNullTransfer<Hash> GetHash() override; };

} // namespace Qorva
