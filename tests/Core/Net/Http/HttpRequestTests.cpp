// The request texts a session builds, byte for byte, and the Basic authorization value.
#include <gtest/gtest.h>

#include <string>
#include <zlib.h>

#include "Core/Buffers/Buffer.h"
#include "Core/Framework/Credentials.h"
#include "Core/Strings/Secret.h"
#include "HttpTestSupport.h"

using namespace Qorva;
using namespace Qorva::HttpTest;

namespace {

// Compares requests as exact bytes without sending them: a session builds a buffer, which is
// copied into a string and freed. Since whole requests are compared, header order, line ends and
// lengths count as much as the values. Building also leaves state on the session, such as the body
// held back and the forced close, so some tests read it between one build and the next. The last
// tests check the Basic value and how a login text is split into domain and user.
std::string Bytes(NeverNullTransfer<SocketBuffer> request)
{
    // Release gives up ownership, so the buffer has to be deleted here once its bytes are copied.
    SocketBuffer* buffer = request.Release();
    // Reading starts at the buffer's position and not at the start of its storage, so just the
    // part still to be sent is compared.
    std::string bytes(reinterpret_cast<char const*>(buffer->_buffer->_data) + buffer->_pos,
                      static_cast<size_t>(buffer->Unconsumed()));
    delete buffer;
    return bytes;
}

// Unpacks in a single call into 64 KB. A longer text, or a stream cut short, does not reach the
// stream's end and gives the marker text, which then fails the comparison.
std::string Gunzip(std::string const& data)
{
    z_stream stream{};
    // 31 is 15 + 16: the largest window, and a gzip wrapper required, so a bare zlib stream is
    // rejected.
    inflateInit2(&stream, 31);
    std::string out(1 << 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int status = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return status == Z_STREAM_END ? out : "<not a complete gzip stream>";
}

// Returns the secret with its plain text already cleared, the state in which the authorization
// test hands it over.
Secret Masked(char const* text)
{
    Secret secret;
    secret.SetFromPlainText(String(text));
    secret.EncryptAndClearPlainText();
    return secret;
}

char const* const UserAgent = "User-Agent: OSTIV \".40\"\r\n";

} // namespace

class HttpRequestTest : public HttpFixture
{
};

TEST_F(HttpRequestTest, GetRequests)
{
    struct Case
    {
        char const* name;
        char const* address;
        char const* accept;
        char const* authorization;
        char const* customHeaders;
        char const* setCookie;
        std::string expected;
    };
    // A std::string, because the literals around it could not be joined to a plain char pointer
    // with +.
    std::string ua = UserAgent;
    // The rows fix the header order: Accept, User-Agent, Host, Authorization, custom headers,
    // Cookie. Host carries the port even when it is the default of the scheme. Of the stored
    // cookie just "s=1" is sent, and over plain http nothing, since it is marked Secure.
    Case const cases[] = {
        {"bare", "http://127.0.0.1/a?b=1", "", "", nullptr, nullptr,
         "GET /a?b=1 HTTP/1.1\r\n" + ua + "Host: 127.0.0.1:80\r\n\r\n"},
        {"no path", "https://array.local", nullptr, "", nullptr, nullptr,
         "GET  HTTP/1.1\r\n" + ua + "Host: array.local:443\r\n\r\n"},
        {"everything", "https://h:8443/api/x", "application/json", "Basic Og==", "X-KAPRIN-REST-CLIENT: true\r\n",
         "s=1; Path=/api; Secure",
         "GET /api/x HTTP/1.1\r\nAccept: application/json\r\n" + ua +
             "Host: h:8443\r\nAuthorization: Basic Og==\r\nX-KAPRIN-REST-CLIENT: true\r\nCookie: s=1\r\n\r\n"},
        {"secure cookie over http", "http://h/api/x", nullptr, nullptr, nullptr, "s=1; Path=/api; Secure",
         "GET /api/x HTTP/1.1\r\n" + ua + "Host: h:80\r\n\r\n"},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.name);
        Shared<Http::Session> session = Session(row.address);
        if (row.customHeaders != nullptr)
            session->_customHeaders = String(row.customHeaders);
        if (row.setCookie != nullptr)
            session->_cookies.AddCookie(String(row.setCookie));
        // Null and empty text must act alike: the rows use both, and neither may produce an Accept
        // or Authorization line.
        String accept = row.accept != nullptr ? String(row.accept) : String();
        String authorization = row.authorization != nullptr ? String(row.authorization) : String();
        EXPECT_EQ(Bytes(session->BuildHttpRequest(accept, authorization)), row.expected);
    }
}

