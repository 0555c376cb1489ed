/*
 * Converts between Buffers and Base64 text by pushing bytes through an OpenSSL chain of a Base64
 * filter and a memory BIO. Encode writes into the filter and collects text from the memory end;
 * Decode reads from the filter, which pulls text from the memory end. Until the two BIOs are
 * linked each is freed by itself, afterwards both go with the chain.
 */
#include "Core/Encoding/Base64.h"

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <string>

#include "Core/Framework/XTrace.h"
#include "Core/Strings/String.h"

namespace Qorva {

void Base64::Encode(NeverNull<Buffer> const& data, String& result)
{
    BIO* b64 = BIO_new(BIO_f_base64());
    BIO* sink = BIO_new(BIO_s_mem());
    if (!b64 || !sink) {
        BIO_free(b64);
        BIO_free(sink);
        XTrace::Error("Error converting binary buffer to base64");
        return;
    }
    BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
    BIO* chain = BIO_push(b64, sink);

    int size = data->_size;
    if (size <= 0 || BIO_write(chain, data->_data, size) <= 0) {
        XTrace::Error("Error converting binary buffer to base64");
        BIO_free_all(chain);
        return;
    }
    // The filter holds back an incomplete group of three bytes until the flush, which also adds
    // the padding: the single byte 0x41 comes out as "QQ==" only here.
    if (BIO_flush(chain) != 1)
        XTrace::Error("BIO_Flush failed");

    char* text = nullptr;
    // The pointer leads into the sink's own memory, so the text is copied before the chain is
    // freed.
    long length = BIO_get_mem_data(sink, &text);
    result.Copy(std::string(text ? text : "", text && length > 0 ? static_cast<size_t>(length) : 0));
    BIO_free_all(chain);
}

void Base64::Decode(String const& text, NeverNull<Buffer>& result)
{
    int length = text.GetLength();
    if (text.IsNull() || length <= 0) {
        result->Reallocate(0);
        return;
    }
    BIO* source = BIO_new_mem_buf(text.GetPtr(), length);
    BIO* b64 = BIO_new(BIO_f_base64());
    if (!source || !b64) {
        BIO_free(source);
        BIO_free(b64);
        result->Reallocate(0);
        return;
    }
    BIO_set_flags(b64, BIO_FLAGS_BASE64_NO_NL);
    BIO* chain = BIO_push(b64, source);

    // Decoded bytes are never more than the text's length.
    Buffer decoded(length);
    int total = 0;
    while (total < length) {
        // One read may give fewer bytes than asked for, so reading goes on until the end or an
        // error; what was decoded by then is kept.
        int n = BIO_read(chain, decoded._data + total, length - total);
        if (n <= 0)
            break;
        total += n;
    }
    BIO_free_all(chain);
    result->Copy(decoded._data, total);
}

} // namespace Qorva
