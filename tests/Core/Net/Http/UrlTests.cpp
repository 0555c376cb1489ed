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
        {"https://h:1/x", true, true, "h", 1, "/x"},
        {"https://h:065535/x", true, true, "h", 65535, "/x"},
        {"http://host:/x", false, false, nullptr, 0, nullptr},
        {"http://host:12ab/x", false, false, nullptr, 0, nullptr},
        {"http:///x/y/z", false, false, nullptr, 0, nullptr},
        {"https://127.0.0.1:99999999999/x", false, false, nullptr, 0, nullptr},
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

// An address with a user part by any reading: a password may hold '/', '?', '#', ':' and '@', so
// every '@' after the start of the authority may end one, and the widest reading is shown masked
// (from the first ':' up to the last '@') and named by the host after it. Url itself reads the
// address as RFC 3986 does (the authority ends at the first '/', '?' or '#'); what it reads of
// such an address is never used, since every user refuses it first. Arrays' addresses come
// without a scheme; invalid addresses are shown the same way.
TEST(UrlTest, AUserPartByAnyReadingIsFoundAndItsPasswordIsNeverShown)
{
    struct Case
    {
        char const* address;
        bool password;
        char const* shown;
        char const* host;
    } const cases[] = {
        {"https://svcacct:S3cretPw9@127.0.0.1/api", true, "https://svcacct:***@127.0.0.1/api", "127.0.0.1"},
        {"https://svcacct:S3cretPw9@127.0.0.1:22298/api", true, "https://svcacct:***@127.0.0.1:22298/api",
         "127.0.0.1"},
        {"https://svcacct:S3cret%40Pw9@svc.example:8443/api/", true, "https://svcacct:***@svc.example:8443/api/",
         "svc.example"},
        {"https://svcacct:S3:cret:Pw9@svc.example/api", true, "https://svcacct:***@svc.example/api", "svc.example"},
        {"https://svcacct:S3c/retPw9@host/api/", true, "https://svcacct:***@host/api/", "host"},
        {"https://svcacct:S3c?retPw9@host/api/", true, "https://svcacct:***@host/api/", "host"},
        {"https://svcacct:S3c#retPw9@host/api/", true, "https://svcacct:***@host/api/", "host"},
        {"https://svcacct:S3cretPw9@[::1]:8443/api", true, "https://svcacct:***@[::1]:8443/api", "[::1]"},
        {"https://svcacct:S3cretPw9@[::1]/api", true, "https://svcacct:***@[::1]/api", "[::1]"},
        {"https://svcacct@svc.example/api", false, "https://svcacct@svc.example/api", "svc.example"},
        {"https://svcacct:@svc.example/api", true, "https://svcacct:***@svc.example/api", "svc.example"},
        {"https://svcacct:S3cretPw9@", true, "https://svcacct:***@", ""},
        {"htps://svcacct:S3c/retPw9@localhost/api/", true, "htps://svcacct:***@localhost/api/", "localhost"},
        {"admin:S3cretPw9@10.1.2.3:8443", true, "admin:***@10.1.2.3:8443", "10.1.2.3"},
        {"admin:S3c/retPw9@10.1.2.3", true, "admin:***@10.1.2.3", "10.1.2.3"},
        {"admin@10.1.2.3", false, "admin@10.1.2.3", "10.1.2.3"},
        // The text before the '/' is no host and port (its port is not digits): only a user
        // part makes an address of it.
        {"https://svcacct:1a/2@host/api", true, "https://svcacct:***@host/api", "host"},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.address);
        String const address(row.address);
        EXPECT_TRUE(HasUserPart(address));
        EXPECT_EQ(HasPassword(address), row.password);
        EXPECT_EQ(TextOrNull(ShownAddress(address)), row.shown);
        EXPECT_EQ(TextOrNull(HostAfterUserPart(address)), row.host);
        EXPECT_NE(ReadUserPart(address), UserPartReading::Ambiguous);
    }
    for (char const* plain : {"https://[::1]:8443/api", "https://svc.example/api", "10.1.2.3:443", "[::1]"}) {
        SCOPED_TRACE(plain);
        EXPECT_FALSE(HasUserPart(String(plain)));
        EXPECT_EQ(TextOrNull(ShownAddress(String(plain))), plain);
    }
}

