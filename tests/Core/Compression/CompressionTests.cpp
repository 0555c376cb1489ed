/*
 * Checks gzip, deflate and zip handling against outside tools, so a mistake made alike in the
 * project's compressor and decompressor can't cancel itself out. What the code compresses goes to
 * the gzip and openssl commands, while what it must decompress is made by Python scripts and
 * handed over as files or as chains of socket buffers. The fixtures give each test a new static
 * state with a captured trace and two directories: one for the test's own files, one set as the
 * temporary directory of the code under test. Loops that look for a trace line clear the trace
 * first, so that a line from an earlier case can't satisfy a later one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Core/Buffers/Buffer.h"
#include "Core/Buffers/SocketBuffer.h"
#include "Core/Buffers/SocketBufferChain.h"
#include "Core/Compression/Gzip.h"
#include "Core/Compression/GzipDecompressor.h"
#include "Core/Compression/ZipDecompressor.h"
#include "Core/IO/File.h"
#include "Core/Strings/String.h"
#include "Support/BufferChains.h"
#include "Support/CapturingTrace.h"
#include "Support/PythonScript.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"

namespace Qorva {
namespace {

using ::Qorva::Test::Base64Encode;
using ::Qorva::Test::ChainOf;
using ::Qorva::Test::CommandResult;
using ::Qorva::Test::ReadWholeFile;
using ::Qorva::Test::RunCommand;
using ::Qorva::Test::RunCommandOrThrow;
using ::Qorva::Test::RunPython;
using ::Qorva::Test::TemporaryDirectory;
using ::Qorva::Test::WriteWholeFile;

// Bytes that deflate only in part, so streams run over several pieces.
std::string Pattern(size_t size, unsigned seed)
{
    std::string out(size, '\0');
    // Unsigned arithmetic wraps by definition, so the same size and seed give the same bytes on
    // each run and a failure can be repeated.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // Each third byte is a slowly moving letter, the other two come from the top byte of the
        // generator's state. The letters at 0, 3 and 6 are 'a', at 9 'b', and at 21 it is 21 / 7 =
        // 3, so 'd'. The letters compress and the rest hardly does.
        out[i] = (i % 3 == 0) ? static_cast<char>('a' + (i / 7) % 26) : static_cast<char>(state >> 24);
    }
    return out;
}

std::string BufferBytes(Buffer const& buffer, int count)
{
    // The count is passed apart from the buffer because the buffer may be larger than its filled
    // part. Building the string by length keeps zero bytes, which compressed data contains. A
    // negative count would turn into a huge size_t, so callers must rule it out.
    return std::string(reinterpret_cast<char const*>(buffer._data), static_cast<size_t>(count));
}

// What `gzip -dc` makes of the bytes; throws with its output when it refuses them.
std::string Gunzip(std::string const& compressed)
{
    // With no file name gzip reads its standard input, so the stream needs no file of its own.
    CommandResult result = RunCommand({"gzip", "-dc"}, compressed);
    if (!result.Succeeded())
        throw std::runtime_error("gzip -dc refused the stream: " + result.output);
    return result.output;
}

// A gzip stream made by Python's zlib, the way the array peers make theirs.
std::string PythonDeflate(TemporaryDirectory const& dir, std::string const& plain, int windowBits);

std::string PythonGzip(TemporaryDirectory const& dir, std::string const& plain)
{
    // In zlib's window bits 15 is the largest window and adding 16 asks for a gzip header and
    // trailer, hence 31.
    return PythonDeflate(dir, plain, 31);
}

// The window bits choose the wrapper: 31 gives gzip, 15 a zlib stream and -15 bare deflate data.
// Both file names are fixed, so a second call in the same directory overwrites the first; the
// result is read into memory before returning, which lets one test make several streams.
std::string PythonDeflate(TemporaryDirectory const& dir, std::string const& plain, int windowBits)
{
    std::string in = dir.File("py-plain");
    std::string out = dir.File("py-gz");
    WriteWholeFile(in, plain);
    RunPython("import sys, zlib\n"
              "c = zlib.compressobj(6, zlib.DEFLATED, int(sys.argv[3]))\n"
              "data = open(sys.argv[1], 'rb').read()\n"
              "open(sys.argv[2], 'wb').write(c.compress(data) + c.flush())\n",
              {in, out, std::to_string(windowBits)});
    return ReadWholeFile(out);
}

std::string ReadAll(GzipDecompressor& source)
{
    std::string out;
    // ReadByte gives a byte as 0 to 255 and something negative at the end, so b must stay an int:
    // as a char, the byte 0xff could not be told from -1. A broken stream ends the loop just like
    // a complete one, so callers have to compare the content or look at the trace.
    for (int b = source.ReadByte(); b >= 0; b = source.ReadByte())
        out.push_back(static_cast<char>(b));
    return out;
}

// Temporary files of the tested code land in _temp and the inputs in _dir, so whatever TempFiles
// finds was left there by the tested code and not by the test.
class CompressionTest : public ::testing::Test
{
protected:
    Qorva::Test::ScopedStaticState _state;
    TemporaryDirectory _dir{"data-gzip"};
    TemporaryDirectory _temp{"data-temp"};

    // This has to happen before a test creates temporary files, since the static state holds the
    // directory they go to.
    void SetUp() override { _state.State()->_tempDirectory.Copy(_temp.Path().c_str()); }
    bool Logged(std::string const& part) { return _state.Trace().Contains(part); }

    std::vector<std::string> TempFiles() const
    {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(_temp.Path()))
            names.push_back(entry.path().string());
        return names;
    }
};

TEST_F(CompressionTest, BufferCompressionRestoresWithGzip)
{
    // Sizes below 4 bytes used to leave no room for the stream at all.
    for (size_t size : {0u, 1u, 3u, 4u, 65536u, 100000u, 300000u}) {
        // The sizes run from nothing to several hundred thousand bytes; an empty source is a valid
        // input and must give a complete gzip stream.
        std::string plain = Pattern(size, 3);
        Buffer source;
        source.Copy(plain.data(), static_cast<int>(plain.size()));
        Buffer target;
        // Starting at -1 makes a Compress that never sets the length fail the check for a positive
        // one.
        int length = -1;
        Gzip::Compress(NeverNull<Buffer>(&source), NeverNull<Buffer>(&target), length, nullptr);
        // Even size 0 yields more than zero bytes, because a gzip stream has a header and a
        // trailer. These two checks are fatal since BufferBytes below would otherwise read with a
        // bad length or past the buffer.
        ASSERT_GT(length, 0) << size;
        ASSERT_LE(length, target._size) << size;
        EXPECT_EQ(Gunzip(BufferBytes(target, length)), plain) << size;
    }
}

TEST_F(CompressionTest, CancelledBufferCompressionStopsWithWhatItHas)
{
    std::string plain = Pattern(100000, 1);
    Buffer source;
    source.Copy(plain.data(), static_cast<int>(plain.size()));
    Buffer target;
    int length = -1;
    // The flag is already set when the call starts, so no piece may be compressed. The length must
    // then become 0, which differs from the -1 it starts with and so shows that it was written.
    volatile bool cancel = true;
    Gzip::Compress(NeverNull<Buffer>(&source), NeverNull<Buffer>(&target), length, &cancel);
    EXPECT_EQ(length, 0);
}

struct Reported
{
    int64_t bytesRead;
    int64_t sourceSize;
};

// Stores each report in order and can cancel the running compression from inside the callback,
// which hits a known point without a second thread or any timing.
class RecordingProgress : public Gzip::Progress
{
public:
    void OnGzipProgress(int64_t bytesRead, int64_t sourceSize) override
    {
        calls.push_back({bytesRead, sourceSize});
        // The report is stored before the comparison, so cancelAfter = 1 means during the first
        // report. Equality sets the flag once, and 0 leaves it alone.
        if (cancelAfter > 0 && static_cast<int>(calls.size()) == cancelAfter && cancel != nullptr)
            *cancel = true;
    }
    std::vector<Reported> calls;
    int cancelAfter = 0;
    volatile bool* cancel = nullptr;
};

TEST_F(CompressionTest, FileCompressionCarriesTheDigestOfTheBytesWritten)
{
    std::string const key = "package-key-0123456789";
    for (size_t size : {0u, 10u, 16384u, 200000u}) {
        // Without a key the integrity text is a plain SHA-256 digest, with one it is an HMAC; both
        // are run for each size.
        for (bool withKey : {true, false}) {
            SCOPED_TRACE(std::to_string(size) + (withKey ? " with key" : " without key"));
            std::string plain = Pattern(size, 9);
            std::string sourcePath = _dir.File("source");
            std::string targetPath = _dir.File("target.gz");
            WriteWholeFile(sourcePath, plain);
            File source;
            ASSERT_EQ(source.OpenReadOnlyUnbufferedFile(String(sourcePath)), 0);
            File target;
            ASSERT_EQ(target.CreateUnbufferedFile(String(targetPath)), 0);
            Buffer keyBuffer;
            // The key holds printable text only, because the same characters are later given to
            // openssl as a command line argument.
            keyBuffer.Copy(key.data(), static_cast<int>(key.size()));
            RecordingProgress progress;
            int64_t compressedSize = -1;
            String integrity;

            ASSERT_TRUE(Gzip::CompressHmacOrHash(NeverNull<File>(&source), NeverNull<File>(&target), compressedSize,
                                                 CanBeNull<Gzip::Progress>(&progress),
                                                 CanBeNull<Buffer>(withKey ? &keyBuffer : nullptr), integrity,
                                                 nullptr));
            // The file is closed before it is opened again by path, here and by openssl.
            target.Close();

            std::string written = ReadWholeFile(targetPath);
            EXPECT_EQ(compressedSize, static_cast<int64_t>(written.size()));
            EXPECT_EQ(Gunzip(written), plain);
            // The digest covers the compressed file, not the source: openssl is pointed at
            // targetPath. With -binary it prints the raw 32 bytes, which Base64Encode then brings
            // into the form of the integrity text.
            std::vector<std::string> digest = {"openssl", "dgst", "-sha256", "-binary"};
            if (withKey) {
                digest.push_back("-hmac");
                digest.push_back(key);
            }
            digest.push_back(targetPath);
            EXPECT_EQ(std::string(integrity.GetPtr()), Base64Encode(RunCommandOrThrow(digest)));

            ASSERT_FALSE(progress.calls.empty());
            // The last report has to account for the whole source, so a progress display ends at
            // 100 percent. The source size stays the same in each report.
            EXPECT_EQ(progress.calls.back().bytesRead, static_cast<int64_t>(size));
            for (Reported const& call : progress.calls)
                EXPECT_EQ(call.sourceSize, static_cast<int64_t>(size));
            // An empty source still gives one report, 0 of 0, so a listener hears from each
            // successful run.
            if (size == 0) {
                EXPECT_EQ(progress.calls.size(), 1u);
            }
        }
    }
}

TEST_F(CompressionTest, CancelledFileCompressionLeavesTheIntegrityText)
{
    struct Case
    {
        char const* name;
        bool before;
        int cancelAfter;
    };
    std::string plain = Pattern(100000, 4);
    std::string sourcePath = _dir.File("source");
    WriteWholeFile(sourcePath, plain);
    // In the first case cancelAfter is 0, so the callback leaves the flag alone and the call meets
    // it already set. In the second the flag starts false and the first report sets it, after some
    // of the source has been read.
    for (Case const& c : {Case{"set before the call", true, 0}, Case{"set during the first piece", false, 1}}) {
        SCOPED_TRACE(c.name);
        _state.Trace().Clear();
        File source;
        ASSERT_EQ(source.OpenReadOnlyUnbufferedFile(String(sourcePath)), 0);
        std::string targetPath = _dir.File("cancelled.gz");
        File target;
        ASSERT_EQ(target.CreateUnbufferedFile(String(targetPath)), 0);
        volatile bool cancel = c.before;
        RecordingProgress progress;
        progress.cancelAfter = c.cancelAfter;
        progress.cancel = &cancel;
        int64_t compressedSize = -1;
        // The integrity text is an output of a completed run only. A recognisable start value
        // shows that a cancelled call leaves it alone instead of clearing it or storing the digest
        // of a partial file.
        String integrity("untouched");

        EXPECT_FALSE(Gzip::CompressHmacOrHash(NeverNull<File>(&source), NeverNull<File>(&target), compressedSize,
                                              CanBeNull<Gzip::Progress>(&progress), CanBeNull<Buffer>(), integrity,
                                              &cancel));
        target.Close();
        EXPECT_EQ(std::string(integrity.GetPtr()), "untouched");
        // The size must match the bytes that really reached the target even after a cancel, so a
        // caller can rely on it for a partial file.
        EXPECT_EQ(compressedSize, static_cast<int64_t>(ReadWholeFile(targetPath).size()));
        if (c.before) {
            EXPECT_EQ(compressedSize, 0);
        }
        // Cancelling is the caller's wish and not a failure, so it must not leave an error line.
        EXPECT_FALSE(Logged("[ERROR]"));
    }
}

TEST_F(CompressionTest, UnreadableSourceFailsWithItsLine)
{
    File source; // never opened: every read fails
    std::string targetPath = _dir.File("target.gz");
    File target;
    ASSERT_EQ(target.CreateUnbufferedFile(String(targetPath)), 0);
    int64_t compressedSize = 0;
    String integrity("untouched");
    EXPECT_FALSE(Gzip::CompressHmacOrHash(NeverNull<File>(&source), NeverNull<File>(&target), compressedSize,
                                          CanBeNull<Gzip::Progress>(), CanBeNull<Buffer>(), integrity, nullptr));
    // A failed read also returns false, as a cancel does; the trace line is what tells the two
    // apart.
    EXPECT_TRUE(Logged("Error reading from file."));
    EXPECT_EQ(std::string(integrity.GetPtr()), "untouched");
}

TEST_F(CompressionTest, BeginningOfAGzipFileInflates)
{
    struct Case
    {
        char const* name;
        std::string fileBytes;
        int targetSize;
        bool result;
        std::string expected;
    };
    std::string big = Pattern(1000000, 2);
    std::string small = "short telemetry header\n";
    // The first case needs only 512 of a million bytes, so inflating must stop once the target is
    // full. The second runs out of content first and still succeeds, with length giving the true
    // count of 23 bytes. Data that is not gzip and an empty file both fail.
    std::vector<Case> cases = {
        {"large file, small target", PythonGzip(_dir, big), 512, true, big.substr(0, 512)},
        {"target larger than the content", PythonGzip(_dir, small), 4096, true, small},
        {"not gzip", "PK\x03\x04 plain bytes that are no gzip stream", 512, false, ""},
        {"empty file", "", 512, false, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = _dir.File("peek");
        WriteWholeFile(path, c.fileBytes);
        File file;
        ASSERT_EQ(file.OpenReadOnlyUnbufferedFile(String(path)), 0);
        Buffer target(c.targetSize);
        int length = -1;
        EXPECT_EQ(Gzip::DecompressBeginning(NeverNull<File>(&file), NeverNull<Buffer>(&target), length), c.result);
        // A failure must set the length to 0, not leave it at -1: the expected text of the failing
        // cases is empty.
        EXPECT_EQ(length, static_cast<int>(c.expected.size()));
        // The maximum keeps a negative length from becoming a huge size in BufferBytes, so a wrong
        // length shows up as a failed check and not as a crash.
        EXPECT_EQ(BufferBytes(target, std::max(length, 0)), c.expected);
    }
}

TEST_F(CompressionTest, GzipStreamInAChainInflatesWhateverTheChunking)
{
    std::string plain = Pattern(40000, 8);
    std::string stream = PythonGzip(_dir, plain);
    // One byte per buffer splits every header field and the trailer across buffers, 7 bytes cut at
    // odd places, and the stream's own size puts the following text into a buffer of its own.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{16384}, stream.size()}) {
        SCOPED_TRACE(piece);
        std::unique_ptr<SocketBufferChain> chain = ChainOf(stream + "TRAILER", piece);
        GzipDecompressor source{NeverNull<SocketBufferChain>(chain.get())};
        EXPECT_EQ(ReadAll(source), plain);
        // ReadAll has already met the end once. Asking twice more shows that the end is lasting
        // and that later calls do not start on the bytes behind the stream.
        EXPECT_EQ(source.ReadByte(), -1);
        EXPECT_EQ(source.ReadByte(), -1);
        // What follows the stream belongs to the caller.
        EXPECT_EQ(chain->GetTotalDataUnconsumed(), 7);
    }
}

// HTTP "deflate" bodies come as zlib streams or, from some servers, as raw deflate data.
TEST_F(CompressionTest, DeflateBodiesInflateInEitherFormAndNeverPastTheLimit)
{
    std::string plain = Pattern(40000, 9);
    struct Row
    {
        char const* name;
        GzipDecompressor::Wrapper wrapper;
        int windowBits;
    };
    // The zlib and the raw row use the same wrapper value, so the decompressor has to find out
    // from the data which of the two forms it was given.
    for (Row const& row : {Row{"gzip", GzipDecompressor::Wrapper::Gzip, 31},
                           Row{"zlib", GzipDecompressor::Wrapper::Deflate, 15},
                           Row{"raw", GzipDecompressor::Wrapper::Deflate, -15}}) {
        SCOPED_TRACE(row.name);
        std::string stream = PythonDeflate(_dir, plain, row.windowBits);
        std::unique_ptr<SocketBufferChain> chain = ChainOf(stream, 7);
        GzipDecompressor source(NeverNull<SocketBufferChain>(chain.get()), row.wrapper);
        EXPECT_EQ(ReadAll(source), plain);
        EXPECT_FALSE(source.LimitExceeded());

        // Limited: exactly the bytes up to the limit, then the end, once the limit is passed.
        chain = ChainOf(stream, 7);
        GzipDecompressor limited(NeverNull<SocketBufferChain>(chain.get()), row.wrapper);
        // The limit is set before the first read. With 30000 of 40000 bytes allowed, the reader
        // gets exactly that prefix and LimitExceeded tells the cut from a natural end, which
        // ReadByte alone reports in the same way.
        limited.SetOutputLimit(30000);
        EXPECT_EQ(ReadAll(limited), plain.substr(0, 30000));
        EXPECT_TRUE(limited.LimitExceeded());
        EXPECT_EQ(limited.ReadByte(), -1);
    }
}

// A reply is counted before it is read: the count keeps none of the bytes, leaves the chain as
// it was for the reading, and stops soon after the limit however far the stream would go.
TEST_F(CompressionTest, TheInflatedSizeIsCountedWithoutConsumingTheChain)
{
    std::string const plain = Pattern(40000, 9);
    std::string const gzip = PythonGzip(_dir, plain);
    // Eight megabytes of one letter: a thousandfold and more.
    std::string const bomb = PythonGzip(_dir, std::string(8 << 20, 'a'));
    struct Row
    {
        char const* name;
        std::string stream;
        GzipDecompressor::Wrapper wrapper;
        int64_t limit;
        // The count: exactly this, or (when 0) past the limit by less than one step's output.
        int64_t inflated;
    };
    // A limit of 0 means none, as the first row shows. A content exactly as long as its limit
    // still counts in full; only going past it stops the count. The bomb's limit is 64 times its
    // compressed size, far below the eight megabytes it would become.
    Row const rows[] = {
        {"gzip", gzip, GzipDecompressor::Wrapper::Gzip, 0, 40000},
        {"gzip at its limit", gzip, GzipDecompressor::Wrapper::Gzip, 40000, 40000},
        {"zlib", PythonDeflate(_dir, plain, 15), GzipDecompressor::Wrapper::Deflate, 40000, 40000},
        {"raw deflate", PythonDeflate(_dir, plain, -15), GzipDecompressor::Wrapper::Deflate, 40000, 40000},
        {"bytes behind the stream", gzip + "trailing", GzipDecompressor::Wrapper::Gzip, 40000, 40000},
        {"past the limit", gzip, GzipDecompressor::Wrapper::Gzip, 30000, 0},
        {"a bomb", bomb, GzipDecompressor::Wrapper::Gzip, static_cast<int64_t>(bomb.size()) * 64, 0},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<SocketBufferChain> chain = ChainOf(row.stream, 7);
        int64_t const inflated = GzipDecompressor::InflatedSize(*chain, row.wrapper, row.limit);
        if (row.inflated > 0) {
            EXPECT_EQ(inflated, row.inflated);
        } else {
            EXPECT_GT(inflated, row.limit);
            // Counting may overshoot by the output of one step, so up to 65536 bytes over the
            // limit are accepted. For a limit of 30000 any count from 30001 to 95536 passes.
            EXPECT_LE(inflated, row.limit + 65536);
        }
        // The total includes bytes behind the stream, so it must equal the whole row and not just
        // the gzip part.
        EXPECT_EQ(chain->GetTotalDataUnconsumed(), static_cast<int>(row.stream.size()));
        if (row.inflated > 0) {
            // Reading the content from the same chain afterwards proves that the count left the
            // position and the bytes alone, which the total by itself would not show.
            GzipDecompressor source(NeverNull<SocketBufferChain>(chain.get()), row.wrapper);
            EXPECT_EQ(ReadAll(source), plain);
        }
    }
    for (std::string const& broken : {std::string(), gzip.substr(0, gzip.size() / 2), std::string("{\"plain\": 1}")}) {
        std::unique_ptr<SocketBufferChain> chain = ChainOf(broken, 4096);
        // Broken input has no exact count to demand: the halved stream may yield part of its
        // content. It is enough that the full 40000 is never claimed, even with no limit set.
        EXPECT_LT(GzipDecompressor::InflatedSize(*chain, GzipDecompressor::Wrapper::Gzip, 0), 40000);
    }
}

TEST_F(CompressionTest, EmptyBufferInsideTheChainIsSteppedOver)
{
    std::string plain = Pattern(5000, 6);
    std::string stream = PythonGzip(_dir, plain);
    size_t half = stream.size() / 2;
    SocketBufferChain chain;
    // The chain is built by hand to get a buffer of no bytes between two halves of the stream.
    // Taking it for the end of the data would cut the content short.
    for (std::string const& part : {stream.substr(0, half), std::string(), stream.substr(half)}) {
        Buffer* buffer = new Buffer(static_cast<int>(part.size()));
        buffer->Copy(part.data(), static_cast<int>(part.size()));
        // There is no delete for the buffers here: each goes to its SocketBuffer, and that to the
        // chain, through the transfer wrappers.
        chain.AppendBuffer(NeverNullTransfer<SocketBuffer>(new SocketBuffer(NeverNullTransfer<Buffer>(buffer))));
    }
    GzipDecompressor source{NeverNull<SocketBufferChain>(&chain)};
    EXPECT_EQ(ReadAll(source), plain);
}

TEST_F(CompressionTest, BrokenGzipStreamsEndWithMinusOne)
{
    std::string plain = Pattern(40000, 5);
    std::string stream = PythonGzip(_dir, plain);
    std::string damaged = stream;
    // The damage starts at byte 20, behind the ten-byte header zlib writes, so the stream is still
    // recognised as gzip and fails only while inflating. XOR with a value other than zero changes
    // each of the 40 bytes for certain.
    for (size_t i = 20; i < 60; ++i)
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);
    struct Case
    {
        char const* name;
        std::string bytes;
        char const* line;
    };
    // An empty chain and a stream cut in half fail for the same reason, no more bytes before the
    // end of the stream, and so share a trace line. Wrong and damaged data get the other one.
    std::vector<Case> cases = {
        {"empty chain", "", "No bytes in the gzip stream."},
        {"not gzip", "{\"plain\": \"json\"}", "Decompression error"},
        {"damaged deflate data", damaged, "Decompression error"},
        {"cut short", stream.substr(0, stream.size() / 2), "No bytes in the gzip stream."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        _state.Trace().Clear();
        std::unique_ptr<SocketBufferChain> chain = ChainOf(c.bytes, 4096);
        GzipDecompressor source{NeverNull<SocketBufferChain>(chain.get())};
        std::string out = ReadAll(source);
        // Some content may come out before the fault is noticed, so only a result shorter than the
        // original is required. The second ReadByte shows that the failure lasts.
        EXPECT_LT(out.size(), plain.size());
        EXPECT_EQ(source.ReadByte(), -1);
        EXPECT_TRUE(Logged(c.line));
    }
}

// Zip archives as the array peers deliver them, written by Python's zipfile.
class ZipTest : public CompressionTest
{
protected:
    // One archive member; stored selects no compression, so its bytes lie in the archive as they
    // are.
    struct Entry
    {
        std::string name;
        std::string content;
        bool stored;
    };

    // Passes the entries to Python in a listing file with three lines each: name, path of the
    // content, and s or d. A name must therefore not contain a line break. Calling it again
    // replaces archive.zip.
    std::string MakeZip(std::vector<Entry> const& entries)
    {
        std::string listing = _dir.File("entries");
        // The text ends in a line break, so the split leaves one empty piece at the end; seven
        // entries give 22 pieces, and len - 1 makes the loop cover 21. ZipInfo takes the name as
        // given, which lets names with ../ or a leading slash reach the archive.
        std::string script = "import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                             "lines = open(sys.argv[2], 'rb').read().split(b'\\n')\n"
                             "for i in range(0, len(lines) - 1, 3):\n"
                             "    name = lines[i].decode('utf-8')\n"
                             "    data = open(lines[i + 1].decode('utf-8'), 'rb').read()\n"
                             "    kind = zipfile.ZIP_STORED if lines[i + 2] == b's' else zipfile.ZIP_DEFLATED\n"
                             "    z.writestr(zipfile.ZipInfo(name), data, compress_type=kind)\n"
                             "z.close()\n";
        std::string text;
        for (size_t i = 0; i < entries.size(); ++i) {
            // Content files are numbered and not named after their entries, so an entry name never
            // becomes a path while the archive is built.
            std::string contentPath = _dir.File("content" + std::to_string(i));
            WriteWholeFile(contentPath, entries[i].content);
            text += entries[i].name + "\n" + contentPath + "\n" + (entries[i].stored ? "s" : "d") + "\n";
        }
        WriteWholeFile(listing, text);
        std::string path = _dir.File("archive.zip");
        RunPython(script, {path, listing});
        return path;
    }
};

TEST_F(ZipTest, EveryEntryIsVisitedAndExtractedInsideTheTempDirectory)
{
    std::vector<Entry> entries = {
        {"config/array.json", "{\"serial\": \"AX-1\"}\n", false},
        {"empty.bin", "", false},
        {"perf/data.bin", Pattern(200000, 12), false},
        {"stored.txt", "kept as it is", true},
        // Longer than any fixed name buffer.
        {std::string(1500, 'n') + ".log", "long name", false},
        // Hostile names must never steer where a file is written.
        {"../../escaped.txt", "outside", false},
        {"/tmp/absolute-escape.txt", "absolute", false},
    };
    std::string archive = MakeZip(entries);

    ZipDecompressor zip{String(archive)};
    // Opening also selects the first entry, which is why the loop below extracts before it asks
    // for the next one.
    ASSERT_TRUE(zip._isOpen);
    size_t visited = 0;
    do {
        // Checked before indexing: an iteration that failed to end would otherwise run past the
        // vector.
        ASSERT_LT(visited, entries.size());
        Entry const& entry = entries[visited];
        SCOPED_TRACE(entry.name.substr(0, 40));
        EXPECT_EQ(std::string(zip._currentFileName.GetPtr()), entry.name);
        String tempPath;
        ASSERT_TRUE(zip.ExtractFile(tempPath));
        std::string path(tempPath.GetPtr());
        // The extracted file must sit directly in the temporary directory whatever its entry is
        // called; the name is reported but plays no part in the path.
        EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(_temp.Path()));
        EXPECT_EQ(ReadWholeFile(path), entry.content);
        // An extracted file belongs to the caller. Deleting it here also makes the final check for
        // an empty directory meaningful.
        File::Delete(tempPath);
        ++visited;
    } while (zip.GetNextFile());
    EXPECT_EQ(visited, entries.size());
    EXPECT_TRUE(Logged("No more files in ZIP."));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(_dir.Path()).parent_path() / "escaped.txt"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/absolute-escape.txt"));
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ZipTest, DamagedEntryLeavesNoPartialFile)
{
    struct Case
    {
        char const* name;
        bool stored;
    };
    for (Case const& c : {Case{"deflate data broken", false}, Case{"stored bytes changed", true}}) {
        SCOPED_TRACE(c.name);
        _state.Trace().Clear();
        std::string content = Pattern(300000, 21);
        std::string archive = MakeZip({{"victim.bin", content, c.stored}});
        // The name victim.bin is 10 characters long, so the data starts at 30 + 10 = 40 and bytes
        // 1040 to 1103 get changed. A new entry name needs that 10 adjusted.
        std::string bytes = ReadWholeFile(archive);
        // Local header (30 bytes) and the name come first; damage the data well inside.
        for (size_t i = 30 + 10 + 1000; i < 30 + 10 + 1064; ++i)
            bytes[i] = static_cast<char>(bytes[i] ^ 0x33);
        WriteWholeFile(archive, bytes);

        ZipDecompressor zip{String(archive)};
        // Opening still succeeds, because the directory of a zip archive stands at its end and is
        // untouched; the damage shows only on extraction. Stored bytes can't fail to decode, so
        // there the checksum has to reveal it.
        ASSERT_TRUE(zip._isOpen);
        String tempPath("before");
        EXPECT_FALSE(zip.ExtractFile(tempPath));
        // A failed extraction clears the path, so the caller can't mistake an old value for a new
        // file, and removes what it had written so far.
        EXPECT_TRUE(tempPath.empty());
        EXPECT_TRUE(Logged("[ERROR]"));
        EXPECT_TRUE(TempFiles().empty());
    }
}

TEST_F(ZipTest, ArchiveThatCannotBeOpenedIsNotOpen)
{
    std::string notZip = _dir.File("not.zip");
    WriteWholeFile(notZip, "this is not a zip archive at all");
    // One file exists but is no archive, the other does not exist; both must end in the same
    // closed state.
    for (std::string const& path : {notZip, _dir.File("missing.zip")}) {
        _state.Trace().Clear();
        ZipDecompressor zip{String(path)};
        EXPECT_FALSE(zip._isOpen);
        EXPECT_TRUE(Logged("ZIP Open failed: " + path));
        // After a failed open the methods still answer, with false, so a caller who forgot to
        // check _isOpen gets no entry rather than a crash.
        EXPECT_FALSE(zip.GetNextFile());
        String tempPath;
        EXPECT_FALSE(zip.ExtractFile(tempPath));
    }
}

} // namespace
} // namespace Qorva
