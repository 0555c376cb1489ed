// The embedded meta tag: both block layouts load; a bad signature or payload, an unknown layout
// and blocks whose length or text end lead outside the block are refused without reading
// beyond it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Strings/String.h"
#include "FileFormats/Embedded/EmbeddedMetaTag.h"
#include "Support/CapturingTrace.h"
#include "Support/MetaTagFixtures.h"
#include "Support/TestCertificates.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

using Qorva::Test::MetaTagDocument;
using Qorva::Test::MetaTagKeys;

// The size is passed along, so NUL bytes inside a block are copied like others and do not end it.
Buffer Bytes(std::string const& text)
{
    Buffer buffer;
    buffer.Copy(text.data(), static_cast<int>(text.size()));
    return buffer;
}

class EmbeddedMetaTagTest : public ::testing::Test
{
protected:
    // The state's own start-up lines are not the tests' business.
    void SetUp() override { _state.Trace().Clear(); }
    // LoadBlock replaces the tag for the whole process, so it is emptied here; otherwise a later
    // test could load the block this one left.
    void TearDown() override { ReplaceEmbeddedMetaTag(Buffer(), Buffer()); }

    // Loads the block as the program's embedded tag, opened with the maker's public key.
    bool LoadBlock(OstivMetaTag& tag, std::string const& block, std::string const& pem)
    {
        ReplaceEmbeddedMetaTag(Bytes(block), Bytes(pem));
        return tag.PlatformLinuxInit();
    }
    // The messages of the error lines in trace order, without their eight-character "[ERROR] "
    // prefix. Lines of other levels are left out.
    std::vector<std::string> Errors()
    {
        std::vector<std::string> errors;
        for (std::string const& text : _state.Trace().Texts())
            if (text.rfind("[ERROR] ", 0) == 0)
                errors.push_back(text.substr(8));
        return errors;
    }

    static std::string Document()
    {
        // Sets one value of each kind that BothLayoutsLoad looks at: an id, a public key and an
        // enabled toggle.
        MetaTagDocument document = MetaTagDocument::Valid();
        document.collectorId = "embedded-7";
        document.qorva2Key = MetaTagKeys::Shared().OutputKeyBase64();
        document.features = {{"a", "true"}};
        return document.Xml();
    }

    Qorva::Test::ScopedStaticState _state;
};

