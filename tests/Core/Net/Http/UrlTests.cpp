// Url: absolute addresses, relative resolution, and the addresses refused before they reach a
// request line.
#include <gtest/gtest.h>

#include <string>

#include "Core/Net/Http/Url.h"
#include "Support/CapturingTrace.h"
#include "Support/TestStrings.h"

using namespace Qorva;

namespace {

using Qorva::Test::TextOrNull;

struct Parsed
{
    char const* address;
    bool valid;
    bool https;
    char const* host;
    int port;
    char const* path;
};

bool UrlErrorLogged(Qorva::Test::CapturingTrace const& trace)
{
    for (std::string const& line : trace.Lines())
        if (line.find("[ERROR]") != std::string::npos &&
            (line.find("URL") != std::string::npos || line.find("url") != std::string::npos))
            return true;
    return false;
}

} // namespace

TEST(UrlTest, ParsesAbsoluteAddresses)
{
    Parsed const cases[] = {
        {"HTTPS://Example:8443/a?b=1", true, true, "Example", 8443, "/a?b=1"},
        {"http://host", true, false, "host", 80, ""},
        {"https://abcd", true, true, "abcd", 443, ""},
        {"http://host/p:8080", true, false, "host", 80, "/p:8080"},
        {"http://host:/x", true, false, "host", 0, "/x"},
        {"http://host:12ab/x", true, false, "host", 12, "/x"},
        {"http:///x/y/z", true, false, "", 80, "/x/y/z"},
        {"http://user:pw@host/x", true, false, "host", 80, "/x"},
        {"https://127.0.0.1:99999999999/x", true, true, "127.0.0.1", 2147483647, "/x"},
        {"http://ab", false, false, nullptr, 0, nullptr},
        {"https://a", false, false, nullptr, 0, nullptr},
        {"ftp://host/x", false, false, nullptr, 0, nullptr},
        {"http:/host/x", false, false, nullptr, 0, nullptr},
        {"httpx://host", false, false, nullptr, 0, nullptr},
        {"http://host:", false, false, nullptr, 0, nullptr},
    };
    for (Parsed const& row : cases) {
        SCOPED_TRACE(row.address);
        Url url{String(row.address)};
        EXPECT_EQ(url._valid, row.valid);
        EXPECT_EQ(TextOrNull(url._address), row.address);
        if (!row.valid)
            continue;
        EXPECT_EQ(url._https, row.https);
        EXPECT_EQ(TextOrNull(url._host), row.host);
        EXPECT_EQ(url._port, row.port);
        EXPECT_EQ(TextOrNull(url._path), row.path);
    }
}

// An address with a user part: the host is what follows the last '@' before the path, and every
// place that shows the address shows its password as ***, the user name kept. Arrays' addresses
// come without a scheme; invalid addresses are shown the same way.
TEST(UrlTest, AUserPartIsNeverTheHostAndItsPasswordIsNeverShown)
{
    struct Case
    {
        char const* address;
        bool user;
        bool valid;
        char const* host;
        int port;
        char const* path;
        char const* shown;
    } const cases[] = {
        {"https://svcacct:S3cretPw9@127.0.0.1/api", true, true, "127.0.0.1", 443, "/api",
         "https://svcacct:***@127.0.0.1/api"},
        {"https://svcacct:S3cretPw9@127.0.0.1:22298/api", true, true, "127.0.0.1", 22298, "/api",
         "https://svcacct:***@127.0.0.1:22298/api"},
        {"https://svcacct:S3cret%40Pw9@svc.example:8443/api/", true, true, "svc.example", 8443, "/api/",
         "https://svcacct:***@svc.example:8443/api/"},
        {"https://svcacct:S3:cret:Pw9@svc.example/api", true, true, "svc.example", 443, "/api",
         "https://svcacct:***@svc.example/api"},
        {"https://svcacct:S3cret@Pw9@svc.example:8443/a@b", true, true, "svc.example", 8443, "/a@b",
         "https://svcacct:***@svc.example:8443/a@b"},
        {"https://svcacct@svc.example/api", true, true, "svc.example", 443, "/api", "https://svcacct@svc.example/api"},
        {"https://svcacct:@svc.example/api", true, true, "svc.example", 443, "/api", "https://svcacct:***@svc.example/api"},
        {"https://svcacct:S3cretPw9@", true, true, "", 443, "", "https://svcacct:***@"},
        {"htps://svcacct:S3cretPw9@localhost/api/", true, false, nullptr, 0, nullptr, "htps://svcacct:***@localhost/api/"},
        {"admin:S3cretPw9@10.1.2.3:8443", true, false, nullptr, 0, nullptr, "admin:***@10.1.2.3:8443"},
        {"admin@10.1.2.3", true, false, nullptr, 0, nullptr, "admin@10.1.2.3"},
        {"https://svc.example:8443/api?to=a:b@c", false, true, "svc.example", 8443, "/api?to=a:b@c",
         "https://svc.example:8443/api?to=a:b@c"},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.address);
        Url url{String(row.address)};
        EXPECT_EQ(TextOrNull(ShownAddress(String(row.address))), row.shown);
        EXPECT_EQ(HasUserPart(String(row.address)), row.user);
        EXPECT_EQ(url._valid, row.valid);
        if (!row.valid)
            continue;
        EXPECT_EQ(TextOrNull(url._host), row.host);
        EXPECT_EQ(url._port, row.port);
        EXPECT_EQ(TextOrNull(url._path), row.path);
    }
}

