// RsaEncryption: the hybrid block - an RSA block (PKCS#1 v1.5, private-key operation) holding
// a 32-byte AES-256 key and a 16-byte IV, followed by AES-256-CBC data under them.
#pragma once

#include "Core/Buffers/Buffer.h"
#include "Core/Framework/Reference/Reference.h"

namespace Qorva {

class RsaEncryption
{
public:
    // Opens a block with the public key (PEM "PUBLIC KEY" text). A block of exactly one RSA
    // block gives the decrypted RSA bytes. A bad AES padding block throws
    // FailedValidationException from the AES helper.
    static bool PublicDecrypt(NeverNull<Buffer> const& input, NeverNull<Buffer> const& output,
                              NeverNull<Buffer> const& publicKeyPem);
    // Makes a block of the input with the private key (PEM, no pass phrase) and a fresh AES
    // key and IV. An empty input throws from the AES helper.
    static bool PrivateEncrypt(NeverNull<Buffer> const& input, NeverNull<Buffer> const& output,
                               NeverNull<Buffer> const& privateKeyPem);
};

} // namespace Qorva
