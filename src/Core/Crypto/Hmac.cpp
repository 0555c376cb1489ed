/*
 * Computes HMAC-SHA256 and leaves the raw result in _digest and its Base64 text in _hmacBase64.
 * GenerateHmac does it in one call for a File; a stream goes through PrepareForStream, any number
 * of Add calls and FinalizeStream. Both ways use Init, Finish and the single _ctx, so an object
 * runs one computation at a time and starting another drops the one in progress.
 */
#include "Core/Crypto/Hmac.h"

#include <string>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "Core/Framework/XTrace.h"

namespace Qorva {

namespace {

int const PieceSize = 16384;

} // namespace

// The 32 bytes are the SHA-256 output size, which Finish compares with the length it gets.
Hmac::Hmac(NeverNull<Buffer> const& key) : _digest(32), _key(key.ptr()), _ctx(nullptr) {}

Hmac::~Hmac()
{
    EVP_MAC_CTX_free(_ctx);
}

bool Hmac::Init()
{
    EVP_MAC_CTX_free(_ctx);
    _ctx = nullptr;
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac) {
        _ctx = EVP_MAC_CTX_new(mac);
        // The context holds its own reference to the algorithm, so the fetched one can go now. If
        // the fetch failed, _ctx is still null and the test below reports it.
        EVP_MAC_free(mac);
    }
    char digest[] = "SHA256";
    // A length of 0 makes the library measure the string itself.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    // An empty key is a valid HMAC key; the library wants a non-null pointer for it.
    static unsigned char const emptyKey[1] = {0};
    unsigned char const* keyBytes = _key->_size > 0 ? _key->_data : emptyKey;
    size_t keyLength = _key->_size > 0 ? static_cast<size_t>(_key->_size) : 0;
    if (!_ctx || EVP_MAC_init(_ctx, keyBytes, keyLength, params) != 1) {
        XTrace::Error("HMAC_Init_ex() failed.");
        EVP_MAC_CTX_free(_ctx);
        _ctx = nullptr;
        return false;
    }
    return true;
}

bool Hmac::Finish()
{
    size_t length = 0;
    if (!_ctx || EVP_MAC_final(_ctx, _digest._data, &length, static_cast<size_t>(_digest._size)) != 1 ||
        length != static_cast<size_t>(_digest._size)) {
        XTrace::Error("HMAC_Final() failed");
        return false;
    }
    // With the context gone, a further Add or FinalizeStream fails until the next Init.
    EVP_MAC_CTX_free(_ctx);
    _ctx = nullptr;

    BIO* b64 = BIO_new(BIO_f_base64());
    BIO* sink = BIO_new(BIO_s_mem());
    if (!b64 || !sink) {
        // The two are not chained yet, so each is freed alone; freeing a null BIO does nothing.
        BIO_free(b64);
        BIO_free(sink);
        XTrace::Error("Error converting HMAC to base64");
        return false;
    }
    // Without this flag the encoder would add line breaks, and the text would not be the plain 44
    // characters.
    BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
    BIO* chain = BIO_push(b64, sink);
    if (BIO_write(chain, _digest._data, _digest._size) <= 0) {
        XTrace::Error("Error converting HMAC to base64");
        BIO_free_all(chain);
        return false;
    }
    // Base64 works on groups of 3 bytes. Of the 32 digest bytes, the last 2 form an incomplete
    // group that comes out, with its padding, only on the flush.
    if (BIO_flush(chain) != 1)
        XTrace::Error("BIO_Flush failed");
    char* text = nullptr;
    long textLength = BIO_get_mem_data(sink, &text);
    // The text pointer refers to memory owned by the sink, so the copy has to be made before the
    // chain is freed.
    _hmacBase64.Copy(std::string(text ? text : "", text && textLength > 0 ? static_cast<size_t>(textLength) : 0));
    BIO_free_all(chain);
    return true;
}

bool Hmac::GenerateHmac(File& file)
{
    if (!Init())
        return false;
    file.SeekToBeginningOfFile();
    Buffer piece(PieceSize);
    while (true) {
        int count = 0;
        if (file.ReadBinary(piece._data, piece._size, count) != 0) {
            XTrace::Error("Error reading file to HMAC.");
            return false;
        }
        if (count == 0)
            break;
        if (EVP_MAC_update(_ctx, piece._data, static_cast<size_t>(count)) != 1) {
            XTrace::Error("HMAC_Update() failed.");
            return false;
        }
    }
    return Finish();
}

bool Hmac::PrepareForStream()
{
    return Init();
}

bool Hmac::Add(NeverNull<Buffer> const& data, int count)
{
    if (count < 0 || count > data->_size) {
        XTrace::Error("HMAC_Update() failed.");
        return false;
    }
    return Add(data->_data, static_cast<size_t>(count));
}

bool Hmac::Add(unsigned char const* data, size_t count)
{
    // Zero bytes are accepted even with a null pointer, but only once a computation has been
    // prepared.
    if (!_ctx || (count > 0 && (data == nullptr || EVP_MAC_update(_ctx, data, count) != 1))) {
        XTrace::Error("HMAC_Update() failed.");
        return false;
    }
    return true;
}

bool Hmac::FinalizeStream()
{
    return Finish();
}

} // namespace Qorva
