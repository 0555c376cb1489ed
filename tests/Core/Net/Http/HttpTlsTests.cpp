// Sessions over TLS: the trusted test CA, client certificates and refused server certificates.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Core/Net/Ssl/MetaTagAccess.h"
#include "HttpTestSupport.h"

using namespace Qorva;
using namespace Qorva::HttpTest;

class HttpTlsTest : public HttpFixture
{
protected:
    ::Qorva::Test::TestCertificates const& Certificates() { return ::Qorva::Test::TestCertificates::Shared(); }

    static HttpPeer::Options Tls(std::vector<std::string> extra = {},
                                 ::Qorva::Test::TestCertificate const* certificate = nullptr)
    {
        HttpPeer::Options options;
        options.tls = true;
        options.certificate = certificate;
        options.extra = std::move(extra);
        return options;
    }
};

TEST_F(HttpTlsTest, RepliesAreReadOverTls)
{
    HttpPeer peer(R"([{"status": 200, "body": "hello over tls", "chunked": 3, "byte_per_write": true,
                       "headers": [["Content-Type", "text/xml"], ["Set-Cookie", "s=1; Secure; Path=/api"]]},
                      {"raw": "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: application/json\r\n\r\n[1]",
                       "close": true},
                      {"status": 200, "body": ""}])",
                  Tls());
    Shared<Http::Session> session = Session(peer.Address("/api/a"));
    Http::WebResult result;
    session->Get(result, String(), String());
    EXPECT_EQ(result._status, 200);
    EXPECT_EQ(Payload(result), "hello over tls");

    // A body that runs to the close ends with the server's close notification.
    session->Get(result, String(), String());
    EXPECT_EQ(result._status, 200);
    EXPECT_EQ(Payload(result), "[1]");
    EXPECT_NE(peer.RequestBytes(2).find("\r\nCookie: s=1\r\n"), std::string::npos);
    EXPECT_EQ(peer.Field(2, "connection"), "1");

    session->_disableSni = 0;
    session->Get(result, String(), String());
    EXPECT_EQ(result._status, 200);
    EXPECT_EQ(peer.Field(3, "connection"), "2");
    EXPECT_EQ(peer.Field(1, "sni"), "null");
}

