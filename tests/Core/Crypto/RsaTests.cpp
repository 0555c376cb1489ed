/*
 * Tests RSA key loading, SHA-256 signatures and the hybrid RSA plus AES block, using the openssl
 * command as the other party. Keys are generated once for the suite and shared by the tests, while
 * trace state and working files belong to a single test. Data made by openssl goes into the code
 * under test, and its output goes back to openssl, so an error made the same way in both
 * directions can't hide. Rejected input is told apart by the trace line it leaves, which is why
 * the loops clear the trace before a case.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Buffers/Buffer.h"
#include "Core/Crypto/RsaEncryption.h"
#include "Core/Crypto/RsaKey.h"
#include "Core/Crypto/VerifyRsaSignature.h"
#include "Core/Framework/Exception.h"
#include "Core/Strings/String.h"
#include "Support/CapturingTrace.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"

namespace Qorva {
namespace {

using ::Qorva::Test::Base64Encode;
using ::Qorva::Test::ReadWholeFile;
using ::Qorva::Test::RunCommandOrThrow;
using ::Qorva::Test::TemporaryDirectory;
using ::Qorva::Test::WriteWholeFile;

// Turns raw bytes into the hex text that openssl takes after -K and -iv. Reading them as unsigned
// char matters: a negative char shifted right would index before the digits table. Byte 0xAB gives
// 'a' (0xAB >> 4 = 10) and then 'b' (0xAB & 15 = 11).
std::string Hex(std::string const& bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

Buffer BufferOf(std::string const& bytes)
{
    Buffer buffer;
    buffer.Copy(bytes.data(), static_cast<int>(bytes.size()));
    return buffer;
}

// The size is passed explicitly because signatures and ciphertext may contain zero bytes, which
// would end a C string early.
std::string BytesOf(Buffer const& buffer)
{
    return std::string(reinterpret_cast<char const*>(buffer._data), static_cast<size_t>(buffer._size));
}

// Keys are made for each run with the openssl command; none is kept in the tree.
struct KeySet
{
    // Must stay the first member: the path initialisers below call dir.File, and members are
    // initialised in order of declaration.
    TemporaryDirectory dir{"data-rsa"};
    std::string privatePath = dir.File("private.pem");
    std::string publicPath = dir.File("public.pem");
    std::string otherPublicPath = dir.File("other-public.pem");
    std::string ecPublicPath = dir.File("ec-public.pem");
    std::string privatePem;
    std::string publicPem;
    std::string otherPublicPem;
    std::string ecPublicPem;

    KeySet()
    {
        // These two private keys serve just to derive public ones, so their paths stay local and
        // their text is not read back.
        std::string otherPrivate = dir.File("other-private.pem");
        std::string ecPrivate = dir.File("ec-private.pem");
        // The 2048-bit size is relied on further down: signatures and RSA blocks are taken to be
        // 2048 / 8 = 256 bytes long.
        RunCommandOrThrow(
            {"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", privatePath});
        RunCommandOrThrow({"openssl", "pkey", "-in", privatePath, "-pubout", "-out", publicPath});
        RunCommandOrThrow(
            {"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", otherPrivate});
        RunCommandOrThrow({"openssl", "pkey", "-in", otherPrivate, "-pubout", "-out", otherPublicPath});
        RunCommandOrThrow(
            {"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", ecPrivate});
        RunCommandOrThrow({"openssl", "pkey", "-in", ecPrivate, "-pubout", "-out", ecPublicPath});
        privatePem = ReadWholeFile(privatePath);
        publicPem = ReadWholeFile(publicPath);
        otherPublicPem = ReadWholeFile(otherPublicPath);
        ecPublicPem = ReadWholeFile(ecPublicPath);
    }
};

class RsaTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, so the slow key generation is not repeated for
    // every test.
    static void SetUpTestSuite() { _keys = new KeySet(); }
    static void TearDownTestSuite()
    {
        delete _keys;
        _keys = nullptr;
    }

    Qorva::Test::ScopedStaticState _state;
    TemporaryDirectory _dir{"data-rsa-case"};
    // Set between SetUpTestSuite and TearDownTestSuite and null outside them. The tests share it,
    // so they must not change it.
    static KeySet* _keys;

    // Looks for a part of the trace text, so a case may name just the stable piece of a message.
    bool Logged(std::string const& part) { return _state.Trace().Contains(part); }

    // A hybrid block as the embedded meta tag carries it, made with the openssl command:
    // the 48-byte key block under the private key, then the data under AES-256-CBC.
    std::string CliHybridBlock(std::string const& keyBlock, std::string const& data)
    {
        std::string keyPath = _dir.File("keyblock");
        std::string rsaPath = _dir.File("rsablock");
        std::string dataPath = _dir.File("data");
        std::string encPath = _dir.File("data.enc");
        WriteWholeFile(keyPath, keyBlock);
        WriteWholeFile(dataPath, data);
        // With PKCS#1 padding and no digest option, pkeyutl signs the input bytes as they are. The
        // public key can therefore recover the key block itself, not a hash of it.
        RunCommandOrThrow({"openssl", "pkeyutl", "-sign", "-inkey", _keys->privatePath, "-pkeyopt",
                           "rsa_padding_mode:pkcs1", "-in", keyPath, "-out", rsaPath});
        std::string block = ReadWholeFile(rsaPath);
        // Encrypting empty data would still add a 16-byte padding block, so the bare RSA block is
        // returned instead. This also lets a caller pass a key block under 32 bytes, for which the
        // substr(32, 16) below would throw.
        if (data.empty())
            return block;
        // Bytes 0 to 31 of the key block are the AES-256 key and bytes 32 to 47 are the IV. The
        // enc command pads the data to whole 16-byte blocks.
        RunCommandOrThrow({"openssl", "enc", "-aes-256-cbc", "-K", Hex(keyBlock.substr(0, 32)), "-iv",
                           Hex(keyBlock.substr(32, 16)), "-in", dataPath, "-out", encPath});
        return block + ReadWholeFile(encPath);
    }
};

KeySet* RsaTest::_keys = nullptr;

std::string KeyBlock()
{
    std::string block;
    // Fixed bytes that all differ: 37 is odd, so 48 steps modulo 256 don't repeat. They run 11,
    // 48, 85 and so on, wrapping at i = 7, where 270 becomes 14. A swapped or shifted part of the
    // block would thus be noticed.
    for (int i = 0; i < 48; ++i)
        block.push_back(static_cast<char>(i * 37 + 11));
    return block;
}

TEST_F(RsaTest, PublicKeyLoadsOnlyFromBase64OfAPublicKeyBlock)
{
    struct Case
    {
        char const* name;
        std::string text;
        bool loads;
    };
    std::vector<Case> cases = {
        {"public key", Base64Encode(_keys->publicPem), true},
        {"private key", Base64Encode(_keys->privatePem), false},
        {"EC public key", Base64Encode(_keys->ecPublicPem), false},
        {"empty text", "", false},
        {"PEM text not in Base64", _keys->publicPem, false},
        {"not Base64 at all", "%%%% not a key %%%%", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the message of an earlier failed case would satisfy the check of a later
        // one.
        _state.Trace().Clear();
        RsaKey key;
        EXPECT_EQ(key.LoadFromBase64String(String(c.text)), c.loads);
        EXPECT_EQ(key._rsa != nullptr, c.loads);
        // The key keeps the text it was given even when loading fails.
        EXPECT_EQ(BytesOf(key._base64), c.text);
        EXPECT_EQ(Logged("[INFO ] Base64 string is not a RSA key in PEM format.  Error: "), !c.loads);
    }
}

TEST_F(RsaTest, SignatureFromTheOpensslCommandVerifies)
{
    std::string data = "meta tag block <ostiv>signed content</ostiv>\n";
    std::string dataPath = _dir.File("signed");
    std::string sigPath = _dir.File("signature");
    WriteWholeFile(dataPath, data);
    RunCommandOrThrow({"openssl", "dgst", "-sha256", "-sign", _keys->privatePath, "-out", sigPath, dataPath});
    std::string signature = ReadWholeFile(sigPath);

    struct Case
    {
        char const* name;
        std::string data;
        std::string signature;
        std::string key;
        bool valid;
        bool keyError;
    };
    // Flipping the lowest bit turns the 't' at index 5 into 'u', the smallest change the hash has
    // to catch.
    std::string changedData = data;
    changedData[5] = static_cast<char>(changedData[5] ^ 1);
    std::string changedSignature = signature;
    changedSignature[100] = static_cast<char>(changedSignature[100] ^ 1);
    // A bad signature and an unreadable key both make Verify return false. The keyError flag
    // separates them, and also demands that a plain mismatch doesn't log the key message.
    std::vector<Case> cases = {
        {"as signed", data, signature, _keys->publicPem, true, false},
        {"one data byte changed", changedData, signature, _keys->publicPem, false, false},
        {"one signature byte changed", data, changedSignature, _keys->publicPem, false, false},
        {"signature cut short", data, signature.substr(0, 128), _keys->publicPem, false, false},
        {"empty signature", data, "", _keys->publicPem, false, false},
        {"another key", data, signature, _keys->otherPublicPem, false, false},
        {"key not PEM", data, signature, "not a key", false, true},
        {"private key given", data, signature, _keys->privatePem, false, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        _state.Trace().Clear();
        Buffer dataBuffer = BufferOf(c.data);
        Buffer signatureBuffer = BufferOf(c.signature);
        Buffer keyBuffer = BufferOf(c.key);
        EXPECT_EQ(VerifyRsaSignature::Verify(NeverNull<Buffer>(&dataBuffer), NeverNull<Buffer>(&signatureBuffer),
                                             NeverNull<Buffer>(&keyBuffer)),
                  c.valid);
        EXPECT_EQ(Logged("[ERROR] Unable to read RSA key for signature verification."), c.keyError);
    }
}

TEST_F(RsaTest, SignedDataVerifiesWithTheOpensslCommand)
{
    std::string data(5000, 'x');
    Buffer dataBuffer = BufferOf(data);
    Buffer signature;
    Buffer keyBuffer = BufferOf(_keys->privatePem);
    ASSERT_TRUE(VerifyRsaSignature::SignData(NeverNull<Buffer>(&dataBuffer), NeverNull<Buffer>(&signature),
                                             NeverNull<Buffer>(&keyBuffer)));
    // The signature fills the modulus whatever the data length: 5000 bytes in, 256 out.
    EXPECT_EQ(signature._size, 256);
    std::string dataPath = _dir.File("data");
    std::string sigPath = _dir.File("sig");
    WriteWholeFile(dataPath, data);
    WriteWholeFile(sigPath, BytesOf(signature));
    EXPECT_NE(
        RunCommandOrThrow({"openssl", "dgst", "-sha256", "-verify", _keys->publicPath, "-signature", sigPath, dataPath})
            .find("Verified OK"),
        std::string::npos);
}

TEST_F(RsaTest, HybridBlockFromTheOpensslCommandOpens)
{
    std::string keyBlock = KeyBlock();
    struct Case
    {
        char const* name;
        std::string data;
        std::string expected;
    };
    std::string document = "<ostivMetaTag><collector>qorva</collector></ostivMetaTag>\n";
    // The 64-byte case is an exact multiple of 16, so padding adds a whole block and the AES part
    // is 80 bytes. Decryption has to drop that last block completely to return 64 bytes.
    std::vector<Case> cases = {
        {"RSA block alone gives the key block", "", keyBlock},
        {"block with data gives the data", document, document},
        {"data of a whole number of AES blocks", std::string(64, 'q'), std::string(64, 'q')},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Buffer input = BufferOf(CliHybridBlock(keyBlock, c.data));
        Buffer output;
        Buffer key = BufferOf(_keys->publicPem);
        ASSERT_TRUE(RsaEncryption::PublicDecrypt(NeverNull<Buffer>(&input), NeverNull<Buffer>(&output),
                                                 NeverNull<Buffer>(&key)));
        EXPECT_EQ(BytesOf(output), c.expected);
    }
}

TEST_F(RsaTest, HybridBlocksThatCannotBeOpenedAreRefused)
{
    std::string full = CliHybridBlock(KeyBlock(), "payload that follows the RSA block");
    // A key block too short to hold the AES key and IV, with data behind it.
    std::string shortKey = CliHybridBlock(std::string(16, 'k'), "") + std::string(32, 'd');
    struct Case
    {
        char const* name;
        std::string input;
        std::string key;
        char const* line;
    };
    // The cases fail at different stages: the first recovers its 16-byte key block but needs 48,
    // the second has 100 bytes where the RSA block takes 256, the third fails in the RSA step and
    // the last has no usable key. The expected line shows which stage refused.
    std::vector<Case> cases = {
        {"key block shorter than key and IV", shortKey, _keys->publicPem, "too few for the AES key and IV"},
        {"input shorter than one RSA block", full.substr(0, 100), _keys->publicPem, "shorter than the RSA block"},
        {"another public key", full, _keys->otherPublicPem, "[ERROR] Unable to decrypt. Error "},
        {"key that is not PEM", full, "garbage", "[ERROR] Unable to read RSA key for decryption."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        _state.Trace().Clear();
        Buffer input = BufferOf(c.input);
        Buffer output;
        Buffer key = BufferOf(c.key);
        EXPECT_FALSE(RsaEncryption::PublicDecrypt(NeverNull<Buffer>(&input), NeverNull<Buffer>(&output),
                                                  NeverNull<Buffer>(&key)));
        EXPECT_TRUE(Logged(c.line));
    }
}

TEST_F(RsaTest, DamagedAesDataThrowsFromTheAesStep)
{
    std::string full = CliHybridBlock(KeyBlock(), "payload that follows the RSA block");
    // The 34-byte payload is encrypted to 48 bytes, and cutting 5 leaves 43, which is not a
    // multiple of 16. The RSA block in front is untouched, so the key block is still recovered and
    // the failure comes from AES.
    Buffer input = BufferOf(full.substr(0, full.size() - 5));
    Buffer output;
    Buffer key = BufferOf(_keys->publicPem);
    // Unlike the refusals in the test above, this failure arrives as an exception, so callers of
    // PublicDecrypt have to handle both.
    EXPECT_THROW(
        RsaEncryption::PublicDecrypt(NeverNull<Buffer>(&input), NeverNull<Buffer>(&output), NeverNull<Buffer>(&key)),
        FailedValidationException);
}

TEST_F(RsaTest, PrivateEncryptMakesABlockTheOpensslCommandOpens)
{
    std::string data = "data for the embedded block, longer than one AES block of sixteen bytes";
    Buffer input = BufferOf(data);
    Buffer output;
    Buffer privateKey = BufferOf(_keys->privatePem);
    ASSERT_TRUE(RsaEncryption::PrivateEncrypt(NeverNull<Buffer>(&input), NeverNull<Buffer>(&output),
                                              NeverNull<Buffer>(&privateKey)));
    std::string block = BytesOf(output);
    // The data is 71 bytes, so 71 / 16 + 1 = 5 AES blocks make 80 bytes, and the total is 256 + 80
    // = 336. It is an ASSERT because the block is split at offset 256 below.
    ASSERT_EQ(block.size(), 256 + (data.size() / 16 + 1) * 16);

    std::string rsaPath = _dir.File("rsa");
    std::string keyPath = _dir.File("key");
    std::string encPath = _dir.File("enc");
    WriteWholeFile(rsaPath, block.substr(0, 256));
    WriteWholeFile(encPath, block.substr(256));
    // The reverse of the signing step in CliHybridBlock: verifyrecover removes the padding and
    // writes out the key block.
    RunCommandOrThrow({"openssl", "pkeyutl", "-verifyrecover", "-pubin", "-inkey", _keys->publicPath, "-pkeyopt",
                       "rsa_padding_mode:pkcs1", "-in", rsaPath, "-out", keyPath});
    std::string keyBlock = ReadWholeFile(keyPath);
    ASSERT_EQ(keyBlock.size(), 48u);
    // With no -out option, the plaintext goes to standard output, which the helper returns for the
    // comparison.
    EXPECT_EQ(RunCommandOrThrow({"openssl", "enc", "-d", "-aes-256-cbc", "-K", Hex(keyBlock.substr(0, 32)), "-iv",
                                 Hex(keyBlock.substr(32)), "-in", encPath}),
              data);

    Buffer publicKey = BufferOf(_keys->publicPem);
    Buffer opened;
    ASSERT_TRUE(RsaEncryption::PublicDecrypt(NeverNull<Buffer>(&output), NeverNull<Buffer>(&opened),
                                             NeverNull<Buffer>(&publicKey)));
    EXPECT_EQ(BytesOf(opened), data);

    // A fresh key and IV for every block.
    Buffer second;
    ASSERT_TRUE(RsaEncryption::PrivateEncrypt(NeverNull<Buffer>(&input), NeverNull<Buffer>(&second),
                                              NeverNull<Buffer>(&privateKey)));
    // The input and the private key are the same, so the AES parts can differ only through a new
    // key or IV.
    EXPECT_NE(BytesOf(second).substr(256), block.substr(256));
}

} // namespace
} // namespace Qorva
