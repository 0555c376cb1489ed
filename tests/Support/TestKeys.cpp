/*
 * Makes RSA key pairs on demand with the openssl command and keeps them for the rest of the
 * program, the private half as a file path and the public half as PEM text.
 */
#include "Support/TestKeys.h"

#include <stdexcept>

#include "Core/Strings/String.h"
#include "Support/Subprocess.h"

namespace Qorva::Test {

TestKeys& TestKeys::Get()
{
    // Destroyed at exit, which removes the keys' folder.
    static TestKeys keys;
    return keys;
}

TestKeys::Pair const& TestKeys::Bits(int bits)
{
    auto found = _pairs.find(bits);
    if (found != _pairs.end())
        return found->second;
    std::string privatePath = _dir.File("private-" + std::to_string(bits) + ".pem");
    std::string publicPath = _dir.File("public-" + std::to_string(bits) + ".pem");
    RunCommandOrThrow({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:" + std::to_string(bits),
                       "-out", privatePath});
    RunCommandOrThrow({"openssl", "pkey", "-in", privatePath, "-pubout", "-out", publicPath});
    // Stored only after both files were made and read, so a failure leaves no half-made entry. Map
    // references survive later insertions, so callers may keep the result.
    return _pairs[bits] = Pair{privatePath, ReadWholeFile(publicPath)};
}

void LoadPublicKey(RsaKey& key, std::string const& publicPem)
{
    if (!key.LoadFromBase64String(String(Base64Encode(publicPem))))
        throw std::runtime_error("the public key did not load");
}

} // namespace Qorva::Test
