/*
 * Checks how certificates, keys and chains are loaded from Base64 text and from files, and what a
 * holder contains after a partial or failed load. Most tests run a table of cases, each with a
 * fresh holder, and look at the return value and at the certificate and key separately, since one
 * can be present without the other. The material comes from a shared set of test certificates, and
 * copies under other names go into a temporary directory. Error cases are also checked through the
 * messages the NetState has logged.
 */
#include <gtest/gtest.h>
#include <string>

#include "Core/Net/Ssl/SslCertificate.h"
#include "Core/Net/Ssl/SslCertificateChain.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/String.h"
#include "Core/Net/NetTestSupport.h"
#include "Support/TestCertificates.h"
#include "Support/TestFiles.h"

namespace Qorva::NetTest {
namespace {

using Qorva::Test::TestCertificates;

TestCertificates const& Certificates()
{
    return TestCertificates::Shared();
}

class SslCertificateTest : public ::testing::Test
{
protected:
    NetState state;
    // Copies made here last as long as the test's fixture. Rows of one table need different names,
    // since a second copy under the same name would go to the same path.
    Qorva::Test::TemporaryDirectory directory{"net-certificates"};

    // A copy of `source` under a chosen name, since the loaders go by the name's ending.
    std::string CopyAs(std::string const& source, std::string const& name)
    {
        std::string path = directory.File(name);
        Qorva::Test::WriteWholeFile(path, Qorva::Test::ReadWholeFile(source));
        return path;
    }
};

TEST_F(SslCertificateTest, MetaTagClientCertificateAndKeyLoadFromBase64)
{
    struct Case
    {
        char const* name;
        std::string certificate;
        std::string key;
        bool result;
        bool hasCertificate;
        bool hasKey;
    };
    auto const& client = Certificates().Client();
    // The certificate is kept even if the key then fails, though the result is false. The other
    // way round nothing is kept: with a garbled certificate the good key is not stored either.
    Case const rows[] = {
        {"both", client.CertificateBase64(), client.KeyBase64(), true, true, true},
        {"key missing", client.CertificateBase64(), Qorva::Test::Base64Encode("no key here"), false, true, false},
        {"certificate garbled", Qorva::Test::Base64Encode("-----BEGIN CERTIFICATE-----\nAAAA\n"), client.KeyBase64(), false,
         false, false},
        {"empty", "", "", false, false, false},
    };
    for (Case const& row : rows) {
        SCOPED_TRACE(row.name);
        SslCertificate holder;
        EXPECT_EQ(holder.LoadClientX509FromMetaTag(String(row.certificate), String(row.key)), row.result);
        EXPECT_EQ(holder.GetPublicCertificate() != nullptr, row.hasCertificate);
        EXPECT_EQ(holder.GetPrivateKey() != nullptr, row.hasKey);
    }
}

TEST_F(SslCertificateTest, ChainTakesEveryCertificateOfTheText)
{
    auto const& all = Certificates();
    std::string three = all.Ca().CertificatePem() + all.Server().CertificatePem() + all.ClientCa().CertificatePem();
    struct Case
    {
        char const* name;
        std::string text;
        int count;
    };
    Case const rows[] = {
        {"three", Qorva::Test::Base64Encode(three), 3},
        {"one", all.Ca().CertificateBase64(), 1},
        {"none", Qorva::Test::Base64Encode("nothing that looks like PEM"), 0},
    };
    for (Case const& row : rows) {
        SCOPED_TRACE(row.name);
        SslCertificateChain chain;
        // Text without any certificate still counts as loaded, so the return value does not tell
        // an empty chain from a filled one; only the count does. A store can be made from an empty
        // chain too.
        EXPECT_TRUE(chain.LoadFromMetaTag(String(row.text)));
        EXPECT_EQ(chain.GetCertificateCount(), row.count);
        ASSERT_TRUE(chain.InitializeAsStore());
        EXPECT_NE(chain.GetStore(), nullptr);
    }
}

TEST_F(SslCertificateTest, ChainLoadsFromAPemFile)
{
    SslCertificateChain chain;
    EXPECT_TRUE(chain.LoadFromFile(String(Certificates().ServerChainPath())));
    EXPECT_EQ(chain.GetCertificateCount(), 2);

    SslCertificateChain missing;
    std::string path = directory.File("absent.pem");
    EXPECT_FALSE(missing.LoadFromFile(String(path)));
    EXPECT_TRUE(state.Logged("[ERROR] Failed to load file " + path));
}

TEST_F(SslCertificateTest, FileLoaderChoosesTheFormatByTheNamesEnding)
{
    auto const& client = Certificates().Client();
    std::string pkcs12 = Certificates().ClientPkcs12Path();
    struct Case
    {
        char const* name;
        std::string path;
        bool result;
        bool hasCertificate;
        bool hasKey;
    };
    // A known ending fixes the format: PKCS#12 data named .cer fails although it would load as
    // .pfx. Without a known ending the formats are tried in turn, so the same data loads as
    // .bundle and a bare key as .txt. One of certificate or key is enough for a true result.
    Case const rows[] = {
        {"pkcs12 as .pfx", CopyAs(pkcs12, "client.pfx"), true, true, true},
        {"pkcs12 as .cer: only the PEM certificate is tried", CopyAs(pkcs12, "client.cer"), false, false, false},
        {"pkcs12 without a known ending: third attempt", CopyAs(pkcs12, "client.bundle"), true, true, true},
        {"certificate as .cer", CopyAs(client.certificatePath, "plain.cer"), true, true, false},
        {"key as .key", CopyAs(client.keyPath, "plain.key"), true, false, true},
        {"key without a known ending", CopyAs(client.keyPath, "plain.txt"), true, false, true},
        {"missing file", directory.File("absent.pfx"), false, false, false},
    };
    for (Case const& row : rows) {
        SCOPED_TRACE(row.name);
        SslCertificate holder;
        EXPECT_EQ(holder.LoadFromFile(String(row.path)), row.result);
        EXPECT_EQ(holder.GetPublicCertificate() != nullptr, row.hasCertificate);
        EXPECT_EQ(holder.GetPrivateKey() != nullptr, row.hasKey);
    }
}

TEST_F(SslCertificateTest, PairCombinesACertificateHolderAndAKeyHolder)
{
    auto const& client = Certificates().Client();
    struct Case
    {
        char const* name;
        std::string keySource;
        bool valid;
        char const* logLine;
    };
    // The second row offers a certificate file as the key source, so the key holder stays empty.
    // The pair then takes nothing over, not even the valid certificate.
    Case const rows[] = {
        {"certificate and key", client.keyPath, true, nullptr},
        {"key holder without a key", client.certificatePath, false, "[ERROR] Private key is not valid."},
    };
    for (Case const& row : rows) {
        SCOPED_TRACE(row.name);
        auto* certificateHolder = new SslCertificate();
        ASSERT_TRUE(certificateHolder->LoadFromFileX509(String(client.certificatePath)));
        auto* keyHolder = new SslCertificate();
        // The result is left unchecked because this load is meant to fail in the second row; the
        // pair is what gets judged.
        keyHolder->LoadFromFileKeyPEM(String(row.keySource), nullptr);
        SslCertificate pair;
        // Ownership of both holders passes on here, which is why they are created with new and not
        // deleted by the test.
        pair.MakeFromPair(NeverNullTransfer<SslCertificate>(certificateHolder), NeverNullTransfer<SslCertificate>(keyHolder));
        EXPECT_EQ(pair.GetPublicCertificate() != nullptr, row.valid);
        EXPECT_EQ(pair.GetPrivateKey() != nullptr, row.valid);
        if (row.logLine != nullptr) {
            EXPECT_TRUE(state.Logged(row.logLine));
        }
    }
}

TEST_F(SslCertificateTest, SignatureOfAnRsa2048CertificateIs512HexDigits)
{
    SslCertificate holder;
    ASSERT_TRUE(holder.LoadFromFileX509(String(Certificates().Server().certificatePath)));
    FixedString signature;
    holder.GetCertificateSignature(NeverNull<FixedString>(&signature));
    // The text is built from pointer and length, so the check covers exactly the length the string
    // reports.
    std::string text(signature.GetPtr(), static_cast<size_t>(signature.GetLength()));
    // A 2048-bit RSA signature has 2048 / 8 = 256 bytes, and two hex digits for each make 512. The
    // length follows from the key that signed the certificate, not from the certificate's own key.
    EXPECT_EQ(text.size(), 512u);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);

    SslCertificate empty;
    FixedString none;
    // A holder without a certificate must log the error and return instead of reading a null
    // certificate.
    empty.GetCertificateSignature(NeverNull<FixedString>(&none));
    EXPECT_TRUE(state.Logged("[ERROR] GetCertificateSignature() failed no x509 certificate has been set."));
}

} // namespace
} // namespace Qorva::NetTest
