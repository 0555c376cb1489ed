// Http::CookieManager: what one Set-Cookie value stores and which Cookie line a request carries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Net/Http/HttpCookieManager.h"
#include "Support/TestStrings.h"

using namespace Qorva;

namespace {

// Asks a cookie manager for the request header of one path and scheme, and returns it as text the
// tests can compare. Each test stores cookies through AddCookie and then reads them back this way,
// so parsing, path and Secure matching, replacement and cloning are all judged by the line that
// would be sent. An empty text means that no cookie applies.
std::string CookieLine(Http::CookieManager& cookies, char const* path, bool https)
{
    String header;
    cookies.GetCookiesForPath(String(path), https, header);
    return Qorva::Test::TextOrNull(header);
}

} // namespace

TEST(HttpCookieManagerTest, StoresTheCookiesOfOneHeader)
{
    struct Case
    {
        char const* setCookie;
        char const* line;
    };
    Case const cases[] = {
        {" a=1", "Cookie: a=1\r\n"},
        {" a=1; b=2", "Cookie: a=1; b=2\r\n"},
        {" a=1; SameSite=Lax", "Cookie: a=1; SameSite=Lax\r\n"},
        {" Id=AbC; Expires=Wed, 21 Oct 2099 07:28:00 GMT; Max-Age=9; Domain=h; HttpOnly", "Cookie: Id=AbC\r\n"},
        // Base64 session tokens keep their padding.
        {" token=YWJjZA==; Path=/", "Cookie: token=YWJjZA==\r\n"},
        {" =nameless; novalue=; plain; a=1", "Cookie: a=1\r\n"},
        {" Secure; Path=/", ""},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.setCookie);
        // A new manager for each row, or cookies from earlier rows would join the line.
        Http::CookieManager cookies;
        cookies.AddCookie(String(row.setCookie));
        EXPECT_EQ(CookieLine(cookies, "/", true), row.line);
    }
}

TEST(HttpCookieManagerTest, PathAndSecureChooseWhereACookieGoes)
{
    Http::CookieManager cookies;
    // The Path value is matched as a case-sensitive prefix: /api/x and /apix both get a, /API/x
    // does not. Being Secure, a is also left out when https is false.
    cookies.AddCookie(String(" a=1; Path=/api; Secure"));
    cookies.AddCookie(String(" b=2; path=/API"));
    cookies.AddCookie(String(" c=3"));
    struct Case
    {
        char const* path;
        bool https;
        char const* line;
    };
    Case const cases[] = {
        {"/api/x", true, "Cookie: a=1; c=3\r\n"},
        {"/api/x", false, "Cookie: c=3\r\n"},
        {"/API/x", false, "Cookie: b=2; c=3\r\n"},
        {"/apix", true, "Cookie: a=1; c=3\r\n"},
        {"/", true, "Cookie: c=3\r\n"},
        {"", false, "Cookie: c=3\r\n"},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(std::string(row.path) + (row.https ? " https" : " http"));
        EXPECT_EQ(CookieLine(cookies, row.path, row.https), row.line);
    }
}

TEST(HttpCookieManagerTest, ANewValueKeepsTheCookiesPlace)
{
    Http::CookieManager cookies;
    cookies.AddCookie(String("a=1"));
    cookies.AddCookie(String("b=1"));
    // Takes over the first place from a=1 and brings its own path, so the old value no longer goes
    // to "/" either.
    cookies.AddCookie(String("a=2; Path=/only"));
    EXPECT_EQ(CookieLine(cookies, "/only/x", false), "Cookie: a=2; b=1\r\n");
    EXPECT_EQ(CookieLine(cookies, "/", false), "Cookie: b=1\r\n");
    EXPECT_EQ(std::string(cookies.GetCookieValue(String("a")).GetPtr()), "2");
    EXPECT_EQ(cookies.GetCookieValue(String("A")).GetLength(), 0);

    Http::CookieManager copy;
    copy.AddCookie(String("z=9"));
    // Clone drops what the copy held, here z=9, and later additions to the source do not reach it.
    copy.Clone(cookies);
    cookies.AddCookie(String("c=3"));
    EXPECT_EQ(CookieLine(copy, "/only", false), "Cookie: a=2; b=1\r\n");
}
