// RSA key pairs made with the openssl command for the whole test program (none is kept in the
// tree).
#pragma once

#include <map>
#include <string>

#include "Core/Crypto/RsaKey.h"
#include "Support/TestFiles.h"

namespace Qorva::Test {

class TestKeys
{
public:
    static TestKeys& Get();

    struct Pair
    {
        std::string privatePath;
        std::string publicPem;
    };
    // Each size is made on its first use: 2048 and 4096 bits wrap a key, 512 bits is too short.
    Pair const& Bits(int bits);

private:
    TestKeys() = default;
    TemporaryDirectory _dir{"test-keys"};
    std::map<int, Pair> _pairs;
};

// Loads the public half as the meta tag carries it: one line of Base64 of the PEM text.
void LoadPublicKey(RsaKey& key, std::string const& publicPem);

} // namespace Qorva::Test