// The close notification is the end of the TLS stream whether or not the TCP connection goes
// with it: a body that runs to the close is whole at once, one short of its length is cut.
TEST_F(HttpTlsTest, TheCloseNotificationAloneEndsTheStream)
{
    struct Row
    {
        char const* name;
        char const* head;
        int status;
        char const* payload;
    };
    Row const rows[] = {
        {"a body to the close", "HTTP/1.1 200 OK\\r\\nConnection: close\\r\\nContent-Type: text/xml\\r\\n\\r\\n<a/>", 200,
         "<a/>"},
        {"a body short of its length",
         "HTTP/1.1 200 OK\\r\\nContent-Type: text/xml\\r\\nContent-Length: 100\\r\\n\\r\\n<a/>", Http::WebResult::StatusNoResponse,
         "previous"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        HttpPeer peer(std::string(R"([{"steps": [{"send": ")") + row.head + R"("}, {"close_notify": true}]}])", Tls());
        Shared<Http::Session> session = Session(peer.Address("/api/a"));
        // Were the notification missed, the idle time-out would end the wait, as no reply.
        session->_timeoutSeconds = 10;
        Http::WebResult result;
        result._payload.Assign(CanBeNullTransfer<FixedString>(new FixedString(std::string("previous"))));
        session->Get(result, String(), String());
        EXPECT_EQ(result._status, row.status);
        EXPECT_EQ(Payload(result), row.payload);
        if (row.status == Http::WebResult::StatusNoResponse) {
            EXPECT_EQ(Text(result._failure), "it closed the connection without a complete reply");
        }
    }
}

TEST_F(HttpTlsTest, ClientCertificateWhenTheServerAsksForOne)
{
    HttpPeer::Options options = Tls({"--tls-version", "1.2", "--client-ca", Certificates().ClientCa().certificatePath,
                                     "--client-cert", "required"});
    HttpPeer peer(R"({"responses": [{"status": 200, "body": "signed in"}], "repeat_last": true})", options);
    Shared<Http::Session> session = Session(peer.Address("/x"));
    Http::WebResult result;
    session->Get(result, String(), String());
    EXPECT_EQ(result._status, 5);
    EXPECT_TRUE(Logged("[ERROR] Client Certificate was not availabe for server 127.0.0.1:" +
                       std::to_string(peer.Port()) + "."));

    session->_clientCertificate = &MetaTag()->_clientCertificate;
    session->Get(result, String(), String());
    EXPECT_EQ(result._status, 200);
    EXPECT_EQ(Payload(result), "signed in");
    EXPECT_EQ(peer.Field(1, "client_certificate"), "Qorva Test Collector");
}

TEST_F(HttpTlsTest, AnUntrustedServerCertificateEndsTheRequest)
{
    HttpPeer::Options options = Tls({}, &Certificates().Untrusted());
    HttpPeer peer(R"({"responses": [{"status": 200, "body": "anyway"}], "repeat_last": true})", options);
    Shared<Http::Session> session = Session(peer.Address("/x"));
    Http::WebResult result;
    session->Get(result, String(), String());
    EXPECT_EQ(result._status, 3);
    EXPECT_EQ(result._socketErrorCode, 0);
    session->Post(result, Http::Utf8NetworkBuffer{String("<a/>")}, String());
    EXPECT_EQ(result._status, 3);
    EXPECT_EQ(result._socketErrorCode, 1000);
    EXPECT_TRUE(Logged("Invalid SSL Certificate"));

    session->_acceptInvalidCertificate = true;
    session->Get(result, String(), String());
    EXPECT_EQ(result._status, 200);
    EXPECT_EQ(Payload(result), "anyway");
}

// A session for a peer the meta tag does not vouch for: the default trust store decides (here
// SSL_CERT_FILE), with the host check, and a refusal hands the presented fingerprint back.
TEST_F(HttpTlsTest, TheDefaultTrustStoreDecidesAndARefusalNamesTheFingerprint)
{
    struct Row
    {
        char const* name;
        ::Qorva::Test::TestCertificate const* trusted;
        ::Qorva::Test::TestCertificate const* presented;
        bool accepted;
    };
    auto const& set = Certificates();
    Row const rows[] = {
        {"issued by the trusted CA", &set.Ca(), &set.Server(), true},
        {"issued for another host", &set.Ca(), &set.OtherHost(), false},
        {"self-signed", &set.Ca(), &set.Untrusted(), false},
        // The meta tag's CA alone is not enough; the store's own anchor is.
        {"meta tag CA only", &set.Untrusted(), &set.Server(), false},
        {"anchored in the store", &set.Untrusted(), &set.Untrusted(), true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a state (and so a TLS context and store) of its own.
        _engine.reset();
        _state.reset();
        setenv("SSL_CERT_FILE", row.trusted->certificatePath.c_str(), 1);
        _state = std::make_unique<NetTest::NetState>();
        _engine = StaticState::GetHttp();
        HttpPeer peer(R"({"responses": [{"status": 200, "body": "ok"}], "repeat_last": true})",
                      Tls({}, row.presented));
        Shared<Http::Session> session = Session(peer.Address("/x"));
        session->_useDefaultTrustStore = true;
        Http::WebResult result;
        session->Get(result, String(), String());
        if (row.accepted) {
            EXPECT_EQ(result._status, 200);
            EXPECT_TRUE(result._refusedCertificateFingerprint.empty());
        } else {
            EXPECT_EQ(result._status, 3);
            EXPECT_EQ(Text(result._refusedCertificateFingerprint), row.presented->Sha256Fingerprint());
        }
    }
    unsetenv("SSL_CERT_FILE");
}

// An Accept naming "*/*" takes a reply of any Content-Type; other requests keep the check.
TEST_F(HttpTlsTest, AnAcceptOfAnythingTakesAnyContentType)
{
    HttpPeer peer(R"({"responses": [{"status": 200, "body": "PK", "headers": [["Content-Type", "application/zip"]]}],
                      "repeat_last": true})",
                  Tls());
    Shared<Http::Session> session = Session(peer.Address("/download"));
    Http::WebResult result;
    session->Get(result, String("application/json"), String());
    EXPECT_NE(result._status, 200);
    session->Get(result, String("text/html,application/xml;q=0.9,*/*;q=0.8"), String());
    EXPECT_EQ(result._status, 200);
    EXPECT_EQ(Payload(result), "PK");
    session->Get(result, String("application/json"), String());
    EXPECT_NE(result._status, 200);
}
