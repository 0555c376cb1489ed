// Meta-tag documents, meta files and embedded blocks for the tests, made from the test
// certificate set (nothing of it is kept in the tree).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Support/TestFiles.h"

namespace Qorva::Test {

// The children of a meta-tag document in the order the reader takes them. Texts are written
// escaped; an empty optional member is left out, a required one is written empty.
struct MetaTagDocument
{
    std::string serverCert;
    std::string clientCert;
    std::string clientKey;
    std::string userDisplayFirstName = "Ann";
    std::string userDisplayLastName = "Lee";
    std::string userDisplayCompany = "Brenvale Test";
    std::string webSeriviceUrl;
    std::string appUrl;
    std::string collectorId;
    std::string qorva2Key;
    std::string managedFirstName;
    std::string managedLastName;
    std::string managedCompany;
    std::string managedEmail;
    std::string logo;
    std::vector<std::string> defaultAssetTypes;
    std::string uploaderWebSeriviceUrl;
    // Name and the "enabled" text; an empty text leaves the attribute out.
    std::vector<std::pair<std::string, std::string>> features;
    std::vector<std::pair<std::string, std::string>> settings;

    // A valid tag: the test client certificate and key, the test CA as the trusted server
    // certificate; nothing else but the user's names.
    static MetaTagDocument Valid();
    std::string Xml() const;
};

// RSA key pairs for the tags: one that signs and opens embedded blocks (the maker's), and one
// whose public half is a tag's Qorva2Key. Both are keys of the test certificate set.
struct MetaTagKeys
{
    std::string makerKeyPath;
    std::string makerPublicPem;
    std::string outputPublicPem;
    std::string OutputKeyBase64() const;

    static MetaTagKeys const& Shared();
};

// The whole 32,769-byte block, zero-padded.
// Signed: the text, a NUL and the SHA-256 signature (openssl dgst -sign) of the text.
std::string SignedBlock(std::string const& xml, std::string const& signingKeyPath);
// "ENCMETA", one byte, the little-endian length and the payload: an RSA block (openssl pkeyutl
// -sign, PKCS#1 padding) over a fresh AES-256 key and IV, then the text under them (openssl enc
// -aes-256-cbc).
std::string EncryptedBlock(std::string const& xml, std::string const& signingKeyPath);
// Any bytes laid out as the encrypted layout's header with the given length field.
std::string EncryptedHeader(uint32_t length, std::string const& payload);
std::string PadBlock(std::string bytes);

} // namespace Qorva::Test