// RFC 3986's reading of the authority: a user part ends at the last '@' before the first '/', '?'
// or '#', and an IPv6 literal is in brackets, with a port or without.
TEST(UrlTest, ReadsTheAuthorityAsRfc3986Does)
{
    Parsed const cases[] = {
        {"http://user:pw@host/x", true, false, "host", 80, "/x"},
        {"https://svcacct:S3cret@Pw9@svc.example:8443/a@b", true, true, "svc.example", 8443, "/a@b"},
        {"https://[::1]:8443/api/", true, true, "::1", 8443, "/api/"},
        {"https://[::1]/api/", true, true, "::1", 443, "/api/"},
        {"http://[::1]", true, false, "::1", 80, ""},
        {"https://u:p@[::1]:9/api", true, true, "::1", 9, "/api"},
        {"https://[fe80::1:2]:8443?q=1", true, true, "fe80::1:2", 8443, "/?q=1"},
        {"https://[::ffff:127.0.0.1]/a#top", true, true, "::ffff:127.0.0.1", 443, "/a"},
        {"https://host?q=1", true, true, "host", 443, "/?q=1"},
        {"https://host#frag", true, true, "host", 443, ""},
        {"https://host:8443#f", true, true, "host", 8443, ""},
        {"https://[::1:8443/api", false, false, nullptr, 0, nullptr},
        {"https://[::1]x/api", false, false, nullptr, 0, nullptr},
        {"https://[host.name]/api", false, false, nullptr, 0, nullptr},
        {"https://[::1]:", false, false, nullptr, 0, nullptr},
    };
    for (Parsed const& row : cases) {
        SCOPED_TRACE(row.address);
        Url url{String(row.address)};
        EXPECT_EQ(url._valid, row.valid);
        if (!row.valid)
            continue;
        EXPECT_EQ(url._https, row.https);
        EXPECT_EQ(TextOrNull(url._host), row.host);
        EXPECT_EQ(url._port, row.port);
        EXPECT_EQ(TextOrNull(url._path), row.path);
    }
    Url literal{String("https://[::1]:8443/a")};
    EXPECT_EQ(TextOrNull(literal.HostText()), "[::1]");
    literal.ResetUrl();
    EXPECT_EQ(TextOrNull(literal._address), "https://[::1]/a");
    Url resolved;
    resolved.SetFromRelative(literal, String("../b"));
    EXPECT_EQ(TextOrNull(resolved._address), "https://[::1]:8443/b");
    EXPECT_EQ(TextOrNull(resolved._host), "::1");
}

// An '@' after the first '/', '?' or '#' that follows a host and port may end a password holding
// one of them, or be part of the path: the two readings name different hosts, so the address is
// refused as ambiguous. It is shown with its host and port whole (a port is never masked) and
// with what a password may hold after them masked; no host is named from the path's text.
TEST(UrlTest, AnAtSignThatMayEndAPasswordOrBelongToThePathIsAmbiguous)
{
    struct Case
    {
        char const* address;
        char const* shown;
    } const cases[] = {
        {"https://127.0.0.1:8443/a@b", "https://127.0.0.1:8443/***@b"},
        {"https://svc.example:8443/api?to=a:b@c", "https://svc.example:8443/***@c"},
        {"https://[::1]:8443/a@b", "https://[::1]:8443/***@b"},
        {"https://svcacct:1234/5@host/api", "https://svcacct:1234/***@host/api"},
        {"https://host:8443#x@y", "https://host:8443#***@y"},
        // No ':' before the '@' but in the path: what follows it up to the '@' is masked.
        {"https://host/p:x@b", "https://host/p:***@b"},
        // No ':' at all: no reading holds a password.
        {"https://svc.example/a@b", "https://svc.example/a@b"},
        {"127.0.0.1:8443/a@b", "127.0.0.1:8443/***@b"},
        // A user part in the authority too: its password may run to the last '@'.
        {"https://svcacct:S3c@ret/Pw9@host:8443/api/", "https://svcacct:***@host:8443/api/"},
        {"https://svcacct:S3cretPw9@host:8443/a@b", "https://svcacct:***@b"},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.address);
        String const address(row.address);
        EXPECT_EQ(ReadUserPart(address), UserPartReading::Ambiguous);
        EXPECT_TRUE(HasUserPart(address));
        EXPECT_EQ(TextOrNull(ShownAddress(address)), row.shown);
        EXPECT_EQ(FaultBeforeUse(address), AddressFault::AmbiguousAt);
        EXPECT_EQ(HostFaultBeforeUse(address), AddressFault::AmbiguousAt);
    }
}