TEST_F(HttpRequestTest, PostRequests)
{
    std::string ua = UserAgent;
    std::string defaultType = "Content-Type: text/xml; charset=\"utf-8\"\r\n";
    Shared<Http::Session> session = Session("http://h:81/svc");
    // The accented letter is two bytes in UTF-8, so the length is 3 + 2 + 4 = 9 and not the 8
    // characters of the text.
    Http::Utf8NetworkBuffer body{String("<a>\xc3\xa9</a>")};

    // Text: Authorization comes before the header text.
    EXPECT_EQ(Bytes(session->BuildHttpRequest(body, String("Bearer t"))),
              "POST /svc HTTP/1.1\r\n" + ua + "Host: h:81\r\nAuthorization: Bearer t\r\n" + defaultType +
                  "Content-Length: 9\r\n\r\n<a>\xc3\xa9</a>");

    // Bytes: Authorization after Content-Length, and only the first `length` bytes.
    Buffer bytes;
    bytes.Copy("0123456789", 10);
    // The expected request has this type alone: the default text/xml line must not stand beside
    // it.
    session->_customHeaders = String("Content-Type: application/json\r\n");
    // Set to show that it leaves a body of bytes as it is: the request below still carries "0123"
    // with a length of 4.
    session->_gzipPayload = true;
    EXPECT_EQ(Bytes(session->BuildHttpRequest(bytes, 4, String("Bearer t"))),
              "POST /svc HTTP/1.1\r\n" + ua + "Host: h:81\r\nContent-Type: application/json\r\nContent-Length: 4\r\n"
                  "Authorization: Bearer t\r\n\r\n0123");
    EXPECT_FALSE(session->_expectContinue);
    EXPECT_FALSE(session->_closeAfterResponse);
}

TEST_F(HttpRequestTest, CompressedTextBodyCarriesItsCompressedLength)
{
    Shared<Http::Session> session = Session("http://h/up");
    session->_gzipPayload = true;
    std::string text(5000, 'x');
    std::string request = Bytes(session->BuildHttpRequest(Http::Utf8NetworkBuffer{String(text)}, String()));
    // The first blank line ends the headers; compressed data could hold the same four bytes by
    // chance, but further on.
    size_t end = request.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    std::string body = request.substr(end + 4);
    // The length must be that of the compressed bytes, since the receiver counts what is on the
    // wire and not the 5000 characters.
    EXPECT_NE(request.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    EXPECT_LT(body.size(), text.size());
    ASSERT_GE(body.size(), 2u);
    // 1F 8B are the two bytes that open a gzip stream.
    EXPECT_EQ(static_cast<unsigned char>(body[0]), 0x1F);
    EXPECT_EQ(static_cast<unsigned char>(body[1]), 0x8B);
    EXPECT_EQ(Gunzip(body), text);
    // Compressing adds no Content-Encoding line to the request.
    EXPECT_EQ(request.find("Content-Encoding"), std::string::npos);
}

TEST_F(HttpRequestTest, ExpectContinueHoldsTheBodyBack)
{
    Shared<Http::Session> session = Session("http://h/x");
    // The Expect line among the custom headers is what sets this off; no other switch is touched.
    session->_customHeaders = String("Content-Type: text/xml\r\nExpect: 100-continue\r\n");
    Http::Utf8NetworkBuffer body{String("hello")};
    std::string request = Bytes(session->BuildHttpRequest(body, String()));
    // The tail is 23 characters long and ends with the blank line, so no body follows. The length
    // still announces the 5 bytes held back.
    EXPECT_EQ(request.substr(request.size() - 23), "\r\nContent-Length: 5\r\n\r\n");
    EXPECT_TRUE(session->_expectContinue);
    EXPECT_TRUE(session->_closeAfterResponse);
    ASSERT_TRUE(session->HasHeldPayload());
    EXPECT_EQ(session->HeldPayload(), "hello");

    // A later GET clears the request state but the forced close stays until the caller clears it.
    Bytes(session->BuildHttpRequest(String(), String()));
    EXPECT_FALSE(session->_expectContinue);
    EXPECT_TRUE(session->_closeAfterResponse);
}

TEST_F(HttpRequestTest, BasicAuthorization)
{
    struct Case
    {
        char const* user;
        char const* password;
        char const* value;
    };
    // The value is the Base64 of user, colon and password. With both empty the colon alone is
    // left, which gives "Og==". A colon inside the password stays as it is, and the accented
    // letter goes in as UTF-8.
    Case const cases[] = {
        {"user", "pass", "Basic dXNlcjpwYXNz"},
        {"", "", "Basic Og=="},
        {"admin", "p:w\xc3\xa9", "Basic YWRtaW46cDp3w6k="},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.user);
        Secret password = Masked(row.password);
        EXPECT_EQ(Text(Http::Session::BasicAuthorization(String(row.user), password)), row.value);
        // Building the value needs the plain password, but the caller's secret must come back
        // masked, and the next lines show that it still decrypts to the same text.
        EXPECT_FALSE(password.IsPlain());
        password.Decrypt();
        EXPECT_EQ(Text(password), row.password);
    }
}

TEST(CredentialsTest, UserNameIsThePartAfterTheFirstBackslash)
{
    struct Case
    {
        char const* text;
        char const* domain;
        char const* user;
    };
    // Only the first backslash splits, so "A\b\c" gives domain "A" and user "b\c". With nothing
    // after it, as in "alice\", the text is not split and stays whole as the user. A leading one
    // is dropped and leaves the domain empty.
    Case const cases[] = {
        {"CORP\\alice", "CORP", "alice"}, {"alice", "", "alice"},      {"alice\\", "", "alice\\"},
        {"\\alice", "", "alice"},         {"A\\b\\c", "A", "b\\c"},   {"", "", ""},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.text);
        Credentials credentials(String(row.text), Secret());
        EXPECT_EQ(Text(credentials._domain), row.domain);
        EXPECT_EQ(Text(credentials._userName), row.user);
    }
}
