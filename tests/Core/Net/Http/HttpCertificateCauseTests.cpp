// A refused server certificate is said with every reason the certificate itself gives (its dates
// and the name it was issued for, not only the first the TLS library met), and one whose server
// sent it without its intermediate CA is said as such.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <openssl/x509_vfy.h>

#include "Core/Net/Http/HttpFailure.h"
#include "HttpTestSupport.h"
#include "Support/DatedCertificates.h"
#include "Support/FloodServer.h"

using namespace Qorva;
using namespace Qorva::HttpTest;
using Qorva::Test::CertificateRequest;
using Qorva::Test::DatedCertificates;
using Qorva::Test::FloodServer;
using Qorva::Test::TestCertificate;
using Qorva::Test::TestCertificates;

namespace {

// Issues certificates with chosen dates, names and issuers, serves each row's from its own TLS
// server on the loopback, and compares the cause a failed request gives with the expected text.
// Issuers are made before what they sign, and the host in the URL decides which name or address
// the certificate is held against. The second test opens no connection: it hands lists of OpenSSL
// verification codes straight to the function that words them.
class HttpCertificateCauseTest : public HttpFixture
{
};

} // namespace

TEST_F(HttpCertificateCauseTest, EveryReasonACertificateIsRefusedForIsSaid)
{
    TestCertificate const& ca = TestCertificates::Shared().Ca();
    DatedCertificates made;
    std::vector<std::string> const loopback = {"DNS:localhost", "IP:127.0.0.1"};
    std::vector<std::string> const otherName = {"DNS:other.qorva.test"};
    // Signed by the test CA, and itself the issuer of the next certificate. That one serves two
    // rows: sent alone it is refused, sent together with this one it is taken.
    TestCertificate const intermediate =
        made.Issue("intermediate", {"Qorva Test Intermediate CA", {}, -1, 30, true}, ca);
    TestCertificate const belowIntermediate =
        made.Issue("below-intermediate", {"localhost", loopback, -1, 30, false}, intermediate);

    struct Row
    {
        char const* name;
        TestCertificate certificate;
        char const* host;
        // Empty: the certificate is taken.
        std::string why;
    };
    // The two numbers in each request place its validity around the present: -30 to -1 is over, 2
    // to 30 has not begun, -1 to 30 holds now. Bad dates together with otherName must yield both
    // reasons.
    Row const rows[] = {
        {"expired", made.Issue("expired", {"localhost", loopback, -30, -1, false}, ca), "localhost", "it has expired"},
        {"expired and for another name", made.Issue("expired-other", {"other", otherName, -30, -1, false}, ca),
         "localhost", "it has expired and it was issued for another name"},
        {"not valid yet and for another address", made.Issue("future-other", {"other", otherName, 2, 30, false}, ca),
         "127.0.0.1", "it is not valid yet and it was issued for another address"},
        {"the intermediate left out", belowIntermediate, "localhost",
         "its issuer is not trusted and was not sent with it: the server may leave out an intermediate certificate"},
        {"the intermediate sent", made.WithChain("with-intermediate", belowIntermediate, {intermediate}), "localhost",
         ""},
        // Sent along, an issuer nobody trusts is said as such, not as one left out.
        {"an untrusted issuer sent",
         made.WithChain("untrusted-chain",
                        made.Issue("below-untrusted", {"localhost", loopback, -1, 30, false},
                                   TestCertificates::Shared().ClientCa()),
                        {TestCertificates::Shared().ClientCa()}),
         "localhost", "its chain ends in a self-signed certificate that is not trusted"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        FloodServer server({200, 0, false, "length"}, row.certificate);
        Shared<Http::Session> session =
            Session("https://" + std::string(row.host) + ":" + std::to_string(server.Port()) + "/api");
        Http::WebResult result;
        session->Get(result, String(), String());
        if (row.why.empty()) {
            EXPECT_EQ(result._status, 200) << Text(HttpFailureCause(result));
            continue;
        }
        // The whole text is compared, so a reason too many fails just as a missing one does.
        EXPECT_EQ(Text(HttpFailureCause(result)), "its certificate was refused: " + row.why + " (SHA-256 fingerprint " +
                                                      row.certificate.Sha256Fingerprint() + ")");
    }
}

TEST(HttpCertificateWordsTest, SeveralReasonsAreSaidTogetherInOneOrderEachOnce)
{
    struct Row
    {
        std::vector<long> reasons;
        char const* words;
    };
    // The order of the codes must not show in the words. The row of four lists its issuer codes
    // first, yet the date is said first, then the address, then the issuer, whose two codes share
    // one phrase. The path length code is worded by the TLS library's own text, after the expiry.
    Row const rows[] = {
        {{}, ""},
        {{X509_V_ERR_HOSTNAME_MISMATCH, X509_V_ERR_CERT_HAS_EXPIRED},
         "it has expired and it was issued for another name"},
        {{X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT,
          X509_V_ERR_CERT_NOT_YET_VALID, X509_V_ERR_IP_ADDRESS_MISMATCH},
         "it is not valid yet, it was issued for another address, and its issuer is not trusted"},
        {{X509_V_ERR_PATH_LENGTH_EXCEEDED, X509_V_ERR_CERT_HAS_EXPIRED},
         "it has expired and the TLS library says: path length constraint exceeded"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.words);
        EXPECT_EQ(Text(CertificateRefusalWords(row.reasons)), row.words);
    }
}
