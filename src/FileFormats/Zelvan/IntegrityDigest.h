// IntegrityDigest: the integrity value of an entry's stored bytes, computed piece by piece:
// Base64 HMAC-SHA256 under the package's key, or Base64 SHA-256 when no key is given.
#pragma once

#include <memory>

#include "Core/Buffers/Buffer.h"
#include "Core/Framework/Reference/Reference.h"

namespace Qorva {

class Hash;
class Hmac;
class Sha256;
class String;

class IntegrityDigest
{
public:
    // The key is borrowed and must outlive the digest.
    explicit IntegrityDigest(CanBeNull<Buffer> const& key);
    ~IntegrityDigest();

    IntegrityDigest(IntegrityDigest const&) = delete;
    IntegrityDigest& operator=(IntegrityDigest const&) = delete;

    // False when the HMAC cannot be prepared.
    bool Start();
    // The first `count` bytes of the piece.
    bool Add(Buffer& piece, int count);
    bool Finish(String& base64);

private:
    std::unique_ptr<Sha256> _algorithm;
    std::unique_ptr<Hmac> _hmac;
    std::unique_ptr<Hash> _hash;
};

} // namespace Qorva
