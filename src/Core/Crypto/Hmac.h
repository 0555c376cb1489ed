// Hmac: HMAC-SHA256 under a caller's key over a File or streamed Buffers, kept as Base64 text.
#pragma once

#include <cstddef>

#include "Core/Buffers/Buffer.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/IO/File.h"
#include "Core/Strings/String.h"

typedef struct evp_mac_ctx_st EVP_MAC_CTX;

namespace Qorva {

class Hmac
{
public:
    // The key is borrowed: the caller keeps it alive for the object's life.
    explicit Hmac(NeverNull<Buffer> const& key);
    virtual ~Hmac();

    Hmac(Hmac const&) = delete;
    Hmac& operator=(Hmac const&) = delete;

    // The whole file, read from its beginning.
    bool GenerateHmac(File& file);
    bool PrepareForStream();
    // The first `count` bytes of the Buffer.
    bool Add(NeverNull<Buffer> const& data, int count);
    bool Add(unsigned char const* data, size_t count);
    bool FinalizeStream();

    Buffer _digest;
    // 44 characters of RFC 4648 Base64 once a computation has finished.
    String _hmacBase64;

private:
    bool Init();
    bool Finish();
    Buffer* _key;
    EVP_MAC_CTX* _ctx;
};

} // namespace Qorva