// An address is used only as it is written: a port outside 1-65535 (never read modulo 65536), a
// port followed by more than '/', '?' or '#', no host, a zone or another host form the program
// does not connect to is not valid, and FindAddressFault says which.
TEST(UrlTest, AnAddressThatCannotBeUsedAsWrittenIsNotValidAndSaysWhy)
{
    struct Case
    {
        char const* address;
        AddressFault fault;
    } const cases[] = {
        {"https://127.0.0.1:1/api/", AddressFault::None},
        {"https://127.0.0.1:65535/api/", AddressFault::None},
        {"https://[::1]:8443?q=1", AddressFault::None},
        {"https://svc.example#top", AddressFault::None},
        {"https://127.0.0.1:0/api/", AddressFault::Port},
        {"https://127.0.0.1:65536/api/", AddressFault::Port},
        {"https://127.0.0.1:99999/api/", AddressFault::Port},
        {"https://127.0.0.1:99999999999/x", AddressFault::Port},
        {"http://host:/x", AddressFault::Port},
        {"https://[::1]:", AddressFault::Port},
        {"https://host:-1/x", AddressFault::Port},
        {"https://127.0.0.1:443x/api/", AddressFault::AfterPort},
        {"https://127.0.0.1:23040x/api/", AddressFault::AfterPort},
        {"https://:8443/", AddressFault::NoHost},
        {"https://:8443", AddressFault::NoHost},
        {"http:///x/y/z", AddressFault::NoHost},
        {"https://[fe80::1%25lo]:8443/", AddressFault::Zone},
        {"https://[fe80::1%lo]/", AddressFault::Zone},
        {"https://[host.name]/api", AddressFault::HostForm},
        {"https://[::1]x/api", AddressFault::HostForm},
        {"https://[::1:8443/api", AddressFault::HostForm},
        {"https://ho%41st/api", AddressFault::HostForm},
        {"https://a,b/api", AddressFault::HostForm},
        // Two colons outside brackets: an IPv6 address written without them, never a host and port.
        {"https://::1/api", AddressFault::HostForm},
        {"https://127.0.0.1:443:1/api/", AddressFault::TwoPorts},
        {"https://127.0.0.1:8443:8443", AddressFault::TwoPorts},
        {"https://[::1]:8443:8443/api", AddressFault::TwoPorts},
        {"https://host:8443:/api", AddressFault::AfterPort},
        // An IPv4 host is four decimal numbers from 0 to 255 without leading zeros: the resolver
        // reads every other numeric form as another address than it seems (127.0.0.010 is
        // 127.0.0.8), and a name never ends in a number.
        {"https://127.0.0.010/api", AddressFault::NumericHost},
        {"https://0x7f.1/api", AddressFault::NumericHost},
        {"https://0X7F.0.0.1/api", AddressFault::NumericHost},
        {"https://127.1:8443/api", AddressFault::NumericHost},
        {"https://2130706433/api", AddressFault::NumericHost},
        {"https://127.0.0.256/api", AddressFault::NumericHost},
        {"https://1.2.3.4.5/api", AddressFault::NumericHost},
        {"https://127.0.0.1./api", AddressFault::NumericHostFinalDot},
        {"https://svc.123/api", AddressFault::NumericHost},
        {"https://svc.0x1f/api", AddressFault::NumericHost},
        {"https://0.0.0.0/api", AddressFault::None},
        {"https://255.255.255.255/api", AddressFault::None},
        {"https://10.0.0.100/api", AddressFault::None},
        {"https://host1.example2/api", AddressFault::None},
        {"https://123.example/api", AddressFault::None},
        {"https://0x7f.example/api", AddressFault::None},
        {"https://svc.example./api", AddressFault::None},
        {"https://xn--strae-oqa.example/api", AddressFault::None},
        // A name that is not UTF-8 names no host; one that is not ASCII is written in its A-label.
        {"https://\xFF\xFE.example/api", AddressFault::HostNotUtf8},
        {"https://stra\xC3\x9F" "e.example/api", AddressFault::HostNotAscii},
        {"https://stra\xC3\x9F" "e.example:8443", AddressFault::HostNotAscii},
        // A '\' in the authority: some readers start the path there.
        {"https://127.0.0.1:8443\\evil/api", AddressFault::Backslash},
        {"https://127.0.0.1\\/api", AddressFault::Backslash},
        {"ftp://host/x", AddressFault::NotHttp},
        {"http://ab", AddressFault::NotHttp},
        {"http://host/a b", AddressFault::UnsafeText},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.address);
        String const address(row.address);
        EXPECT_EQ(FindAddressFault(address), row.fault);
        EXPECT_EQ(FaultBeforeUse(address), row.fault);
        EXPECT_EQ(Url(address)._valid, row.fault == AddressFault::None);
    }
}

