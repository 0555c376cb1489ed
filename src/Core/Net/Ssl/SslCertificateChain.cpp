/*
 * Collects PEM certificates into a list and turns that list into an X509_STORE. Both loaders put
 * their bytes behind a memory BIO and let ReadCertificates append what it finds, so repeated loads
 * add up. The store is a snapshot: certificates loaded after InitializeAsStore are absent from it
 * until that method runs again.
 */
#include "Core/Net/Ssl/SslCertificateChain.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "Core/Buffers/Buffer.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/IString.h"

namespace Qorva {

SslCertificateChain::SslCertificateChain() : _store(nullptr) {}

SslCertificateChain::~SslCertificateChain()
{
    // The store holds its own reference to a certificate added to it, so the list's references are
    // released separately from the store.
    for (int i = 0; i < _certificates.Count(); ++i)
        X509_free(_certificates[i]);
    _certificates.Clear();
    X509_STORE_free(_store);
    _store = nullptr;
}

BIO* SslCertificateChain::OpenBase64Text(IString const& text, Buffer& decoded)
{
    int length = text.IsNull() ? 0 : text.GetLength();
    // Base64 gives three bytes for four characters, so the text's length is room enough: 8
    // characters decode to at most 6 bytes.
    decoded.Reallocate(length);
    int total = 0;
    if (length > 0) {
        BIO* source = BIO_new_mem_buf(text.GetPtr(), length);
        BIO* filter = BIO_new(BIO_f_base64());
        if (source != nullptr && filter != nullptr) {
            BIO_set_flags(filter, BIO_FLAGS_BASE64_NO_NL);
            // Once pushed, both BIOs are freed through the chain; the else branch has no chain and
            // frees them singly.
            BIO* chain = BIO_push(filter, source);
            while (total < length) {
                int read = BIO_read(chain, decoded._data + total, length - total);
                if (read <= 0)
                    break;
                total += read;
            }
            BIO_free_all(chain);
        } else {
            BIO_free(source);
            BIO_free(filter);
        }
    }
    // BIO_new_mem_buf refuses a null pointer, so empty input points at this byte with length 0.
    static unsigned char const nothing = 0;
    return BIO_new_mem_buf(total > 0 ? decoded._data : &nothing, total);
}

void SslCertificateChain::ReadCertificates(BIO* input)
{
    for (;;) {
        X509* certificate = PEM_read_bio_X509(input, nullptr, nullptr, nullptr);
        if (certificate == nullptr)
            break;
        _certificates.Add(certificate);
    }
    // The reader ends on "no start line"; a stale entry would confuse later TLS calls.
    ERR_clear_error();
}

bool SslCertificateChain::LoadFromMetaTag(IString const& text)
{
    Buffer decoded;
    BIO* input = OpenBase64Text(text, decoded);
    if (input != nullptr) {
        ReadCertificates(input);
        BIO_free(input);
    }
    return true;
}

bool SslCertificateChain::LoadFromFile(IString const& path)
{
    Buffer contents;
    if (!File::LoadFileIntoBuffer(NeverNull<Buffer>(&contents, __LINE__), path, 0)) {
        XTrace::Error("Failed to load file {0,s}", FormatArgs(path));
        return false;
    }
    static unsigned char const nothing = 0;
    BIO* input = BIO_new_mem_buf(contents._size > 0 ? contents._data : &nothing, contents._size);
    if (input == nullptr)
        return false;
    ReadCertificates(input);
    BIO_free(input);
    return true;
}

bool SslCertificateChain::InitializeAsStore()
{
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr)
        return false;
    for (int i = 0; i < _certificates.Count(); ++i)
        X509_STORE_add_cert(store, _certificates[i]);
    ERR_clear_error();
    // The old store is released after the new one exists, so a failed allocation leaves it in
    // place.
    X509_STORE_free(_store);
    _store = store;
    return true;
}

} // namespace Qorva
