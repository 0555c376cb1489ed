// RsaKey: an RSA public key loaded from the Base64 text of a PEM "PUBLIC KEY" block.
#pragma once

#include "Core/Buffers/Buffer.h"
#include "Core/Strings/IString.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace Qorva {

class RsaKey
{
public:
    RsaKey();
    virtual ~RsaKey();

    RsaKey(RsaKey const&) = delete;
    RsaKey& operator=(RsaKey const&) = delete;

    // The text is one line of Base64 without line breaks. On failure the key is empty.
    bool LoadFromBase64String(IString const& text);

    // The public key, null until loaded; owned here. Writers hand it to OpenSSL directly
    // (EVP_PKEY_encrypt with OAEP padding wraps an output file's AES key).
    EVP_PKEY* _rsa;
    // The last Base64 text given to LoadFromBase64String.
    Buffer _base64;
};

} // namespace Qorva