// An array's address is a host and port alone, as its prompt asks: a URL or a path is said as
// such, and the port and host are held to the same rules as a URL's.
TEST(UrlTest, AnArrayAddressIsAHostAndPortAlone)
{
    struct Case
    {
        char const* address;
        AddressFault fault;
    } const cases[] = {
        {"10.1.2.3", AddressFault::None},
        {"array.example:8443", AddressFault::None},
        {"[::1]:8443", AddressFault::None},
        {"[::1]", AddressFault::None},
        {"10.1.2.3:0", AddressFault::Port},
        {"10.1.2.3:65536", AddressFault::Port},
        {"10.1.2.3:99999", AddressFault::Port},
        {"10.1.2.3:", AddressFault::Port},
        {"10.1.2.3:443x", AddressFault::AfterPort},
        {":8443", AddressFault::NoHost},
        {"fe80::1", AddressFault::HostForm},
        {"::1", AddressFault::HostForm},
        {"[fe80::1%25lo]:8443", AddressFault::Zone},
        {"10.1.2.3/api", AddressFault::HasPath},
        {"10.1.2.3:8443?x", AddressFault::HasPath},
        {"HTTPS://10.1.2.3:8443/", AddressFault::IsUrl},
        {"https://10.1.2.3", AddressFault::IsUrl},
        {"10.1.2.3 x", AddressFault::UnsafeText},
        {"10.1.2.3:8443:8443", AddressFault::TwoPorts},
        {"10.1.2.010", AddressFault::NumericHost},
        {"0x7f.1", AddressFault::NumericHost},
        {"127.1:8443", AddressFault::NumericHost},
        {"2130706433", AddressFault::NumericHost},
        {"\xFF\xFE.example", AddressFault::HostNotUtf8},
        {"stra\xC3\x9F" "e.example", AddressFault::HostNotAscii},
        {"10.1.2.3\\x", AddressFault::Backslash},
        {"10.1.2.3:8443\\@evil", AddressFault::Backslash},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(HostFaultBeforeUse(String(row.address)), row.fault);
    }
}

// The upload service and the collection web service are reached over TLS only: a plain http
// address would carry the collector's credentials and data in clear. What else is wrong with an
// address is said first.
TEST(UrlTest, AServiceAddressIsHttpsOnly)
{
    struct Case
    {
        char const* address;
        AddressFault fault;
    } const cases[] = {
        {"https://svc.example/api", AddressFault::None},
        {"HTTPS://svc.example:8443/api", AddressFault::None},
        {"http://svc.example/api", AddressFault::NotHttps},
        {"HTTP://127.0.0.1:8443/api", AddressFault::NotHttps},
        {"http://127.0.0.010/api", AddressFault::NumericHost},
        {"http://127.0.0.1:8443/a@b", AddressFault::AmbiguousAt},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(ServiceFaultBeforeUse(String(row.address)), row.fault);
    }
}

