/*
 * Checks the AES-256-CBC helpers, the id generator and the program name lookup. The AES tests
 * share a fixture with a fixed key and iv, and hold the vector helpers against the openssl command
 * in both directions. Failure cases run as a lambda whose exception message comes back as text, so
 * the expected strings are the failed check or the null argument. Inputs come from a seeded byte
 * pattern, which makes a failing run repeatable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Core/Framework/Exception.h"
#include "Core/Framework/ProcessUtilities.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"

namespace Qorva {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes Pattern(size_t size, unsigned seed)
{
    Bytes out(size);
    // The shift term keeps long inputs from repeating: 131 * 256 is a multiple of 256, so without
    // it byte 256 would equal byte 0. With seed 3, byte 0 is 3 and byte 256 is 3 ^ 1 = 2.
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<unsigned char>((i * 131 + seed) ^ (i >> 8));
    return out;
}

std::string Hex(Bytes const& bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        // High nibble first and leading zeros kept, so the 32-byte key becomes exactly 64 digits.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string AsString(Bytes const& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// The message of the FailedValidationException that `action` throws, or "" when it throws none.
template <class Action> std::string ValidationMessage(Action action)
{
    try {
        action();
    } catch (FailedValidationException const& e) {
        return e.getMessage().std_str();
    }
    return "";
}

template <class Action> std::string NullMessage(Action action)
{
    try {
        // An exception of another type is not caught here and fails the test, so it can't pass for
        // an empty message.
        action();
    } catch (NullPtrException const& e) {
        return e.getMessage().std_str();
    }
    return "";
}

class AesHelperTest : public ::testing::Test
{
protected:
    Bytes _key = Pattern(32, 1);
    Bytes _iv = Pattern(16, 2);
    ::Qorva::Test::TemporaryDirectory _dir{"aes"};

    // The openssl command on the same key and iv.
    std::string OpenSsl(bool decrypt, std::string const& input)
    {
        ::Qorva::Test::WriteWholeFile(_dir.File("in"), input);
        std::vector<std::string> argv = {
            "openssl",       "enc",  decrypt ? "-d" : "-e", "-aes-256-cbc", "-K", Hex(_key), "-iv", Hex(_iv), "-in",
            _dir.File("in"), "-out", _dir.File("out")};
        ::Qorva::Test::RunCommandOrThrow(argv);
        return ::Qorva::Test::ReadWholeFile(_dir.File("out"));
    }
};

TEST_F(AesHelperTest, VectorHelpersMatchTheOpensslCommand)
{
    for (size_t size : {1u, 15u, 16u, 17u, 4096u}) {
        Bytes plain = Pattern(size, 3);
        Bytes cipher = aes256encrypt(plain, _key, _iv);
        // Padding adds 1 to 16 bytes, a whole block when the size already fits: 15 gives 16, 16
        // gives 32 and 4096 gives 4112.
        EXPECT_EQ(cipher.size(), (size / 16 + 1) * 16);
        EXPECT_EQ(OpenSsl(true, AsString(cipher)), AsString(plain)) << size;

        std::string theirs = OpenSsl(false, AsString(plain));
        EXPECT_EQ(AsString(aes256decrypt(Bytes(theirs.begin(), theirs.end()), _key, _iv)), AsString(plain)) << size;
    }
    // Empty vectors come back empty, not as one block of padding; the pointer helpers instead
    // reject a length of 0.
    EXPECT_TRUE(aes256encrypt(Bytes{}, _key, _iv).empty());
    EXPECT_TRUE(aes256decrypt(Bytes{}, _key, _iv).empty());
}

TEST_F(AesHelperTest, InputsBeyondSixtyFourMebibytesRoundTrip)
{
    Bytes plain = Pattern(64 * 1024 * 1024 + 5, 9);
    Bytes cipher = aes256encrypt(plain, _key, _iv);
    // 64 MiB is a multiple of 16, so the last block holds 5 bytes and takes 11 of padding.
    ASSERT_EQ(cipher.size(), plain.size() + 11);
    EXPECT_TRUE(aes256decrypt(cipher, _key, _iv) == plain);
}

TEST_F(AesHelperTest, BadKeysAndDataNameTheFailedStep)
{
    Bytes plain = Pattern(40, 4);
    Bytes cipher = aes256encrypt(plain, _key, _iv);
    Bytes wrongKey = Pattern(32, 77);

    // A wrong key shows only when the final call finds bad padding. Garbage can by chance end in
    // valid padding, so the fixed patterns matter: they give the same outcome on each run.
    EXPECT_EQ(ValidationMessage([&] { aes256decrypt(cipher, wrongKey, _iv); }),
              "1 == EVP_DecryptFinal_ex(ctx, plaintext + len, &len)");
    Bytes truncated(cipher.begin(), cipher.end() - 1);
    EXPECT_EQ(ValidationMessage([&] { aes256decrypt(truncated, _key, _iv); }),
              "1 == EVP_DecryptFinal_ex(ctx, plaintext + len, &len)");

    struct Case
    {
        Bytes key;
        Bytes iv;
        std::string message;
    };
    std::vector<Case> cases = {
        {Bytes{}, _iv, "!key.empty()"},
        {Pattern(31, 1), _iv, "key.size() == 32"},
        {_key, Bytes{}, "!iv.empty()"},
        {_key, Pattern(15, 1), "iv.size() == 16"},
    };
    // Each case spoils one argument. An empty value names its own check and not the size, so
    // emptiness has to be tested first.
    for (Case const& c : cases) {
        EXPECT_EQ(ValidationMessage([&] { aes256encrypt(plain, c.key, c.iv); }), c.message);
        EXPECT_EQ(ValidationMessage([&] { aes256decrypt(cipher, c.key, c.iv); }), c.message);
    }
}

TEST_F(AesHelperTest, PointerHelpersCheckTheirArguments)
{
    unsigned char in[32] = {};
    unsigned char out[48] = {};
    EXPECT_EQ(NullMessage([&] { aes256encrypt(nullptr, 16, _key.data(), _iv.data(), out); }), "plaintext");
    EXPECT_EQ(NullMessage([&] { aes256encrypt(in, 16, nullptr, _iv.data(), out); }), "key");
    EXPECT_EQ(NullMessage([&] { aes256encrypt(in, 16, _key.data(), nullptr, out); }), "iv");
    EXPECT_EQ(NullMessage([&] { aes256encrypt(in, 16, _key.data(), _iv.data(), nullptr); }), "ciphertext");
    EXPECT_EQ(NullMessage([&] { aes256decrypt(nullptr, 16, _key.data(), _iv.data(), out); }), "encrypted");
    EXPECT_EQ(NullMessage([&] { aes256decrypt(in, 16, _key.data(), _iv.data(), nullptr); }), "plaintext");
    EXPECT_EQ(ValidationMessage([&] { aes256encrypt(in, 0, _key.data(), _iv.data(), out); }), "plaintext_len > 0");
    EXPECT_EQ(ValidationMessage([&] { aes256decrypt(in, 0, _key.data(), _iv.data(), out); }), "encrypted_len > 0");

    // 32 bytes are two full blocks, so padding adds a third and out needs 48.
    EXPECT_EQ(aes256encrypt(in, 32, _key.data(), _iv.data(), out), 48);
    unsigned char back[48] = {};
    EXPECT_EQ(aes256decrypt(out, 48, _key.data(), _iv.data(), back), 32);
}

TEST(ProcessUtilitiesTest, UuidsAreDistinctAcrossThreads)
{
    // The outer vector has its full size before a thread starts, so the references stay valid, and
    // each thread appends to its own inner vector without a lock.
    std::vector<std::vector<uint64_t>> taken(8);
    std::vector<std::thread> threads;
    for (auto& ids : taken)
        threads.emplace_back([&ids] {
            for (int i = 0; i < 10000; ++i)
                ids.push_back(_make_uuid());
        });
    for (auto& t : threads)
        t.join();
    // The set drops duplicates, so 8 * 10000 ids leave 80000 entries only when no two are equal.
    // Its first element is the smallest, which shows that 0 was not handed out.
    std::set<uint64_t> all;
    for (auto const& ids : taken)
        all.insert(ids.begin(), ids.end());
    EXPECT_EQ(all.size(), 80000u);
    EXPECT_GE(*all.begin(), 1u);
}

TEST(ProcessUtilitiesTest, ProgramNameIsTheShortName)
{
    std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    EXPECT_EQ(GetProgramName(), self);
    EXPECT_EQ(_convert_string("abc"), "abc");
}

} // namespace
} // namespace Qorva
