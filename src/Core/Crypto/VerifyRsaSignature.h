// VerifyRsaSignature: RSA PKCS#1 v1.5 signatures over the SHA-256 digest of a Buffer.
#pragma once

#include "Core/Buffers/Buffer.h"
#include "Core/Framework/Reference/Reference.h"

namespace Qorva {

class VerifyRsaSignature
{
public:
    // The key is PEM text of a "PUBLIC KEY" block (not Base64 of it).
    static bool Verify(NeverNull<Buffer> const& data, NeverNull<Buffer> const& signature,
                       NeverNull<Buffer> const& publicKeyPem);
    // The key is PEM text of an RSA private key without pass phrase; the signature Buffer is
    // reallocated to the key's modulus size.
    static bool SignData(NeverNull<Buffer> const& data, NeverNull<Buffer> const& signature,
                         NeverNull<Buffer> const& privateKeyPem);
};

} // namespace Qorva