// A '\' before an '@' in the authority: whether the '@' ends a user part or belongs to the path
// depends on the reader. It is refused as what it is; the host and port before it are shown as
// written and no text after it is taken for the host.
TEST(UrlTest, ABackslashBeforeAnAtSignIsRefusedAsSuch)
{
    struct Case
    {
        char const* address;
        char const* shown;
    } const cases[] = {
        {"https://127.0.0.1:8443\\@evil/", "https://127.0.0.1:8443\\@evil/"},
        {"https://127.0.0.1\\@evil/", "https://127.0.0.1\\@evil/"},
        {"https://127.0.0.1:8443\\x@evil/", "https://127.0.0.1:8443\\***@evil/"},
        // Before a user name and password: the password is masked as any is.
        {"https://svc:S3c\\ret@host/", "https://svc:***@host/"},
        {"127.0.0.1:8443\\@evil", "127.0.0.1:8443\\@evil"},
    };
    for (Case const& row : cases) {
        SCOPED_TRACE(row.address);
        String const address(row.address);
        EXPECT_EQ(ReadUserPart(address), UserPartReading::Backslash);
        EXPECT_EQ(TextOrNull(ShownAddress(address)), row.shown);
        EXPECT_EQ(FaultBeforeUse(address), AddressFault::Backslash);
        EXPECT_EQ(HostFaultBeforeUse(address), AddressFault::Backslash);
        EXPECT_EQ(ServiceFaultBeforeUse(address), AddressFault::Backslash);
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

// A reference is read against its base as RFC 3986 reads it (the normal and abnormal examples of
// its section 5.4 among the rows, with a longer host); the address becomes the resolved text, the base's port kept.
TEST(UrlTest, ResolvesRelativeAddresses)
{
    struct Case
    {
        char const* base;
        char const* relative;
        char const* address;
        // Null: the result is not valid.
        char const* path;
    };
    // Its host is longer than the examples' "a": an address of nine characters or fewer is none.
    char const* const rfc = "http://host/b/c/d;p?q";
    Case const cases[] = {
        {rfc, "g:h", "g:h", nullptr},
        {rfc, "g", "http://host/b/c/g", "/b/c/g"},
        {rfc, "./g", "http://host/b/c/g", "/b/c/g"},
        {rfc, "g/", "http://host/b/c/g/", "/b/c/g/"},
        {rfc, "/g", "http://host/g", "/g"},
        {rfc, "//gee", "http://gee", ""},
        {rfc, "?y", "http://host/b/c/d;p?y", "/b/c/d;p?y"},
        {rfc, "g?y", "http://host/b/c/g?y", "/b/c/g?y"},
        {rfc, "#s", "http://host/b/c/d;p?q#s", "/b/c/d;p?q"},
        {rfc, ";x", "http://host/b/c/;x", "/b/c/;x"},
        {rfc, ".", "http://host/b/c/", "/b/c/"},
        {rfc, "..", "http://host/b/", "/b/"},
        {rfc, "../g", "http://host/b/g", "/b/g"},
        {rfc, "../..", "http://host/", "/"},
        {rfc, "../../g", "http://host/g", "/g"},
        {rfc, "../../../g", "http://host/g", "/g"},
        {rfc, "/./g", "http://host/g", "/g"},
        {rfc, "g.", "http://host/b/c/g.", "/b/c/g."},
        {rfc, "..g", "http://host/b/c/..g", "/b/c/..g"},
        {rfc, "./../g", "http://host/b/g", "/b/g"},
        {rfc, "g;x=1/../y", "http://host/b/c/y", "/b/c/y"},
        // The base's port stays with a reference on its server, not with one naming another.
        {"https://h:8443/a/b", "/other", "https://h:8443/other", "/other"},
        {"https://h:8443/a/b", "//h2/api/", "https://h2/api/", "/api/"},
        {"https://h:8443/a/b", "//h2:9443", "https://h2:9443", ""},
        {"https://h:443/a/b", "x", "https://h/a/x", "/a/x"},
        {"https://[::1]:8443/a", "../b", "https://[::1]:8443/b", "/b"},
        {"https://h/a/b", "home/x", "https://h/a/home/x", "/a/home/x"},
        {"https://h/a/b", "server2/svc", "https://h/a/server2/svc", "/a/server2/svc"},
        {"http://h/a/b", "HTTPS://z/y", "HTTPS://z/y", "/y"},
        {"https://hh", "api", "https://hh/api", "/api"},
        // A reference with a scheme is taken as written, whatever follows it.
        {"https://h/a/b", "localhost:8443/api", "localhost:8443/api", nullptr},
        {"https://h/a/b", "//u:pw@h2/x", "https://u:pw@h2/x", "/x"},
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
