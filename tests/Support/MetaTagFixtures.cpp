/*
 * Builds meta-tag XML and packs it into fixed-size embedded blocks, either signed or encrypted. A
 * test fills a document, for instance from Valid(), turns it into text with Xml() and hands that
 * text and a private key path to SignedBlock or EncryptedBlock. Both do their cryptography by
 * running openssl on files in a temporary directory, and both finish in PadBlock, which fixes the
 * size.
 */
#include "Support/MetaTagFixtures.h"

#include <cstdint>
#include <mutex>
#include <stdexcept>

#include "Support/Subprocess.h"
#include "Support/TestCertificates.h"

namespace Qorva::Test {

namespace {

int const BlockSize = 32769;

// One pass over the input, so the ampersands it writes itself are not escaped again. Apostrophes
// stay as they are, which is enough because Xml() puts attribute values in double quotes.
std::string Escaped(std::string const& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The name goes in unescaped, so it must already be a valid element name.
void Leaf(std::string& out, char const* name, std::string const& value, bool required)
{
    if (value.empty() && !required)
        return;
    out += std::string("<") + name + ">" + Escaped(value) + "</" + name + ">\n";
}

std::string PublicPem(std::string const& keyPath)
{
    TemporaryDirectory work("metakey");
    RunCommandOrThrow({"openssl", "pkey", "-in", keyPath, "-pubout", "-out", work.File("public.pem")});
    return ReadWholeFile(work.File("public.pem"));
}

std::string Hex(std::string const& bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string out;
    // The bytes must be unsigned: a negative char would shift to a negative index into the digits.
    // 0xAB gives 10 and 11, so "ab".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

MetaTagDocument MetaTagDocument::Valid()
{
    TestCertificates const& certificates = TestCertificates::Shared();
    MetaTagDocument document;
    document.serverCert = certificates.Ca().CertificateBase64();
    document.clientCert = certificates.Client().CertificateBase64();
    document.clientKey = certificates.Client().KeyBase64();
    return document;
}

std::string MetaTagDocument::Xml() const
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OstivMetaTag>\n";
    Leaf(out, "ServerCert", serverCert, true);
    Leaf(out, "ClientCert", clientCert, true);
    Leaf(out, "ClientKey", clientKey, true);
    Leaf(out, "UserDisplayFirstName", userDisplayFirstName, true);
    Leaf(out, "UserDisplayLastName", userDisplayLastName, true);
    Leaf(out, "UserDisplayCompany", userDisplayCompany, true);
    Leaf(out, "WebSeriviceUrl", webSeriviceUrl, false);
    Leaf(out, "AppUrl", appUrl, false);
    Leaf(out, "CollectorId", collectorId, false);
    Leaf(out, "Qorva2Key", qorva2Key, true);
    Leaf(out, "ManagedFirstName", managedFirstName, false);
    Leaf(out, "ManagedLastName", managedLastName, false);
    Leaf(out, "ManagedCompany", managedCompany, false);
    Leaf(out, "ManagedEmail", managedEmail, false);
    Leaf(out, "Logo", logo, false);
    // One element for each entry, passed as required, so an empty entry still gives an empty
    // element; an empty list gives none.
    for (std::string const& type : defaultAssetTypes)
        Leaf(out, "DefaultAssetTypes", type, true);
    Leaf(out, "UploaderWebSeriviceUrl", uploaderWebSeriviceUrl, false);
    for (auto const& [name, enabled] : features) {
        out += "<Feature name=\"" + Escaped(name) + "\"";
        if (!enabled.empty())
            out += " enabled=\"" + Escaped(enabled) + "\"";
        out += "/>\n";
    }
    for (auto const& [name, value] : settings)
        out += "<Setting name=\"" + Escaped(name) + "\" value=\"" + Escaped(value) + "\"/>\n";
    return out + "</OstivMetaTag>\n";
}

std::string MetaTagKeys::OutputKeyBase64() const
{
    return Base64Encode(outputPublicPem);
}

// The lock lets threads ask for the keys at once, and the object is never deleted, so the
// reference stays good until the program ends.
MetaTagKeys const& MetaTagKeys::Shared()
{
    static std::mutex lock;
    static MetaTagKeys* keys = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (keys == nullptr) {
        TestCertificates const& certificates = TestCertificates::Shared();
        auto* made = new MetaTagKeys();
        made->makerKeyPath = certificates.Untrusted().keyPath;
        made->makerPublicPem = PublicPem(made->makerKeyPath);
        made->outputPublicPem = PublicPem(certificates.OtherHost().keyPath);
        // Set last: if an openssl run above throws, the pointer is still null and the next call
        // tries again.
        keys = made;
    }
    return *keys;
}

std::string PadBlock(std::string bytes)
{
    // Content of exactly 32769 bytes passes and gets no padding; one byte more throws, since
    // resize would silently cut it off.
    if (bytes.size() > static_cast<size_t>(BlockSize))
        throw std::runtime_error("block content of " + std::to_string(bytes.size()) + " bytes does not fit");
    bytes.resize(BlockSize, '\0');
    return bytes;
}

std::string SignedBlock(std::string const& xml, std::string const& signingKeyPath)
{
    TemporaryDirectory work("metablock");
    WriteWholeFile(work.File("text"), xml);
    RunCommandOrThrow({"openssl", "dgst", "-sha256", "-sign", signingKeyPath, "-out", work.File("signature"),
                       work.File("text")});
    // The signature covers the text alone, so the NUL that marks where the text ends is not part
    // of what is verified.
    return PadBlock(xml + std::string(1, '\0') + ReadWholeFile(work.File("signature")));
}

std::string EncryptedBlock(std::string const& xml, std::string const& signingKeyPath)
{
    TemporaryDirectory work("metablock");
    // 48 random bytes: the first 32 become the AES-256 key and the last 16 the CBC IV.
    RunCommandOrThrow({"openssl", "rand", "-out", work.File("keyiv"), "48"});
    std::string keyAndIv = ReadWholeFile(work.File("keyiv"));
    WriteWholeFile(work.File("text"), xml);
    // Signs the 48 raw bytes without hashing them, so the public key recovers the key and IV
    // themselves.
    RunCommandOrThrow({"openssl", "pkeyutl", "-sign", "-inkey", signingKeyPath, "-pkeyopt", "rsa_padding_mode:pkcs1",
                       "-in", work.File("keyiv"), "-out", work.File("rsa")});
    RunCommandOrThrow({"openssl", "enc", "-aes-256-cbc", "-K", Hex(keyAndIv.substr(0, 32)), "-iv",
                       Hex(keyAndIv.substr(32, 16)), "-in", work.File("text"), "-out", work.File("cipher")});
    // The RSA block comes first; its length is that of the signing key's modulus, which tells
    // where the cipher text starts.
    std::string payload = ReadWholeFile(work.File("rsa")) + ReadWholeFile(work.File("cipher"));
    return PadBlock(EncryptedHeader(static_cast<uint32_t>(payload.size()), payload));
}

// The length is written as given and not compared with the payload, so a caller can build a header
// that disagrees with its content. The header takes 12 bytes: 7 of text, 1 and 4 of length.
std::string EncryptedHeader(uint32_t length, std::string const& payload)
{
    std::string bytes = "ENCMETA";
    bytes += '\x01';
    // Lowest byte first: a length of 0x0102 is written as 02 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>((length >> shift) & 0xFF);
    return bytes + payload;
}

} // namespace Qorva::Test
