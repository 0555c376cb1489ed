/*
 * Checks AES encryption, HMAC, digests and random drawing, with the openssl command as the
 * independent reference for the first three. An AesEncrypt has its key and IV from construction
 * on; it then either encrypts a whole file into a cipher text file of its own, or writes to a
 * given target through PrepareStream, AddToStream and FinalizeStream in that order. A Hash takes
 * bytes until GetHashValue closes it. The fixture captures the trace and points the temporary
 * directory at its own folder, and ScopedDeadRandom makes drawing fail for the tests that need it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "Core/Buffers/Buffer.h"
#include "Core/Crypto/AesEncrypt.h"
#include "Core/Crypto/CryptoRandom.h"
#include "Core/Crypto/Hash.h"
#include "Core/Crypto/Hmac.h"
#include "Core/Framework/Exception.h"
#include "Core/IO/File.h"
#include "Core/Strings/String.h"
#include "Support/CapturingTrace.h"
#include "Support/DeadRandom.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"

namespace Qorva {
namespace {

using ::Qorva::Test::ReadWholeFile;
using ::Qorva::Test::RunCommandOrThrow;
using ::Qorva::Test::WriteWholeFile;

std::string Hex(unsigned char const* bytes, int size)
{
    static char const digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < size; ++i) {
        // The high half of the byte comes first, so 0x1f becomes "1f", the form openssl takes and
        // prints.
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

std::string Hex(Buffer const& buffer)
{
    return Hex(buffer._data, buffer._size);
}

std::string Pattern(size_t size, unsigned seed)
{
    std::string out(size, '\0');
    // The product alone would repeat after 256 bytes; the XOR with i >> 9 alters the run every
    // 512. With seed 5, byte 0 is 5, byte 256 is 5 again, and byte 512 is 5 ^ 1 = 4. A chunk that
    // is swapped or repeated is thus likely to show.
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 31 + seed) ^ (i >> 9));
    return out;
}

// The hex digest the openssl command prints last on its line.
std::string LastWord(std::string const& output)
{
    // For output that is blank throughout, the search gives npos and npos + 1 wraps to 0, so the
    // result is an empty string and not an exception.
    std::string trimmed = output.substr(0, output.find_last_not_of(" \r\n") + 1);
    // From "SHA2-256(data)= ab12" this keeps "ab12". If neither a blank nor an equals sign occurs,
    // the whole text stays.
    return trimmed.substr(trimmed.find_last_of(" =") + 1);
}

class CryptoTest : public ::testing::Test
{
protected:
    Qorva::Test::ScopedStaticState _state;
    ::Qorva::Test::TemporaryDirectory _dir{"crypto"};

    void SetUp() override { _state.State()->_tempDirectory.Copy(_dir.Path().c_str()); }
    bool Logged(std::string const& part) { return _state.Trace().Contains(part); }

    // Hands over the raw key and IV in hex, so openssl derives nothing from a password. It also
    // checks the padding of the last block, and a bad one makes the command fail and this function
    // throw.
    std::string DecryptWithOpenSsl(AesEncrypt const& aes, std::string const& cipherPath)
    {
        std::string out = _dir.File("decrypted");
        RunCommandOrThrow({"openssl", "enc", "-d", "-aes-256-cbc", "-K", Hex(aes._key), "-iv", Hex(aes._iv), "-in",
                           cipherPath, "-out", out});
        return ReadWholeFile(out);
    }

    // The cipher text File copied out to a plain file the openssl command can read.
    std::string SaveCipherText(AesEncrypt& aes)
    {
        std::string path = _dir.File("cipher");
        File out;
        // Googletest's fatal checks work only in functions returning void, so a function that
        // returns a path has to use the non-fatal ones.
        EXPECT_EQ(out.CreateUnbufferedFile(String(path)), 0);
        EXPECT_EQ(aes._cipherTextFile.CopyToFile(out), 0);
        out.Close();
        return path;
    }
};

TEST_F(CryptoTest, EncryptedFileDecryptsWithTheOpensslCommand)
{
    for (size_t size : {0u, 1u, 15u, 16u, 16384u, 16385u, 100000u}) {
        // The two gzip magic bytes go in front because Encrypt looks for them. The resize then
        // cuts the text back to the size wanted, which for 0 and 1 removes part of the magic
        // again.
        std::string plain = "\x1f\x8b" + Pattern(size, 5);
        plain.resize(size);
        std::string plainPath = _dir.File("plain");
        WriteWholeFile(plainPath, plain);
        File input;
        ASSERT_EQ(input.OpenReadOnlyUnbufferedFile(String(plainPath)), 0);

        AesEncrypt aes;
        ASSERT_TRUE(aes.Encrypt(input)) << size;
        EXPECT_EQ(aes._cipherTextFile.GetPosition(), 0);
        // Padding adds at least one byte, so a full last block brings a further one: 15 bytes give
        // 16, 16 give 32 and 16385 give 16400.
        EXPECT_EQ(aes._cipherTextFile.GetFileSize(), static_cast<int64_t>((size / 16 + 1) * 16));
        EXPECT_EQ(DecryptWithOpenSsl(aes, SaveCipherText(aes)), plain) << size;
    }
    EXPECT_FALSE(Logged("does not match"));
}

TEST_F(CryptoTest, EmptyPlaintextLogsAndGivesOneBlock)
{
    std::string plainPath = _dir.File("empty");
    WriteWholeFile(plainPath, "");
    File input;
    ASSERT_EQ(input.OpenReadOnlyUnbufferedFile(String(plainPath)), 0);
    AesEncrypt aes;
    ASSERT_TRUE(aes.Encrypt(input));
    EXPECT_EQ(aes._cipherTextFile.GetFileSize(), 16);
    for (std::string line : std::vector<std::string>{
             "[INFO ] AES Encrypt file read returned zero bytes.", "[INFO ] File size: 0",
             "[INFO ] Filename: " + plainPath, "[INFO ] Position: 0", "[INFO ] AES encrypting read 0 plaintext bytes.",
             "[INFO ] Bytes written to cipher: 16", "[INFO ] AES Encrypt temp file size: 16"})
        EXPECT_TRUE(Logged(line)) << line;
    // An empty file has nothing to read again, so the second attempt that a file left at its end
    // gets must not happen here.
    EXPECT_FALSE(Logged("Trying again..."));
}

TEST_F(CryptoTest, PlaintextLeftAtItsEndIsReadAgainFromTheStart)
{
    std::string plain = "\x1f\x8b" + Pattern(5000, 1);
    std::string plainPath = _dir.File("plain");
    WriteWholeFile(plainPath, plain);
    File input;
    ASSERT_EQ(input.OpenReadOnlyUnbufferedFile(String(plainPath)), 0);
    // Two magic bytes and 5000 more make 5002, so the file stands at its end and the first read
    // returns nothing.
    input.SeekToPosition(5002);
    AesEncrypt aes;
    ASSERT_TRUE(aes.Encrypt(input));
    EXPECT_TRUE(Logged("[INFO ] Trying again..."));
    EXPECT_EQ(DecryptWithOpenSsl(aes, SaveCipherText(aes)), plain);
}

TEST_F(CryptoTest, MissingGzipMagicKeepsATemporaryPlaintext)
{
    struct Case
    {
        std::string head;
        bool logged;
    };
    // The second text is built with its length, since the zero byte would otherwise end it after
    // one character.
    for (Case const& c : {Case{"\x1f\x8b", false}, Case{std::string("\x1f\x00", 2), true}}) {
        _state.Trace().Clear();
        File plain;
        ASSERT_EQ(plain.CreateTempFile(), 0);
        ASSERT_EQ(plain.Write(c.head.data(), 2), 0);
        ASSERT_EQ(plain.Write(String("rest of data")), 0);
        plain.SeekToBeginningOfFile();
        AesEncrypt aes;
        ASSERT_TRUE(aes.Encrypt(plain));
        EXPECT_EQ(Logged("[INFO ] GZIP magic header not present in first bytes read from plaintext."), c.logged);
        // Without the magic the temporary plaintext is meant to outlive the object, so Encrypt
        // switches off its deletion; with it the file goes on close as usual.
        EXPECT_EQ(plain._deleteOnClose, !c.logged);
        // The name is copied before the close, because the kept file has to be deleted by hand
        // afterwards.
        std::string path(plain.GetName().GetPtr());
        plain.Close();
        if (c.logged)
            File::Delete(String(path));
    }
}

TEST_F(CryptoTest, CipherTextFileGoesWithTheObject)
{
    std::string plainPath = _dir.File("plain");
    // A hex escape runs on as long as hex digits follow. It ends at the x here, but text starting
    // with a to f would be drawn into it.
    WriteWholeFile(plainPath, "\x1f\x8bxyz");
    std::string cipherName;
    {
        File input;
        ASSERT_EQ(input.OpenReadOnlyUnbufferedFile(String(plainPath)), 0);
        AesEncrypt aes;
        ASSERT_TRUE(aes.Encrypt(input));
        // Copied into a std::string outside the block, so the name survives the object whose file
        // is then looked for.
        cipherName = aes._cipherTextFile.GetName().GetPtr();
        EXPECT_TRUE(File::Exists(String(cipherName)));
    }
    EXPECT_FALSE(File::Exists(String(cipherName)));
}

TEST_F(CryptoTest, KeysAreFreshPerObject)
{
    AesEncrypt first;
    AesEncrypt second;
    // These are the sizes AES-256 in CBC mode needs: a 32-byte key and an IV of one 16-byte block.
    ASSERT_EQ(first._key._size, 32);
    ASSERT_EQ(first._iv._size, 16);
    EXPECT_NE(Hex(first._key), Hex(second._key));
    EXPECT_NE(Hex(first._iv), Hex(second._iv));
    EXPECT_NE(Hex(first._key), std::string(64, '0'));
}

TEST_F(CryptoTest, StreamDecryptsWithTheOpensslCommand)
{
    std::string plain = Pattern(50000, 7);
    std::string cipherPath = _dir.File("stream");
    File target;
    ASSERT_EQ(target.CreateUnbufferedFile(String(cipherPath)), 0);
    AesEncrypt aes;
    ASSERT_TRUE(aes.PrepareStream(target));
    // Pieces of the usual size, an odd one and one longer than a chunk.
    size_t pieces[] = {16384, 1, 7, 30000, 3608};
    size_t offset = 0;
    for (size_t piece : pieces) {
        ASSERT_TRUE(aes.AddToStream(target, reinterpret_cast<unsigned char const*>(plain.data()) + offset,
                                    static_cast<int>(piece)));
        offset += piece;
    }
    // The pieces must add up to the 50000 bytes of the text, as 16384 + 1 + 7 + 30000 + 3608 does;
    // change one and another has to follow.
    ASSERT_EQ(offset, plain.size());
    ASSERT_TRUE(aes.FinalizeStream(target));
    target.Close();
    EXPECT_EQ(DecryptWithOpenSsl(aes, cipherPath), plain);
}

TEST_F(CryptoTest, StreamStepsOutOfOrderFail)
{
    File target;
    ASSERT_EQ(target.CreateUnbufferedFile(String(_dir.File("s"))), 0);
    AesEncrypt aes;
    unsigned char data[4] = {1, 2, 3, 4};
    // No PrepareStream came before, so both later steps must report failure and must not write
    // something that looks like a finished stream.
    EXPECT_FALSE(aes.AddToStream(target, data, 4));
    EXPECT_TRUE(Logged("[ERROR] Error encrypting!"));
    EXPECT_FALSE(aes.FinalizeStream(target));
    EXPECT_TRUE(Logged("[ERROR] Error finalizing encryption!"));
}

TEST_F(CryptoTest, NoRandomBytesMeansNoEncryption)
{
    // Has to stand before the AesEncrypt, because the key is drawn while that object is built.
    Qorva::Test::ScopedDeadRandom dead(_state.State());
    std::string plainPath = _dir.File("plain");
    WriteWholeFile(plainPath, "\x1f\x8bsecret data");
    File input;
    ASSERT_EQ(input.OpenReadOnlyUnbufferedFile(String(plainPath)), 0);
    File target;
    ASSERT_EQ(target.CreateUnbufferedFile(String(_dir.File("out"))), 0);

    AesEncrypt aes;
    EXPECT_FALSE(aes.IsKeyValid());
    EXPECT_FALSE(aes.Encrypt(input));
    EXPECT_FALSE(aes.PrepareStream(target));
    EXPECT_TRUE(Logged("[ERROR] Error initializing AES cipher."));
    EXPECT_TRUE(Logged("[ERROR] Failed to create temp file for AES Cipher Text"));
}

TEST_F(CryptoTest, ATemporaryNameThatCannotBeDrawnFailsAtOnce)
{
    Qorva::Test::ScopedDeadRandom dead(_state.State());
    File temp;
    EXPECT_EQ(temp.CreateTempFile(), -1);
    // The next draw would fail alike: one draw and one Error line, not a hundred of each.
    EXPECT_EQ(dead.Draws(), 1);
    std::string const failed =
        "[ERROR] Failed to create a unique temporary file name in the directory '" + _dir.Path() + "'.";
    int lines = 0;
    // Counts the lines instead of asking whether one exists, as a repeated line would pass such a
    // question.
    for (std::string const& line : _state.Trace().Lines())
        lines += line.find(failed) != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1);
    String name;
    EXPECT_FALSE(File::GetTempFilename(name));
    EXPECT_TRUE(name.IsNull() || name.GetLength() == 0);
}

TEST_F(CryptoTest, RandomBytesNeedNoFreeDescriptor)
{
    // A run at its open-files limit still draws: nothing is opened for it.
    Buffer bytes;
    CryptoRandom random;
    uint32_t number = 0;
    // Once with descriptors to spare: the sanitizers' first check of an object's type needs one.
    ASSERT_TRUE(random.FillRandom(&bytes, 0, 1));
    ASSERT_TRUE(DrawRandomInt32(number));
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit none = saved;
    // Only the soft limit is lowered. The hard one stays as saved, so the process may raise the
    // limit again without special rights.
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    int const probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Kept at once, since later calls may overwrite errno. The probe itself proves that the limit
    // is in force; without it the test could pass with descriptors still available.
    int const openError = errno;
    // The results are stored and checked only after the limit is back, so that a failing check
    // can't leave the function with the limit still at 0.
    bool const drawn = random.FillRandom(&bytes, 0, 64);
    bool const numberDrawn = DrawRandomInt32(number);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    if (probe >= 0)
        ::close(probe);
    EXPECT_LT(probe, 0);
    EXPECT_EQ(openError, EMFILE);
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(numberDrawn);
    EXPECT_NE(Hex(bytes._data, 64), std::string(128, '0'));
    EXPECT_FALSE(Logged("random"));
}

TEST_F(CryptoTest, HmacMatchesTheOpensslCommand)
{
    Buffer key;
    std::string keyText = Pattern(40, 11);
    key.Copy(keyText.data(), static_cast<int>(keyText.size()));

    for (size_t size : {0u, 1u, 16384u, 40000u}) {
        std::string data = Pattern(size, 13);
        std::string path = _dir.File("data");
        WriteWholeFile(path, data);
        // The key is binary, so it goes to openssl as hex and not as text.
        std::string expected = LastWord(
            RunCommandOrThrow({"openssl", "dgst", "-sha256", "-mac", "HMAC", "-macopt", "hexkey:" + Hex(key), path}));

        File file;
        ASSERT_EQ(file.OpenReadOnlyUnbufferedFile(String(path)), 0);
        // The file is left at its end, so the HMAC matches only if GenerateHmac goes back to the
        // start by itself.
        file.SeekToPosition(static_cast<int64_t>(size));
        Hmac whole(&key);
        ASSERT_TRUE(whole.GenerateHmac(file));
        EXPECT_EQ(Hex(whole._digest), expected) << size;
        // Base64 turns 32 bytes into 44 characters: thirty bytes make 40, and the last two make
        // three more and one '='.
        EXPECT_EQ(whole._hmacBase64.GetLength(), 44);
        EXPECT_EQ(whole._hmacBase64.GetPtr()[43], '=');
        EXPECT_EQ(std::string(whole._hmacBase64.GetPtr()),
                  ::Qorva::Test::Base64Encode(std::string(reinterpret_cast<char*>(whole._digest._data), 32)));

        Hmac streamed(&key);
        ASSERT_TRUE(streamed.PrepareForStream());
        // For 16384 bytes the pieces are 7000, 7000 and 2384. For size 0 nothing is added, and the
        // result must still match.
        for (size_t offset = 0; offset < size; offset += 7000) {
            size_t piece = std::min<size_t>(7000, size - offset);
            Buffer chunk;
            chunk.Copy(data.data() + offset, static_cast<int>(piece));
            ASSERT_TRUE(streamed.Add(&chunk, static_cast<int>(piece)));
        }
        ASSERT_TRUE(streamed.FinalizeStream());
        EXPECT_EQ(Hex(streamed._digest), expected) << size;
    }
}

TEST_F(CryptoTest, HmacRefusesToReadPastTheBuffer)
{
    Buffer key(32);
    Hmac hmac(&key);
    ASSERT_TRUE(hmac.PrepareForStream());
    Buffer data(8);
    // The buffer has 8 bytes and 9 are asked for, so the call must refuse before touching the
    // ninth.
    EXPECT_FALSE(hmac.Add(&data, 9));
    EXPECT_TRUE(Logged("[ERROR] HMAC_Update() failed."));
}

TEST_F(CryptoTest, DigestsMatchTheOpensslCommand)
{
    std::string data = Pattern(70000, 17);
    std::string path = _dir.File("digest");
    WriteWholeFile(path, data);
    Buffer buffer;
    buffer.Copy(data.data(), static_cast<int>(data.size()));

    MD5Alg md5;
    Sha1 sha1;
    Sha256 sha256;
    Sha512 sha512;
    struct Case
    {
        HashAlgorithm* algorithm;
        char const* option;
        char const* name;
        int size;
    };
    for (Case const& c : {Case{&md5, "-md5", "md5", 16}, Case{&sha1, "-sha1", "sha1", 20},
                          Case{&sha256, "-sha256", "sha256", 32}, Case{&sha512, "-sha512", "sha512", 64}}) {
        EXPECT_EQ(std::string(c.algorithm->_name.GetPtr()), c.name);
        EXPECT_EQ(c.algorithm->_digestSize, c.size);
        NeverNullTransferable<Hash> hash(c.algorithm->GetHash().Release());
        // Fed in two pieces, the second from an offset.
        hash->HashBytes(&buffer, 0, 1000);
        hash->HashBytes(&buffer, 1000, buffer._size - 1000);
        NeverNullTransferable<Buffer> value(hash->GetHashValue().Release());
        EXPECT_EQ(Hex(*value.operator->()), LastWord(RunCommandOrThrow({"openssl", "dgst", c.option, path}))) << c.name;
    }
}

TEST_F(CryptoTest, HashRulesAndForks)
{
    Sha256 sha256;
    NeverNullTransferable<Hash> empty(sha256.GetHash().Release());
    NeverNullTransferable<Buffer> emptyValue(empty->GetHashValue().Release());
    // Nothing was added, so this is the SHA-256 digest of empty input.
    EXPECT_EQ(Hex(*emptyValue.operator->()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    Buffer data(4);
    EXPECT_THROW(empty->GetHashValue(), HashAlreadyFinalizedException);
    EXPECT_THROW(empty->HashBytes(&data, 0, 4), HashAlreadyFinalizedException);
    // Even a count of zero throws: once the value has been taken, the state is checked before the
    // amount.
    EXPECT_THROW(empty->HashBytes(&data, 0, 0), HashAlreadyFinalizedException);
    EXPECT_THROW(empty->HashInt32(1), HashAlreadyFinalizedException);

    NeverNullTransferable<Hash> running(sha256.GetHash().Release());
    // Offset 1 plus 4 bytes goes beyond the 4 in the buffer. The call must add nothing before it
    // throws, and a negative count adds nothing either; the comparison with prefixValue below
    // proves both.
    EXPECT_THROW(running->HashBytes(&data, 1, 4), IndexOutOfRangeException);
    running->HashBytes(&data, 0, -1);
    // The number enters with its highest byte first, as 01 02 03 04, whatever the byte order of
    // the machine.
    running->HashInt32(0x01020304);
    // The copy carries on from the four bytes so far with a state of its own: the x added to it
    // must appear in its digest and not in that of running.
    Hash fork(*running.operator->());
    Buffer tail;
    tail.Copy("x", 1);
    fork.HashBytes(&tail, 0, 1);

    NeverNullTransferable<Hash> direct(sha256.GetHash().Release());
    Buffer same;
    same.Copy("\x01\x02\x03\x04x", 5);
    direct->HashBytes(&same, 0, 4);
    NeverNullTransferable<Buffer> prefixValue(direct->GetHashValue().Release());
    NeverNullTransferable<Buffer> runningValue(running->GetHashValue().Release());
    EXPECT_EQ(Hex(*runningValue.operator->()), Hex(*prefixValue.operator->()));

    NeverNullTransferable<Hash> whole(sha256.GetHash().Release());
    whole->HashBytes(&same, 0, 5);
    NeverNullTransferable<Buffer> wholeValue(whole->GetHashValue().Release());
    NeverNullTransferable<Buffer> forkValue(fork.GetHashValue().Release());
    EXPECT_EQ(Hex(*forkValue.operator->()), Hex(*wholeValue.operator->()));
}

TEST_F(CryptoTest, FillRandomGrowsTheBufferAndKeepsItsHead)
{
    Buffer buffer;
    buffer.Copy("keep", 4);
    Shared<ICryptoRandom> random = StaticState::GetCryptoRandom();
    EXPECT_EQ(random.ptr(), StaticState::GetCryptoRandom().ptr());
    // Writing 16 bytes from offset 8 needs 24, so the buffer grows. The old four bytes stay, and
    // the gap from 4 to 7 is filled with zeros.
    EXPECT_TRUE(random->FillRandom(&buffer, 8, 16));
    ASSERT_EQ(buffer._size, 24);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer._data), 4), "keep");
    EXPECT_EQ(Hex(buffer._data + 4, 4), "00000000");
    EXPECT_NE(Hex(buffer._data + 8, 16), std::string(32, '0'));
    // Two equal draws in a row are possible but happen by chance only about once in four billion.
    EXPECT_NE(random->RandomInt32(), random->RandomInt32());
}

} // namespace
} // namespace Qorva
