/*
 * Checks RSA-OAEP wrapping from both ends: RsaOaep::Encrypt wraps a secret with a public key, and
 * the openssl command unwraps it with the matching private key. An independent decryptor means a
 * mistake in padding or digest shows up as a failed command or a different secret. The failure
 * cases then look at the return value, the error code and the size of the output buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/Buffers/Buffer.h"
#include "Core/Crypto/RsaKey.h"
#include "Core/Crypto/RsaOaep.h"
#include "FileFormats/Zelvan/PackageTestSupport.h"
#include "Support/CapturingTrace.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"

namespace Qorva {
namespace {

using ::Qorva::Test::TestKeys;

std::string BytesOf(Buffer const& buffer)
{
    return std::string(reinterpret_cast<char const*>(buffer._data), static_cast<size_t>(buffer._size));
}

class RsaOaepTest : public ::testing::Test
{
protected:
    Qorva::Test::ScopedStaticState _state;
    Qorva::Test::TemporaryDirectory _dir{"rsa-oaep"};

    // What the holder of the private key gets back, with the digests the readers fix.
    std::string Unwrap(std::string const& wrapped, std::string const& privatePath)
    {
        std::string in = _dir.File("wrapped");
        std::string out = _dir.File("unwrapped");
        Qorva::Test::WriteWholeFile(in, wrapped);
        // Both the OAEP digest and the MGF1 digest are named, since decryption works only when
        // they match those used for wrapping.
        Qorva::Test::RunCommandOrThrow({"openssl", "pkeyutl", "-decrypt", "-inkey", privatePath, "-pkeyopt",
                                        "rsa_padding_mode:oaep", "-pkeyopt", "rsa_oaep_md:sha1", "-pkeyopt",
                                        "rsa_mgf1_md:sha1", "-in", in, "-out", out});
        return Qorva::Test::ReadWholeFile(out);
    }
};

TEST_F(RsaOaepTest, WrappedKeyOpensWithThePrivateKeyAndFillsTheModulus)
{
    std::string secret = "0123456789abcdef0123456789ABCDEF";
    for (int bits : {2048, 4096})
    {
        SCOPED_TRACE(bits);
        RsaKey key;
        Qorva::Test::LoadPublicKey(key, TestKeys::Get().Bits(bits).publicPem);
        Buffer plain;
        plain.Copy(secret.data(), static_cast<int>(secret.size()));
        Buffer wrapped;
        // Starts non-zero, so the zero check below proves that Encrypt wrote it.
        unsigned long error = 1;
        ASSERT_TRUE(RsaOaep::Encrypt(key, plain, wrapped, error));
        EXPECT_EQ(error, 0u);
        // An RSA result is as long as the modulus: 2048 / 8 = 256 bytes, 4096 / 8 = 512.
        EXPECT_EQ(wrapped._size, bits / 8);
        EXPECT_EQ(Unwrap(BytesOf(wrapped), TestKeys::Get().Bits(bits).privatePath), secret);
    }
}

// A 512-bit modulus leaves 22 bytes for OAEP with SHA-1: a 32-byte key does not fit.
TEST_F(RsaOaepTest, KeysThatCannotWrapTheSecretFail)
{
    // The modulus is 64 bytes and OAEP takes two 20-byte digests plus 2: 64 - 40 - 2 = 22.
    Buffer plain(32);
    RsaKey tooShort;
    Qorva::Test::LoadPublicKey(tooShort, TestKeys::Get().Bits(512).publicPem);
    Buffer wrapped;
    unsigned long error = 0;
    EXPECT_FALSE(RsaOaep::Encrypt(tooShort, plain, wrapped, error));
    EXPECT_NE(error, 0u);
    EXPECT_EQ(wrapped._size, 0);

    RsaKey none;
    EXPECT_FALSE(RsaOaep::Encrypt(none, plain, wrapped, error));
    EXPECT_EQ(wrapped._size, 0);
}

} // namespace
} // namespace Qorva