TEST(UrlTest, RefusesAddressesThatWouldBreakTheRequestLine)
{
    char const* const cases[] = {
        "http://host/a b",
        "http://host/a\r\nX-Injected: 1",
        "http://host/a\nb",
        "http://ho st/a",
        "http://host/a\tb",
        "http://host\r\nX: y/a",
    };
    for (char const* address : cases) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(Url(String(address))._valid);
    }
    Url base{String("http://host/a/b")};
    for (char const* relative : {"/x y", "./a\r\nb", "../a b", "x y/z"}) {
        SCOPED_TRACE(relative);
        Url resolved;
        resolved.SetFromRelative(base, String(relative));
        EXPECT_FALSE(resolved._valid);
    }
}

TEST(UrlTest, FailedParseKeepsThePartsItHad)
{
    Url url{String("https://keep:8443/path")};
    url.SetFromAddress(String("http://x"));
    EXPECT_FALSE(url._valid);
    EXPECT_EQ(TextOrNull(url._address), "http://x");
    EXPECT_EQ(TextOrNull(url._host), "keep");
    EXPECT_EQ(url._port, 8443);
    EXPECT_EQ(TextOrNull(url._path), "/path");
}

TEST(UrlTest, RebuildsTheAddressWithoutThePort)
{
    Url url{String("https://h:8443")};
    url.SetUrl();
    EXPECT_EQ(TextOrNull(url._path), "/");
    EXPECT_EQ(TextOrNull(url._address), "https://h/");
    url._https = false;
    url._path = String("/q?x=1");
    url.ResetUrl();
    EXPECT_EQ(TextOrNull(url._address), "http://h/q?x=1");
}

TEST(UrlTest, ResolvesRelativeAddresses)
{
    struct Case
    {
        char const* base;
        char const* relative;
        char const* address;
        char const* path;
        char const* errorLine;
    };
    Case const cases[] = {
        {"http://h/a/b/c.html", "./x", "http://h/a/b/x", "/a/b/x", nullptr},
        {"http://h/a/b/c.html", "../x", "http://h/a/x", "/a/x", nullptr},
        {"http://h/a/b/c.html", "../../x", "http://h/x", "/x", nullptr},
        {"http://h/a/b/c.html", "../../../x", "http://h/x", "/x",
         "Relative URL is incorrect: ../../../x for previous URL of http://h/a/b/c.html"},
        {"https://h:8443/a/b", "/other", "https://h/other", "/other", nullptr},
        {"https://h/a/b", "server2/svc", "https://server2/svc", "/svc", nullptr},
        {"https://h/a/b", "home/x", "home/x", nullptr, nullptr},
        {"http://h/a/b", "page.asmx", "http://page.asmx", "", nullptr},
        {"http://h/a/b", "HTTPS://z/y", "HTTPS://z/y", "/y", nullptr},
        {"http://h:81/a/b?q=1", ".", "http://h:81/a/b?q=1", "/a/b?q=1", nullptr},
        {"http://h:81/a/b", "..", "http://h/a/b", "/a/b", nullptr},
        {"http://h/a/b", ".././x", "http://h.././x", ".././x", "Unsupported relative URL \".././x\""},
        {"http://h/a/b", "..x", "http://h..x", "..x", "Unsupported relative URL \"..x\""},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(std::string(row.base) + " + " + row.relative);
        Qorva::Test::ScopedStaticState state;
        Url base{String(row.base)};
        Url resolved;
        resolved.SetFromRelative(base, String(row.relative));
        EXPECT_EQ(resolved._valid, row.path != nullptr);
        EXPECT_EQ(TextOrNull(resolved._address), row.address);
        if (row.path != nullptr) {
            EXPECT_EQ(TextOrNull(resolved._path), row.path);
        }
        if (row.errorLine != nullptr)
            EXPECT_TRUE(state.Trace().Contains(std::string("[ERROR] ") + row.errorLine));
        else
            EXPECT_FALSE(UrlErrorLogged(state.Trace()));
    }
}

TEST(UrlTest, RelativeResolutionFailures)
{
    Qorva::Test::ScopedStaticState state;
    Url invalid{String("http://x")};
    Url target{String("http://keep/this")};
    target.SetFromRelative(invalid, String("/x"));
    EXPECT_TRUE(target._valid);
    EXPECT_EQ(TextOrNull(target._address), "http://keep/this");
    EXPECT_TRUE(state.Trace().Contains("[ERROR] Cannot set relative URL from invalid url."));

    Url base{String("https://h:9/a")};
    target.SetFromRelative(base, String(""));
    EXPECT_TRUE(state.Trace().Contains("[ERROR] Relative url has zero length."));
    EXPECT_EQ(TextOrNull(target._address), "https://h:9/a");
    EXPECT_EQ(target._port, 9);
    EXPECT_TRUE(target._https);
}
