/*
 * Signs the joined session texts with a certificate's private key through OpenSSL's digest-signing
 * calls and leaves the result as Base64 text. The timestamp has to be written before signing
 * because it is part of the signed bytes; a change to one of the three texts afterwards leaves a
 * signature that no longer matches them. A failing OpenSSL step logs an error and returns false
 * before the signature text is written.
 */
#include "WebServices/WebServiceSessionAuth.h"

#include <openssl/evp.h>

#include <memory>

#include "Core/Buffers/Buffer.h"
#include "Core/Encoding/Base64.h"
#include "Core/Framework/XTrace.h"
#include "Core/Net/Ssl/SslCertificate.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StringCat.h"
#include "Core/Time/DateTime.h"

namespace Qorva {

namespace {

// Lets the unique_ptr release the context on the early failure returns as well as on success.
struct DigestContextFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

WebServiceSessionAuth::WebServiceSessionAuth() = default;

WebServiceSessionAuth::~WebServiceSessionAuth() = default;

void WebServiceSessionAuth::SetTimestamp(DateTime& time)
{
    time.FormatXsdDataTime(Timestamp);
}

bool WebServiceSessionAuth::GenerateSignature(SslCertificate& certificate)
{
    // The order of the three texts is part of what is signed: a verifier has to join them in the
    // same order.
    StringCat joined(0);
    joined.Append(Protocol);
    joined.Append(Timestamp);
    joined.Append(CollectorId);
    XTrace::Info("WebServiceSessionAuth: {0,s}", FormatArgs(joined));

    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!context) {
        XTrace::Error("Failed to create the message digest context for WebServiceSessionAuth::GenerateSignature()");
        return false;
    }
    EVP_PKEY* key = certificate.GetPrivateKey();
    if (key == nullptr || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1) {
        XTrace::Error("WebServiceSessionAuth::GenerateSignature() EVP_DigestSignInit() failed.");
        return false;
    }
    if (EVP_DigestSignUpdate(context.get(), joined.GetPtr(), static_cast<size_t>(joined.GetLength())) != 1) {
        XTrace::Error("WebServiceSessionAuth::GenerateSignature() EVP_DigestSignUpdate() failed.");
        return false;
    }
    // With a null buffer the call signs nothing yet and gives the largest size the signature may
    // take.
    size_t length = 0;
    if (EVP_DigestSignFinal(context.get(), nullptr, &length) != 1 || length == 0) {
        XTrace::Error("WebServiceSessionAuth::GenerateSignature() EVP_DigestSignFinal() failed.");
        return false;
    }
    Buffer signature(static_cast<int>(length));
    if (EVP_DigestSignFinal(context.get(), signature.GetData(), &length) != 1) {
        XTrace::Error("WebServiceSessionAuth::GenerateSignature() EVP_DigestSignFinal() failed.");
        return false;
    }
    // The second call sets length to the bytes really written, which for some key types is below
    // that maximum; unused bytes must not be encoded.
    signature.Resize(static_cast<int>(length));
    Base64::Encode(NeverNull<Buffer>(&signature), Signature);
    XTrace::Info("Signature: {0,n} characters", FormatArgs(Signature.GetLength()));
    return true;
}

} // namespace Qorva
