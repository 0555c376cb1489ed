// The embedded meta tag: the build's block and key, the two block layouts and the load from them.
#include "FileFormats/Embedded/EmbeddedMetaTag.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "Core/Crypto/RsaEncryption.h"
#include "Core/Crypto/VerifyRsaSignature.h"
#include "Core/Encoding/Utf8.h"
#include "Core/Framework/Checks.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/ProcessUtilities.h"
#include "Core/Framework/XTrace.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/SecureWipe.h"
#include "Core/Strings/String.h"

// Written by the build from its settings (empty arrays without them).
namespace Qorva::EmbeddedBuild {
extern unsigned char const Block[];
extern int const BlockSize;
extern unsigned char const PublicKeyPem[];
extern int const PublicKeyPemSize;
} // namespace Qorva::EmbeddedBuild

// A failed step of the embedded load: FailedValidationException with the step's text, which the
// load logs; the text never carries any of the block's content.
#define QORVA_EMBEDDED_STEP(condition, text)                                                      \
    do {                                                                                          \
        if (!(condition))                                                                         \
            ::Qorva::OnValidationFailed(text, __FILE__, __LINE__, __func__, __PRETTY_FUNCTION__); \
    } while (0)

namespace Qorva {

namespace {

int const SignatureSize = 256;
// "ENCMETA", one byte nobody reads, the payload's length (32 bits, little-endian), the payload.
int const LengthOffset = 8;
int const PayloadOffset = 12;

char const SignedStart[] = "<?xml ";
char const EncryptedStart[] = "ENCMETA";

// The bytes in use: the build's, or what ReplaceEmbeddedMetaTag put in their place.
struct EmbeddedSource
{
    std::mutex lock;
    bool replaced = false;
    Buffer block;
    Buffer pem;
};

EmbeddedSource& Source()
{
    static EmbeddedSource source;
    return source;
}

// Copies the replacement when there is one, else the build's bytes; false when empty.
bool CopyOut(Buffer EmbeddedSource::*replacement, unsigned char const* built, int builtSize, Buffer& out)
{
    EmbeddedSource& source = Source();
    std::lock_guard<std::mutex> guard(source.lock);
    if (source.replaced) {
        Buffer const& bytes = source.*replacement;
        out.Copy(bytes._data, bytes._size);
    } else {
        out.Copy(built, builtSize);
    }
    return out._size > 0;
}

bool BeginsWith(Buffer const& block, char const* text)
{
    size_t length = std::strlen(text);
    return block._size >= static_cast<int>(length) && std::memcmp(block._data, text, length) == 0;
}

uint32_t ReadLittleEndian32(unsigned char const* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

bool InvalidFormat()
{
    XTrace::Error("Invalid embedded MetaTag format");
    return false;
}

} // namespace

bool LoadEmbeddedPem(IString const&, NeverNull<Buffer>& pem)
{
    return CopyOut(&EmbeddedSource::pem, EmbeddedBuild::PublicKeyPem, EmbeddedBuild::PublicKeyPemSize, *pem);
}

bool LoadEmbedded(IString const&, NeverNull<Buffer>& block)
{
    return CopyOut(&EmbeddedSource::block, EmbeddedBuild::Block, EmbeddedBuild::BlockSize, *block);
}

void ReplaceEmbeddedMetaTag(Buffer const& block, Buffer const& pem)
{
    EmbeddedSource& source = Source();
    std::lock_guard<std::mutex> guard(source.lock);
    source.block.Copy(block._data, block._size);
    source.pem.Copy(pem._data, pem._size);
    source.replaced = true;
}

Shared<OstivMetaTag> OstivMetaTag::MakeFromEmbedded()
{
    Shared<OstivMetaTag> tag(new OstivMetaTag());
    if (!tag->FromEmbedded(String(GetProgramName())))
        ThrowNoEmbeddedMetaTag();
    return tag;
}

bool OstivMetaTag::PlatformLinuxInit()
{
    return PlatformInit(String(""));
}

bool OstivMetaTag::PlatformInit(IString const& programName)
{
    return FromEmbedded(programName);
}

bool OstivMetaTag::FromEmbedded(IString const& exeName)
{
    try {
        Buffer publicKeyPem;
        NeverNull<Buffer> pemPtr(&publicKeyPem, __LINE__);
        QORVA_EMBEDDED_STEP(LoadEmbeddedPem(exeName, pemPtr), "LoadEmbeddedPem(exeName, pemPtr)");
        NeverNull<Buffer> bufferPtr(&_metaBuffer, __LINE__);
        QORVA_EMBEDDED_STEP(LoadEmbedded(exeName, bufferPtr), "LoadEmbedded(exeName, bufferPtr)");
        QORVA_EMBEDDED_STEP(ValidateEmbedded(_metaBuffer, publicKeyPem), "ValidateEmbedded(_metaBuffer, _publicKeyPem)");
        std::unique_ptr<FixedString> text(Utf8::ToString(NeverNull<Buffer>(&_metaBuffer, __LINE__)).Release());
        _xml = *text;
        return ParseXmlString();
    } catch (Exception const& e) {
        XTrace::Error("Exception caught {0,s}", FormatArgs(String(e.getMessage().std_str())));
        return false;
    }
}

bool OstivMetaTag::ValidateEmbedded(Buffer& block, Buffer& pem)
{
    NeverNull<Buffer> pemPtr(&pem, __LINE__);
    if (BeginsWith(block, SignedStart)) {
        void const* end = std::memchr(block._data, 0, static_cast<size_t>(block._size));
        // The signature must lie inside the block after the text's NUL.
        if (end == nullptr)
            return InvalidFormat();
        int length = static_cast<int>(static_cast<unsigned char const*>(end) - block._data);
        if (length + 1 + SignatureSize > block._size)
            return InvalidFormat();
        Buffer signature;
        signature.Copy(block._data + length + 1, SignatureSize);
        NeverNull<Buffer> signaturePayload(&signature, __LINE__);
        block.Resize(length);
        NeverNull<Buffer> bufferPtr(&block, __LINE__);
        QORVA_EMBEDDED_STEP(VerifyRsaSignature::Verify(bufferPtr, signaturePayload, pemPtr),
                            "VerifyRsaSignature::Verify(bufferPtr, signaturePayload, pemPtr)");
        return true;
    }
    if (BeginsWith(block, EncryptedStart)) {
        if (block._size < PayloadOffset)
            return InvalidFormat();
        uint32_t length = ReadLittleEndian32(block._data + LengthOffset);
        // A length beyond the block's end would read past it.
        if (length > static_cast<uint32_t>(block._size - PayloadOffset))
            return InvalidFormat();
        Buffer encrypted;
        encrypted.Copy(block._data + PayloadOffset, static_cast<int>(length));
        Buffer decrypted;
        NeverNull<Buffer> encryptedPayload(&encrypted, __LINE__);
        NeverNull<Buffer> decryptedPayload(&decrypted, __LINE__);
        NeverNull<Buffer> pkPtr(&pem, __LINE__);
        QORVA_EMBEDDED_STEP(RsaEncryption::PublicDecrypt(encryptedPayload, decryptedPayload, pkPtr),
                            "RsaEncryption::PublicDecrypt(encryptedPayload, decryptedPayload, pkPtr)");
        // The opened document ends in a zero byte, as the signed layout's text does.
        block.Reallocate(decrypted._size + 1);
        std::memcpy(block._data, decrypted._data, static_cast<size_t>(decrypted._size));
        // The document holds the client's private key.
        SecureWipe(decrypted._data, static_cast<size_t>(decrypted._size));
        return true;
    }
    return InvalidFormat();
}

} // namespace Qorva
