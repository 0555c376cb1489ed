// RsaOaep: wrapping a short secret (an output file's AES key) under an RSA public key with OAEP
// padding, SHA-1 and MGF1 with SHA-1, no label - what the holders of the private key unwrap.
#pragma once

#include "Core/Buffers/Buffer.h"

namespace Qorva {

class RsaKey;

class RsaOaep
{
public:
    // On success `wrapped` holds exactly the key's modulus length in bytes. On failure (no key,
    // a key too short for the input, a library failure) false with the library's error code,
    // 0 when it gave none; the caller logs it. Nothing is logged here.
    static bool Encrypt(RsaKey const& key, Buffer const& plain, Buffer& wrapped, unsigned long& errorCode);
};

} // namespace Qorva
