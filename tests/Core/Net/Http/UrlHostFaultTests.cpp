// Hosts whose fault hides behind another reading: a final dot, an IPv4 address inside an IPv6
// literal.
#include <gtest/gtest.h>

#include "Core/Net/Http/AddressFault.h"
#include "Core/Net/Http/Url.h"
#include "Core/Strings/StaticString.h"
#include "Support/TestStrings.h"

using namespace Qorva;
using Qorva::Test::Text;

TEST(UrlHostFaultTest, AFinalDotAndAMappedIPv4AreReadAsTheResolverReadsThem)
{
    struct Row
    {
        char const* address;
        AddressFault fault;
        // The host the session connects to, checks the certificate against and names over TLS.
        char const* host;
    };
    Row const rows[] = {
        // A name's final dot marks it complete; DNS reads the same name without it.
        {"https://localhost./api", AddressFault::None, "localhost"},
        {"https://svc.example.:8443/api", AddressFault::None, "svc.example"},
        // Four numbers with a final dot are no address to the resolver: it looks them up as a name.
        {"https://127.0.0.1./api", AddressFault::NumericHostFinalDot, ""},
        {"https://127.0.0.1.:8443/api", AddressFault::NumericHostFinalDot, ""},
        {"https://127.1./api", AddressFault::NumericHost, ""},
        {"https://127.0.0.010./api", AddressFault::NumericHost, ""},
        // The IPv4 address inside an IPv6 literal is held to the IPv4 rule.
        {"https://[::ffff:127.0.0.1]/api", AddressFault::None, "::ffff:127.0.0.1"},
        {"https://[::ffff:127.0.0.010]/api", AddressFault::NumericHost, ""},
        {"https://[::ffff:127.1]/api", AddressFault::NumericHost, ""},
        {"https://[::ffff:127.0.0.256]/api", AddressFault::NumericHost, ""},
        {"https://[::ffff:1.2.3.4.5]/api", AddressFault::NumericHost, ""},
        // Text that is no one IPv6 address names a host no resolver knows.
        {"https://[1.2.3.4::1]/api", AddressFault::HostForm, ""},
        {"https://[1:2:3:4:5:6:7:8:9]/api", AddressFault::HostForm, ""},
        {"https://[::1::2]/api", AddressFault::HostForm, ""},
        {"https://[::1]/api", AddressFault::None, "::1"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(FindAddressFault(String(row.address)), row.fault);
        Url url{String(row.address)};
        EXPECT_EQ(url._valid, row.fault == AddressFault::None);
        if (url._valid) {
            EXPECT_EQ(Text(url._host), row.host);
        }
    }
    // An array's address is read by the same rule.
    EXPECT_EQ(FindHostAddressFault(String("127.0.0.1.:8443")), AddressFault::NumericHostFinalDot);
    EXPECT_EQ(FindHostAddressFault(String("[::ffff:10.0.0.01]")), AddressFault::NumericHost);
    EXPECT_EQ(FindHostAddressFault(String("array.example.")), AddressFault::None);
}

TEST(UrlHostFaultTest, AnIPv4AddressWithAFinalDotIsSaidAsSuch)
{
    std::string const words = Text(AddressFaultWords(AddressFault::NumericHostFinalDot));
    EXPECT_NE(words.find("final dot"), std::string::npos) << words;
    EXPECT_NE(Text(AddressFaultWords(AddressFault::NumericHost)), words);
}
