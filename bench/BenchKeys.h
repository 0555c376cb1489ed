// The output-file benchmarks' key: the public half of a PEM file, as the meta tag carries it.
#pragma once

#include <string>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "Core/Buffers/Buffer.h"
#include "Core/Crypto/RsaKey.h"
#include "Core/Encoding/Base64.h"
#include "Core/Strings/String.h"

namespace Qorva::Bench {

// The file may hold the private or the public key; the key is loaded from the Base64 of the
// public half's PEM text.
inline bool LoadKey(std::string const& path, RsaKey& key)
{
    BIO* in = BIO_new_file(path.c_str(), "r");
    if (in == nullptr)
        return false;
    EVP_PKEY* pkey = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
    if (pkey == nullptr)
    {
        BIO_reset(in);
        pkey = PEM_read_bio_PUBKEY(in, nullptr, nullptr, nullptr);
    }
    BIO_free(in);
    if (pkey == nullptr)
        return false;
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(out, pkey);
    char* text = nullptr;
    long length = BIO_get_mem_data(out, &text);
    Buffer pem;
    pem.Copy(text, static_cast<int>(length));
    BIO_free(out);
    EVP_PKEY_free(pkey);
    String base64;
    Base64::Encode(NeverNull<Buffer>(&pem), base64);
    return key.LoadFromBase64String(base64);
}

} // namespace Qorva::Bench