TEST_F(EmbeddedMetaTagTest, BothLayoutsLoad)
{
    MetaTagKeys const& keys = MetaTagKeys::Shared();
    std::string const xml = Document();
    struct Case
    {
        char const* what;
        std::string block;
    } const cases[] = {
        {"signed", Qorva::Test::SignedBlock(xml, keys.makerKeyPath)},
        {"encrypted", Qorva::Test::EncryptedBlock(xml, keys.makerKeyPath)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The loader's offsets are counted against this size, so a fixture block of another length
        // would make the test meaningless; the ASSERT stops there.
        ASSERT_EQ(c.block.size(), static_cast<size_t>(EmbeddedMetaTagSize));
        OstivMetaTag tag;
        EXPECT_TRUE(LoadBlock(tag, c.block, keys.makerPublicPem));
        EXPECT_TRUE(tag._valid);
        EXPECT_EQ(Qorva::Test::Text(tag.CollectorId), "embedded-7");
        EXPECT_NE(tag._publicKey._rsa, nullptr);
        EXPECT_TRUE(tag.IsFeatureEnabled(String("a")));
        // The text must come back exactly, without the padding, NUL or signature that stood behind
        // it in the block.
        EXPECT_EQ(Qorva::Test::Text(tag._xml), xml);
        EXPECT_TRUE(Errors().empty());
    }
}

// Documents that fill the signed layout to its last byte load; one byte more is refused.
TEST_F(EmbeddedMetaTagTest, TheSignedTextMayEndAtTheLastOffsetThatLeavesRoomForTheSignature)
{
    MetaTagKeys const& keys = MetaTagKeys::Shared();
    std::string const xml = Document();
    // One byte is for the NUL and 256 are for the signature. With the text in bytes 0 to longest -
    // 1, the NUL stands at longest and the signature fills longest + 1 up to the block's last
    // byte.
    int const longest = EmbeddedMetaTagSize - 1 - 256;
    // Blanks behind the root element leave the XML well formed. The document must not be longer
    // than longest, because the unsigned subtraction would wrap round.
    std::string padded = xml + std::string(static_cast<size_t>(longest) - xml.size(), ' ');
    OstivMetaTag tag;
    EXPECT_TRUE(LoadBlock(tag, Qorva::Test::SignedBlock(padded, keys.makerKeyPath), keys.makerPublicPem));

    // The text runs one byte further, so a whole signature no longer fits behind its NUL.
    std::string block = Qorva::Test::SignedBlock(padded, keys.makerKeyPath);
    // The NUL moves from longest to longest + 1, over the first signature byte. That leaves 255
    // bytes behind it, one too few, so the format check has to refuse the block before any
    // signature is verified.
    block[static_cast<size_t>(longest)] = ' ';
    block[static_cast<size_t>(longest) + 1] = '\0';
    // Without this, lines of the first load would count among the errors compared below.
    _state.Trace().Clear();
    OstivMetaTag refused;
    EXPECT_FALSE(LoadBlock(refused, block, keys.makerPublicPem));
    EXPECT_EQ(Errors(), (std::vector<std::string>{"Invalid embedded MetaTag format",
                                                  "Exception caught ValidateEmbedded(_metaBuffer, _publicKeyPem)"}));
}

TEST_F(EmbeddedMetaTagTest, RefusedBlocksGiveTheirLinesAndAFalseLoad)
{
    MetaTagKeys const& keys = MetaTagKeys::Shared();
    std::string const xml = Document();
    std::string const signedBlock = Qorva::Test::SignedBlock(xml, keys.makerKeyPath);
    std::string const encryptedBlock = Qorva::Test::EncryptedBlock(xml, keys.makerKeyPath);
    // A well-formed RSA key that does not belong to the maker, so blocks made with it fail on the
    // key alone and not on their layout.
    std::string const otherKey = Qorva::Test::TestCertificates::Shared().ClientCa().keyPath;

    std::string badSignature = signedBlock;
    // Byte 20 is behind "<?xml ", so the layout is still recognised and the changed text reaches
    // the signature check.
    badSignature[20] ^= 1;
    std::string badKeyBlock = encryptedBlock;
    // The header takes 12 bytes, so this changes byte 10 of the RSA block that follows it and
    // leaves the length field intact.
    badKeyBlock[12 + 10] ^= 1;

    std::string const invalid = "Invalid embedded MetaTag format";
    std::string const validateFailed = "Exception caught ValidateEmbedded(_metaBuffer, _publicKeyPem)";
    std::string const signatureFailed =
        "Exception caught VerifyRsaSignature::Verify(bufferPtr, signaturePayload, pemPtr)";
    std::string const payloadFailed =
        "Exception caught RsaEncryption::PublicDecrypt(encryptedPayload, decryptedPayload, pkPtr)";
    // The length cases stand on both sides of the limit: 12 + (size - 12) ends exactly at the
    // block's end, and size - 11 goes one byte past it. With 0xFFFFFFFF, a 32-bit sum with the
    // header's 12 would wrap to 11 and seem to fit. The text without NUL fills the whole block, so
    // a search for its end must stop at the block's edge.
    struct Case
    {
        char const* what;
        std::string block;
        std::string pem;
        std::vector<std::string> errors; // the beginnings of the last lines, in order
    } const cases[] = {
        {"a changed text byte", badSignature, keys.makerPublicPem, {signatureFailed}},
        {"signed with another key", Qorva::Test::SignedBlock(xml, otherKey), keys.makerPublicPem, {signatureFailed}},
        {"encrypted with another key", Qorva::Test::EncryptedBlock(xml, otherKey), keys.makerPublicPem,
         {"Unable to decrypt. Error ", payloadFailed}},
        {"a damaged RSA block", badKeyBlock, keys.makerPublicPem, {"Unable to decrypt. Error ", payloadFailed}},
        {"a length of zero", Qorva::Test::PadBlock(Qorva::Test::EncryptedHeader(0, "")), keys.makerPublicPem,
         {"Unable to decrypt. The input of 0 bytes is shorter than the RSA block of 256 bytes.", payloadFailed}},
        {"the largest length that fits: read, then refused as a payload",
         Qorva::Test::PadBlock(Qorva::Test::EncryptedHeader(EmbeddedMetaTagSize - 12, "")), keys.makerPublicPem,
         {"Unable to decrypt. Error ", payloadFailed}},
        {"a length one past the block", Qorva::Test::PadBlock(Qorva::Test::EncryptedHeader(EmbeddedMetaTagSize - 11, "")),
         keys.makerPublicPem, {invalid, validateFailed}},
        {"the largest length field", Qorva::Test::PadBlock(Qorva::Test::EncryptedHeader(0xFFFFFFFFu, "")), keys.makerPublicPem,
         {invalid, validateFailed}},
        {"a text without NUL", std::string(static_cast<size_t>(EmbeddedMetaTagSize), 'x').replace(0, 6, "<?xml "),
         keys.makerPublicPem, {invalid, validateFailed}},
        {"an unknown layout", Qorva::Test::PadBlock(""), keys.makerPublicPem, {invalid, validateFailed}},
        {"a text without the XML declaration", Qorva::Test::SignedBlock(xml.substr(xml.find("<Ostiv")), keys.makerKeyPath),
         keys.makerPublicPem, {invalid, validateFailed}},
        {"no public key", signedBlock, "", {"Exception caught LoadEmbeddedPem(exeName, pemPtr)"}},
        {"a key that is not PEM", signedBlock, "not a key",
         {"Unable to read RSA key for signature verification.", signatureFailed}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        _state.Trace().Clear();
        OstivMetaTag tag;
        EXPECT_FALSE(LoadBlock(tag, c.block, c.pem));
        EXPECT_FALSE(tag._valid);
        std::vector<std::string> errors = Errors();
        // Also keeps the unsigned subtraction below from wrapping when fewer lines were logged
        // than expected.
        ASSERT_GE(errors.size(), c.errors.size());
        // Just the tail is compared, as lower layers may log lines first: with three lines logged
        // and one expected, the comparison starts at index 2.
        size_t first = errors.size() - c.errors.size();
        for (size_t i = 0; i < c.errors.size(); ++i)
            EXPECT_EQ(errors[first + i].rfind(c.errors[i], 0), 0u) << errors[first + i];
    }
}

TEST_F(EmbeddedMetaTagTest, ADamagedCiphertextIsRefused)
{
    MetaTagKeys const& keys = MetaTagKeys::Shared();
    std::string block = Qorva::Test::EncryptedBlock(Document(), keys.makerKeyPath);
    // Changing the last byte of the second-last cipher block changes the padding byte of the
    // text the same way, which can then never be valid padding.
    uint32_t length = static_cast<unsigned char>(block[8]) | static_cast<unsigned char>(block[9]) << 8;
    // The ciphertext ends at 12 + length - 1 and its last 16-byte block starts at 12 + length -
    // 16, so this is the byte just before that block. Valid padding bytes are 1 to 16; XOR with
    // 0x5A sets bit 0x40 in them, as in 0x01 to 0x5B or 0x10 to 0x4A, which is out of range. The
    // length is put together from two bytes, so the payload must stay below 65536 bytes.
    block[12 + length - 17] ^= 0x5A;
    OstivMetaTag tag;
    EXPECT_FALSE(LoadBlock(tag, block, keys.makerPublicPem));
    std::vector<std::string> errors = Errors();
    ASSERT_FALSE(errors.empty());
    // The test asks just for an exception line at the end and leaves open which step raised it.
    EXPECT_EQ(errors.back().rfind("Exception caught ", 0), 0u) << errors.back();
}

TEST_F(EmbeddedMetaTagTest, ABuildWithoutEmbeddedTagFailsAtTheKey)
{
    // With block and key both empty, the single expected line shows that the key is loaded first
    // and that its failure ends the load before the block is looked at.
    ReplaceEmbeddedMetaTag(Buffer(), Buffer());
    OstivMetaTag tag;
    EXPECT_FALSE(tag.FromEmbedded(String("brenvale")));
    EXPECT_EQ(Errors(), std::vector<std::string>{"Exception caught LoadEmbeddedPem(exeName, pemPtr)"});
}

} // namespace
} // namespace Qorva
