#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "Core/Crypto/RsaKey.h"
#include "Core/Framework/Exception.h"
#include "FileFormats/Zelvan/EntryCompressAhead.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "FileFormats/Zelvan/ZelvanPackageCheck.h"
#include "PackageTestSupport.h"
#include "Support/CapturingTrace.h"
#include "Support/OneCallDeflate.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

using ::Qorva::Test::TestKeys;
using ::Qorva::Test::PackageSummary;
using ::Qorva::Test::ReadPackage;
using ::Qorva::Test::ReadWholeFile;
using ::Qorva::Test::RecordingProgress;
using ::Qorva::Test::Sha256Hex;
using ::Qorva::Test::TryReadPackage;
using ::Qorva::Test::WriteWholeFile;
using ::Qorva::Test::DeflateInOneCall;
using Entry = ZelvanManifest::ManifestFile;

// Bytes that neither compress to nothing nor repeat: a counter through a simple generator.
std::string Content(size_t size, uint32_t seed)
{
    std::string bytes;
    bytes.reserve(size);
    uint32_t state = seed * 2654435761u + 1;
    while (bytes.size() < size)
    {
        state = state * 1103515245u + 12345u;
        // Half text, half noise, so compressed entries shrink but not to nothing.
        bytes.push_back((state >> 16) % 2 ? static_cast<char>('a' + (state >> 8) % 26) : static_cast<char>(state >> 24));
    }
    return bytes;
}

struct Source
{
    std::string name;
    size_t size;
    int type;
};

bool FileExists(std::string const& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

class PackageFileTest : public ::testing::Test
{
protected:
    PackageFileTest()
        : _trace(new Qorva::Test::CapturingTrace(LogLevelInfo)), _logger(_trace),
          _state(_logger, Shared<OstivMetaTag>(), _dir.Path())
    {
    }

    ~PackageFileTest() override { EXPECT_EQ(Qorva::Test::TemporaryFilesIn(_dir.Path()), std::vector<std::string>()); }

    // The sources on disk and a manifest of them, in order; zero-size and missing ones are put
    // in directly, as a target's own list would hand them over.
    std::unique_ptr<ZelvanManifest> Build(std::vector<Source> const& sources)
    {
        auto manifest = std::make_unique<ZelvanManifest>();
        manifest->_assetType = 9;
        List<Entry> entries;
        for (size_t i = 0; i < sources.size(); ++i)
        {
            std::string path = _dir.File(sources[i].name);
            if (sources[i].size != Missing)
            {
                _contents[sources[i].name] = Content(sources[i].size, static_cast<uint32_t>(i + 1));
                WriteWholeFile(path, _contents[sources[i].name]);
            }
            entries.Add(Entry::Allocate(String(path), String(sources[i].name), sources[i].type).Release());
        }
        manifest->AppendClaimManifestFiles(entries);
        return manifest;
    }

    // bits 0 writes without a public key.
    bool Write(ZelvanManifest& manifest, int bits, std::string const& out,
               CanBeNull<QorvaManifestProgress> progress = CanBeNull<QorvaManifestProgress>(),
               volatile bool* cancel = nullptr)
    {
        RsaKey key;
        if (bits != 0)
            Qorva::Test::LoadPublicKey(key, TestKeys::Get().Bits(bits).publicPem);
        return manifest.WriteManifestFileData(String(out), String("collector-7"), key, progress, cancel);
    }

    std::string PrivateKey(int bits) { return bits == 0 ? std::string() : TestKeys::Get().Bits(bits).privatePath; }

    bool Logged(std::string const& text) { return _trace->Contains(text); }

    // The offset of the first payload byte: the header lines as the reader counted them.
    static size_t PayloadStart(PackageSummary const& summary)
    {
        size_t start = 0;
        std::string sizes = summary.at("lineSizes");
        for (size_t from = 0; from <= sizes.size();)
        {
            size_t comma = sizes.find(',', from);
            start += std::stoul(sizes.substr(from, comma - from));
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        return start;
    }

    static constexpr size_t Missing = static_cast<size_t>(-1);
    Qorva::Test::TemporaryDirectory _dir{"package-file"};
    Qorva::Test::CapturingTrace* _trace;
    Shared<ITrace> _logger;
    Qorva::Test::PackageState _state;
    std::map<std::string, std::string> _contents;
};

std::vector<Source> const MixedSources = {
    {"zero.txt", 0, 15},
    {"a.txt", 16383, 15},
    {"b.gz", 16384, 16},
    {"c \"q\".log", 16385, 15},
    {"d.zip", 70000, 17},
};

TEST_F(PackageFileTest, PackagesReadBackWholeInBothLayouts)
{
    for (int bits : {2048, 4096, 0})
    {
        SCOPED_TRACE(bits);
        _trace->Clear();
        std::unique_ptr<ZelvanManifest> manifest = Build(MixedSources);
        std::string out = _dir.File("out-" + std::to_string(bits) + ".zelvan");
        ASSERT_TRUE(Write(*manifest, bits, out));
        PackageSummary summary = ReadPackage(out, PrivateKey(bits));

        EXPECT_EQ(summary["lines.0"], "OSTIV QORVA PACKAGE File 2.21");
        EXPECT_EQ(summary["manifest.numFiles"], "4");
        EXPECT_EQ(summary["manifest.assetType"], "HELVANE");
        EXPECT_EQ(summary["contiguous"], "true");
        EXPECT_TRUE(Logged("scratchpad size: " + summary["dataAreaSize"]));
        if (bits != 0)
        {
            EXPECT_EQ(summary["layout"], "keyed");
            EXPECT_EQ(summary["lineSizes"], "30,59,19," + std::to_string(18 + summary["manifestLength"].size()) + ",1");
            EXPECT_EQ(summary["keyId"], "collector-7");
            EXPECT_EQ(summary["wrappedKeyLength"], std::to_string(bits / 8));
            // PKCS#7: always at least one byte of padding.
            size_t plain = std::stoul(summary["manifestLength"]) + std::stoul(summary["dataAreaSize"]);
            EXPECT_EQ(summary["cipherLength"], std::to_string(plain / 16 * 16 + 16));
            EXPECT_TRUE(Logged("2nd line contains the HMAC"));
        }
        else
        {
            EXPECT_EQ(summary["layout"], "plain");
            EXPECT_EQ(summary["lineSizes"], "30,53," + std::to_string(18 + summary["manifestLength"].size()) + ",1");
            EXPECT_EQ(summary["lines.2"], "Manifest Length: " + summary["manifestLength"]);
        }

        std::vector<std::string> kept = {"a.txt.gz", "b.gz", "c \"q\".log.gz", "d.zip"};
        for (size_t i = 0; i < kept.size(); ++i)
        {
            std::string prefix = "entries." + std::to_string(i) + ".";
            EXPECT_EQ(summary[prefix + "fileName"], kept[i]);
            EXPECT_EQ(summary[prefix + "keys"], "fileName,fileType,isCompressed,offset,length,integrity");
            for (auto const& [key, type] : std::map<std::string, std::string>{
                     {"fileName", "str"}, {"isCompressed", "bool"}, {"offset", "int"}, {"integrity", "str"}})
                EXPECT_EQ(summary[prefix + "types." + key], type) << key;
            std::string source = kept[i] == "b.gz" || kept[i] == "d.zip" ? kept[i] : kept[i].substr(0, kept[i].size() - 3);
            EXPECT_EQ(summary[prefix + "contentSha256"], Sha256Hex(_contents[source])) << kept[i];
            EXPECT_EQ(summary[prefix + "integrity"].size(), 44u);
            EXPECT_EQ(summary[prefix + "integrityOk"], bits != 0 ? "true" : "");
        }
        EXPECT_EQ(summary["entries.0.fileType"], "HELVANE_FILE");
        EXPECT_EQ(summary["entries.0.isCompressed"], "true");
        EXPECT_EQ(summary["entries.1.isCompressed"], "false");
        EXPECT_EQ(summary["entries.0.offset"], "0");
        EXPECT_TRUE(Logged("File is zero length.  Will not be included in the manfiest: zero.txt"));
    }
}

TEST_F(PackageFileTest, EveryPackageHasItsOwnKeyAndIv)
{
    std::unique_ptr<ZelvanManifest> manifest = Build({{"a.txt", 1000, 15}});
    ASSERT_TRUE(Write(*manifest, 2048, _dir.File("one.zelvan")));
    ASSERT_TRUE(Write(*manifest, 2048, _dir.File("two.zelvan")));
    PackageSummary one = ReadPackage(_dir.File("one.zelvan"), PrivateKey(2048));
    PackageSummary two = ReadPackage(_dir.File("two.zelvan"), PrivateKey(2048));
    EXPECT_NE(one["aesKey"], two["aesKey"]);
    EXPECT_NE(one["iv"], two["iv"]);
    EXPECT_NE(one["entries.0.integrity"], two["entries.0.integrity"]);
}

// Any byte changed after the header makes the package unreadable, not silently different.
TEST_F(PackageFileTest, AFlippedByteIsRejected)
{
    std::unique_ptr<ZelvanManifest> manifest = Build({{"a.txt", 40000, 15}, {"b.bin", 40000, 16}});
    std::string keyed = _dir.File("keyed.zelvan");
    std::string plain = _dir.File("plain.zelvan");
    ASSERT_TRUE(Write(*manifest, 2048, keyed));
    ASSERT_TRUE(Write(*manifest, 0, plain));
    std::string keyedBytes = ReadWholeFile(keyed);
    std::string plainBytes = ReadWholeFile(plain);
    PackageSummary keyedSummary = ReadPackage(keyed, PrivateKey(2048));
    size_t start = PayloadStart(keyedSummary);
    size_t plainStart = PayloadStart(ReadPackage(plain));

    struct
    {
        char const* label;
        std::string const* bytes;
        size_t position;
        int bits;
    } const cases[] = {
        {"HMAC text", &keyedBytes, 40, 2048},
        {"wrapped key", &keyedBytes, start + 3, 2048},
        {"IV", &keyedBytes, start + 260, 2048},
        {"encrypted manifest", &keyedBytes, start + 280, 2048},
        {"encrypted compressed entry", &keyedBytes, keyedBytes.size() - 60000, 2048},
        {"encrypted stored entry", &keyedBytes, keyedBytes.size() - 20000, 2048},
        {"last byte", &keyedBytes, keyedBytes.size() - 1, 2048},
        {"plain manifest", &plainBytes, plainStart + 20, 0},
        {"plain digest", &plainBytes, 35, 0},
    };
    for (auto const& c : cases)
    {
        std::string copy = *c.bytes;
        copy[c.position] = static_cast<char>(copy[c.position] ^ 0x20);
        std::string path = _dir.File("flipped.zelvan");
        WriteWholeFile(path, copy);
        EXPECT_FALSE(TryReadPackage(path, PrivateKey(c.bits)).Succeeded()) << c.label;
    }
}

TEST_F(PackageFileTest, AnExistingOutputIsReplaced)
{
    std::string out = _dir.File("existing.zelvan");
    WriteWholeFile(out, std::string(1 << 20, 'x'));
    std::unique_ptr<ZelvanManifest> manifest = Build({{"a.txt", 100, 15}});
    ASSERT_TRUE(Write(*manifest, 2048, out));
    EXPECT_LT(ReadWholeFile(out).size(), 4096u);
    EXPECT_EQ(ReadPackage(out, PrivateKey(2048))["manifest.numFiles"], "1");
}

TEST_F(PackageFileTest, NothingToStoreGivesAnEmptyDataArea)
{
    for (int bits : {2048, 0})
    {
        std::unique_ptr<ZelvanManifest> manifest = Build({{"zero", 0, 16}, {"also zero", 0, 15}});
        std::string out = _dir.File("empty.zelvan");
        ASSERT_TRUE(Write(*manifest, bits, out));
        PackageSummary summary = ReadPackage(out, PrivateKey(bits));
        EXPECT_EQ(summary["manifest.numFiles"], "0") << bits;
        EXPECT_EQ(summary["dataAreaSize"], "0") << bits;
        EXPECT_EQ(summary["contiguous"], "true") << bits;
    }
}

// A source that changed after it was listed: one grown since is stored at the length it was
// listed with, as the upload sends it, and the entries after it keep their places; one cut or
// emptied since fails the package naming the file and how far it got, and no package is left.
// Compressed and stored entries, as the first entry (the writer's own) and after another (a
// helper's, on a machine with more than one processor).
TEST_F(PackageFileTest, ASourceChangedAfterListingIsStoredAsListedOrFailsThePackage)
{
    size_t const listed = 30000;
    struct
    {
        char const* label;
        size_t now;
        int type;
        bool first;
    } const cases[] = {
        {"grown, stored", 45000, 16, false},
        {"grown, compressed", 45000, 15, false},
        {"grown, compressed, first", 45000, 15, true},
        {"cut, stored", 1234, 16, true},
        {"cut, compressed", 1234, 15, false},
        {"cut, compressed, first", 1234, 15, true},
        {"emptied, stored", 0, 16, false},
        {"emptied, compressed", 0, 15, false},
    };
    for (auto const& c : cases)
    {
        for (int bits : {2048, 0})
        {
            SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(bits) + " bits");
            _trace->Clear();
            std::vector<Source> sources = {{"changed", listed, c.type}, {"after.txt", 20000, 15}};
            if (!c.first)
                sources.insert(sources.begin(), Source{"before.txt", 20000, 15});
            std::unique_ptr<ZelvanManifest> manifest = Build(sources);
            std::string const path = _dir.File("changed");
            std::string const original = _contents["changed"];
            if (c.now > listed)
                WriteWholeFile(path, original + Content(c.now - listed, 77));
            else
                std::filesystem::resize_file(path, c.now);
            std::string const out = _dir.File("changed.zelvan");
            bool const written = Write(*manifest, bits, out);
            std::string const stored = c.type == 15 ? "changed.gz" : "changed";
            if (c.now > listed)
            {
                ASSERT_TRUE(written);
                PackageSummary summary = ReadPackage(out, PrivateKey(bits));
                EXPECT_EQ(summary["contiguous"], "true");
                std::string const at = "entries." + std::to_string(c.first ? 0 : 1) + ".";
                EXPECT_EQ(summary[at + "fileName"], stored);
                EXPECT_EQ(summary[at + "contentLength"], std::to_string(listed));
                EXPECT_EQ(summary[at + "contentSha256"], Sha256Hex(original));
                std::string const after = "entries." + std::to_string(c.first ? 1 : 2) + ".";
                EXPECT_EQ(summary[after + "contentSha256"], Sha256Hex(_contents["after.txt"]));
                if (bits != 0)
                {
                    EXPECT_EQ(summary[at + "integrityOk"], "true");
                    EXPECT_EQ(summary[after + "integrityOk"], "true");
                }
                std::filesystem::remove(out);
            }
            else
            {
                EXPECT_FALSE(written);
                EXPECT_FALSE(FileExists(out));
                EXPECT_EQ(manifest->_unreadableSource,
                          path + " could not be read to its end: it ended after " + std::to_string(c.now) +
                              " of the 30000 bytes it held when it was listed");
                EXPECT_TRUE(Logged("[ERROR] Storing " + stored + " in ZELVAN package file '" + out +
                                   "' failed: the package is not written."));
                EXPECT_FALSE(Logged("Will not be included in the manfiest: " + stored));
            }
        }
    }
}

// Several entries are compressed at once on helper threads; each entry's stored bytes stay the
// gzip stream of its source made in one call, in manifest order, in both layouts.
TEST_F(PackageFileTest, EntriesCompressedAtOnceStoreTheOneCallStream)
{
    std::vector<Source> const sources = {
        {"first.txt", 300000, 15}, {"a.txt", 70000, 15}, {"raw.bin", 5000, 16}, {"b.txt", 1, 15},
        {"c.txt", 16384, 15},      {"d.txt", 200000, 15}, {"e.txt", 33, 15},
    };
    for (int bits : {2048, 0})
    {
        SCOPED_TRACE(bits);
        std::unique_ptr<ZelvanManifest> manifest = Build(sources);
        std::string out = _dir.File("at-once.zelvan");
        ASSERT_TRUE(Write(*manifest, bits, out));
        PackageSummary summary = ReadPackage(out, PrivateKey(bits));
        EXPECT_EQ(summary["contiguous"], "true");
        for (size_t i = 0; i < sources.size(); ++i)
        {
            std::string prefix = "entries." + std::to_string(i) + ".";
            std::string const& content = _contents[sources[i].name];
            std::string stored = sources[i].type == 15 ? DeflateInOneCall(content, 31) : content;
            EXPECT_EQ(summary[prefix + "storedSha256"], Sha256Hex(stored)) << sources[i].name;
            EXPECT_EQ(summary[prefix + "integrityOk"], bits != 0 ? "true" : "") << sources[i].name;
        }
    }
}

// What a helper hands the writer is the entry's whole stream and its integrity; the writer's own
// entry, stored entries and sources that cannot be read are never a helper's.
TEST_F(PackageFileTest, HelpersHandOverWholeStreams)
{
    std::vector<Source> const sources = {
        {"first.txt", 1 << 20, 15}, {"a.txt", 70000, 15}, {"raw.bin", 5000, 16}, {"gone.txt", 100, 15},
        {"b.txt", 1, 15},           {"c.txt", 40000, 15},
    };
    std::unique_ptr<ZelvanManifest> manifest = Build(sources);
    std::remove(_dir.File("gone.txt").c_str());
    Buffer key(32);
    for (int i = 0; i < key._size; ++i)
        key._data[i] = static_cast<unsigned char>(i * 7);
    std::string keyBytes(reinterpret_cast<char const*>(key._data), 32);
    EntryCompressAhead ahead(manifest->_files, CanBeNull<Buffer>(&key), EntryCompressAhead::PlanFor(2, -1));
    for (int i = 0; i < static_cast<int>(sources.size()); ++i)
    {
        SCOPED_TRACE(sources[static_cast<size_t>(i)].name);
        if (i == 0)
            // As the writer would, busy with its own entry meanwhile.
            DeflateInOneCall(_contents["first.txt"], 31);
        std::unique_ptr<EntryCompressAhead::Compressed> made = ahead.Take(i, nullptr);
        if (i == 0 || sources[static_cast<size_t>(i)].type != 15 || sources[static_cast<size_t>(i)].name == "gone.txt")
        {
            EXPECT_EQ(made, nullptr);
            continue;
        }
        // Nobody may have reached it yet: then the writer stores it itself.
        if (made == nullptr)
            continue;
        std::string stream = ReadWholeFile(std::string(made->file.GetName().GetPtr(), made->file.GetName().GetLength()));
        EXPECT_TRUE(stream == DeflateInOneCall(_contents[sources[static_cast<size_t>(i)].name], 31));
        EXPECT_EQ(std::string(made->integrity.GetPtr(), made->integrity.GetLength()),
                  Qorva::Test::HmacSha256Base64(keyBytes, stream));
    }
}

// Counts the streams helpers finished ahead of the writer.
struct AheadCount
{
    std::mutex mutex;
    std::condition_variable changed;
    int finished = 0;

    // False when the helpers stop short of `wanted` for a minute: they are waiting on the writer.
    bool Reaches(int wanted)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return finished >= wanted; });
    }
};

class CountedEntry : public ZelvanManifest::CompressedManifestFile
{
public:
    CountedEntry(std::string const& path, std::string const& name, AheadCount& count)
        : CompressedManifestFile(String(path), String(name), 15), _count(count)
    {
    }
    bool CompressAhead(File& target, CanBeNull<Buffer> const& hmacKey, String& integrity,
                       volatile bool* stop) const override
    {
        bool made = CompressedManifestFile::CompressAhead(target, hmacKey, integrity, stop);
        std::lock_guard<std::mutex> lock(_count.mutex);
        ++_count.finished;
        _count.changed.notify_all();
        return made;
    }

private:
    AheadCount& _count;
};

// While the writer is still at its first entry (a long one), a helper goes on through the short
// entries after it rather than stopping a few entries ahead; every stream is then handed over.
TEST_F(PackageFileTest, HelpersGoOnPastShortEntriesWhileTheWriterHoldsALongOne)
{
    int const shortEntries = 40;
    AheadCount count;
    List<Entry> files;
    WriteWholeFile(_dir.File("long.txt"), Content(100000, 1));
    files.Add(Entry::Allocate(String(_dir.File("long.txt")), String("long.txt"), 15).Release());
    for (int i = 0; i < shortEntries; ++i)
    {
        std::string name = "short" + std::to_string(i) + ".txt";
        _contents[name] = Content(300, static_cast<uint32_t>(i + 2));
        WriteWholeFile(_dir.File(name), _contents[name]);
        files.Add(new CountedEntry(_dir.File(name), name, count));
    }
    EntryCompressAhead ahead(files, CanBeNull<Buffer>(), EntryCompressAhead::PlanFor(1, -1));
    ASSERT_TRUE(count.Reaches(shortEntries)) << count.finished << " of " << shortEntries;
    EXPECT_EQ(ahead.Take(0, nullptr), nullptr);
    for (int i = 1; i <= shortEntries; ++i)
    {
        std::unique_ptr<EntryCompressAhead::Compressed> made = ahead.Take(i, nullptr);
        ASSERT_NE(made, nullptr) << i;
        std::string stream = ReadWholeFile(std::string(made->file.GetName().GetPtr(), made->file.GetName().GetLength()));
        EXPECT_TRUE(stream == DeflateInOneCall(_contents["short" + std::to_string(i - 1) + ".txt"], 31)) << i;
    }
}

// An entry whose compression ahead of the writer throws once it has begun its temporary file.
class ThrowingEntry : public ZelvanManifest::CompressedManifestFile
{
public:
    ThrowingEntry(std::string const& path, std::string const& name, std::atomic<bool>& thrown)
        : CompressedManifestFile(String(path), String(name), 15), _thrown(thrown)
    {
    }
    bool CompressAhead(File& target, CanBeNull<Buffer> const&, String&, volatile bool*) const override
    {
        target.CreateTempFile();
        target.Write("partial", 7);
        _thrown = true;
        throw RuntimeException("injected");
    }

private:
    std::atomic<bool>& _thrown;
};

// The writer's own entry, held until the entry after it has thrown on a helper.
class HeldEntry : public ZelvanManifest::CompressedManifestFile
{
public:
    HeldEntry(std::string const& path, std::atomic<bool>& thrown)
        : CompressedManifestFile(String(path), String("held.txt"), 15), _thrown(thrown)
    {
    }
    bool AddFileToScratchFile(NeverNull<File> const& scratch, CanBeNull<QorvaManifestProgress> const& sink,
                              int64_t total, CanBeNull<Buffer> hmacKey, volatile bool* cancel) override
    {
        // Without helpers (one processor) nobody compresses ahead: nothing to wait for.
        bool helped = EntryCompressAhead::HelperCount() > 0;
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60); helped && !_thrown;)
        {
            if (std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return CompressedManifestFile::AddFileToScratchFile(scratch, sink, total, hmacKey, cancel);
    }

private:
    std::atomic<bool>& _thrown;
};

// A throw on a helper is the package's failure, seen by the writer at its next entry rather than
// never: nothing is published, no temporary file stays (the fixture checks), one Error line
// names the package.
TEST_F(PackageFileTest, AHelperThatThrowsFailsThePackage)
{
    for (char const* name : {"a.txt", "b.txt", "c.txt"})
        WriteWholeFile(_dir.File(name), Content(5000, 3));
    std::string const thrownText = "compressing Instance1/b.txt.gz threw Runtime Error: injected";
    {
        SCOPED_TRACE("on its own");
        std::atomic<bool> thrown{false};
        List<Entry> files;
        files.Add(Entry::Allocate(String(_dir.File("a.txt")), String("a.txt"), 15).Release());
        files.Add(new ThrowingEntry(_dir.File("b.txt"), "Instance1/b.txt", thrown));
        files.Add(Entry::Allocate(String(_dir.File("c.txt")), String("c.txt"), 15).Release());
        EntryCompressAhead ahead(files, CanBeNull<Buffer>(), EntryCompressAhead::PlanFor(2, -1));
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60); ahead.Failure().empty();)
        {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Whatever the other helper finished, no stream is handed over after the failure.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(ahead.Take(i, nullptr), nullptr) << i;
        EXPECT_EQ(ahead.Failure(), thrownText);
    }
    {
        SCOPED_TRACE("in a package");
        _trace->Clear();
        std::atomic<bool> thrown{false};
        auto manifest = std::make_unique<ZelvanManifest>();
        manifest->_assetType = 9;
        manifest->AddManifestFile(NeverNullTransfer<Entry>(new HeldEntry(_dir.File("a.txt"), thrown)));
        manifest->AddManifestFile(NeverNullTransfer<Entry>(new ThrowingEntry(_dir.File("b.txt"), "Instance1/b.txt", thrown)));
        manifest->AddManifestFile(Entry::Allocate(String(_dir.File("c.txt")), String("c.txt"), 15));
        std::string out = _dir.File("thrown.zelvan");
        bool written = Write(*manifest, 2048, out);
        if (EntryCompressAhead::HelperCount() == 0)
        {
            // On one processor no helper runs: the writer stores every entry itself.
            EXPECT_TRUE(written);
            return;
        }
        EXPECT_FALSE(written);
        EXPECT_FALSE(FileExists(out));
        int errors = 0;
        for (std::string const& text : _trace->Texts())
            errors += text.find("[ERROR] ") != std::string::npos && text.find(out) != std::string::npos;
        EXPECT_EQ(errors, 1);
        EXPECT_TRUE(Logged("[ERROR] Writing ZELVAN package file '" + out + "' failed: " + thrownText + "."));
    }
}

// As many as the processors the process may run on (the writer mostly appends), at most three;
// none on one.
// The files the helpers may hold at once (a stream for each entry waiting ahead, a source more
// for each entry being compressed, the writer's own) stay within what the process may still
// open, with some kept free; a low limit gives fewer entries ahead, then fewer helpers, then none.
TEST(EntryCompressAheadTest, APlanFitsTheFilesTheProcessMayStillOpen)
{
    struct
    {
        int helpers;
        int64_t left;
        int running;
        int ahead;
    } const cases[] = {
        {3, -1, 3, 192}, {3, 65000, 3, 192}, {3, 230, 3, 192}, {3, 100, 3, 79}, {3, 40, 3, 19},
        {3, 24, 2, 4},   {3, 21, 1, 2},      {3, 20, 0, 0},    {3, 5, 0, 0},    {3, 0, 0, 0},
        {2, 65000, 2, 128}, {0, 65000, 0, 0},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.helpers) + " helpers, " + std::to_string(c.left) + " files left");
        EntryCompressAhead::Plan plan = EntryCompressAhead::PlanFor(c.helpers, c.left);
        EXPECT_EQ(plan.helpers, c.running);
        EXPECT_EQ(plan.entriesAhead, c.ahead);
        if (c.left >= 0 && plan.helpers > 0)
        {
            EXPECT_LE(plan.entriesAhead + plan.helpers + 2, c.left - 16);
        }
    }
}

TEST(EntryCompressAheadTest, HelpersFollowTheProcessorsTheProcessMayRunOn)
{
    std::pair<int, int> const cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 3}, {4, 3}, {5, 3}, {256, 3}};
    for (auto [allowed, helpers] : cases)
        EXPECT_EQ(EntryCompressAhead::HelpersFor(allowed), helpers) << allowed << " processors";

    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(EntryCompressAhead::HelperCount(), EntryCompressAhead::HelpersFor(CPU_COUNT(&before)));
    int first = 0;
    while (!CPU_ISSET(first, &before))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    int const heldToOne = EntryCompressAhead::HelperCount();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(heldToOne, 0);
}

// A listed file that could not be measured when its entry was made (gone, or a directory put in
// its place), or that cannot be opened by the time it is stored, fails the package: no file is
// left that lacks it, and the manifest names the source and the cause. One never measured fails
// it before anything is stored; only a file that really is empty is left out.
TEST_F(PackageFileTest, AnEntryThatCannotBeMeasuredOrReadFailsThePackage)
{
    std::string const gone = _dir.File("gone.txt");
    std::string const missing = " could not be opened: No such file or directory (errno: 2)";
    struct
    {
        char const* label;
        bool beforeEntry;
        bool directory;
        std::string cause;
    } const cases[] = {
        {"gone before its entry was made", true, false, missing},
        {"a directory before its entry was made", true, true,
         " could not be opened: it is a directory, not a regular file"},
        {"gone after its entry was made", false, false, missing},
    };
    for (auto const& c : cases)
    {
        for (int bits : {2048, 0})
        {
            SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(bits) + " bits");
            _trace->Clear();
            if (c.directory) {
                ASSERT_EQ(::mkdir(gone.c_str(), 0700), 0);
            }
            std::unique_ptr<ZelvanManifest> manifest = Build({{"kept.txt", 500, 15},
                                                              {"gone.txt", c.beforeEntry ? Missing : 500, 16},
                                                              {"empty.txt", 0, 15},
                                                              {"after.txt", 500, 15}});
            if (!c.beforeEntry)
                std::remove(gone.c_str());
            std::string out = _dir.File("partial.zelvan");
            EXPECT_FALSE(Write(*manifest, bits, out));
            EXPECT_FALSE(FileExists(out));
            EXPECT_EQ(manifest->_unreadableSource, gone + c.cause);
            EXPECT_TRUE(Logged("[ERROR] Storing gone.txt in ZELVAN package file '" + out +
                               "' failed: the package is not written."));
            EXPECT_EQ(Logged("Opening manifest file failed: " + gone), !c.beforeEntry);
            EXPECT_FALSE(Logged("Will not be included in the manfiest: gone.txt"));
            // Before anything is stored: the first entry was not read either.
            EXPECT_EQ(manifest->_files[0]->_integrity.empty(), c.beforeEntry);
            std::filesystem::remove(gone);
        }
    }
}

TEST_F(PackageFileTest, ProgressRunsToTwiceTheSourceBytes)
{
    for (int bits : {2048, 0})
    {
        SCOPED_TRACE(bits);
        std::unique_ptr<ZelvanManifest> manifest =
            Build({{"a.txt", 50000, 15}, {"b.bin", 3 << 20, 16}, {"c.txt", 40000, 15}});
        RecordingProgress sink;
        ASSERT_TRUE(Write(*manifest, bits, _dir.File("progress.zelvan"), CanBeNull<QorvaManifestProgress>(&sink)));
        int64_t total = 2 * (50000 + (3 << 20) + 40000);
        std::vector<std::pair<int64_t, int64_t>> reports = sink.FileReports();
        ASSERT_GT(reports.size(), 2u);
        for (auto const& report : reports)
            EXPECT_EQ(report.second, total);
        EXPECT_EQ(reports.back().first, total);
        // One unit, source bytes, from start to end: storing counts the first half whatever the
        // entries compress to, copying the data area the second, and nothing goes back.
        EXPECT_EQ(reports.front(), std::make_pair(int64_t(16384), total));
        for (size_t i = 1; i < reports.size(); ++i)
            EXPECT_GE(reports[i].first, reports[i - 1].first) << i;
        EXPECT_NE(std::find(reports.begin(), reports.end(), std::make_pair(total / 2, total)), reports.end());
        // The uncompressed entry counts as it is copied, not at once.
        EXPECT_NE(std::find(reports.begin(), reports.end(), std::make_pair(int64_t(50000 + 16384), total)),
                  reports.end());
    }
}

TEST_F(PackageFileTest, CancelledPackagesLeaveNoFile)
{
    struct
    {
        char const* label;
        int bits;
        bool duringCopy;
    } const cases[] = {
        {"keyed, storing", 2048, false},
        {"plain, storing", 0, false},
        {"keyed, copying", 2048, true},
        {"plain, copying", 0, true},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.label);
        _trace->Clear();
        // The copy's reports count past the source bytes; the plain copy goes in 1 MiB pieces
        // and looks at the flag after each one but the last.
        std::unique_ptr<ZelvanManifest> manifest =
            Build({{"a.txt", 700000, c.duringCopy ? 16 : 15}, {"b.txt", 700000, c.duringCopy ? 16 : 15}});
        std::string out = _dir.File("cancelled.zelvan");
        volatile bool cancel = false;
        RecordingProgress sink;
        sink._cancelFlag = &cancel;
        sink._cancelAt = c.duringCopy ? 2 * 700000 + 1 : 0;
        EXPECT_FALSE(Write(*manifest, c.bits, out, CanBeNull<QorvaManifestProgress>(&sink), &cancel));
        EXPECT_FALSE(FileExists(out));
        EXPECT_EQ(Logged("Removed the incomplete ZELVAN package file '" + out + "'."), c.duringCopy);
    }
}

TEST_F(PackageFileTest, FailingPackagesLeaveNoFile)
{
    std::string folder = _dir.File("a-folder.zelvan");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    struct
    {
        char const* label;
        int bits;
        size_t size;
        std::string out;
        std::string logged;
    } const cases[] = {
        {"key too short to wrap", 512, 1000, _dir.File("short-key.zelvan"), "RSA encrypt failed "},
        // The HMAC span is fixed: a 1024-bit key and a tiny data area end before it.
        {"file shorter than the HMAC span", 1024, 1, _dir.File("short-span.zelvan"),
         "Unexpected end of file when reading for HMAC generation"},
        {"no such folder", 2048, 1000, _dir.File("none/x.zelvan"), "Error Creating zelvan package file '" + _dir.File("none/x.zelvan") + "'."},
        {"output is a folder", 2048, 1000, folder, "Error Creating zelvan package file '" + folder + "'."},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.label);
        _trace->Clear();
        std::unique_ptr<ZelvanManifest> manifest = Build({{"a.bin", c.size, 16}});
        EXPECT_FALSE(Write(*manifest, c.bits, c.out));
        EXPECT_TRUE(Logged(c.logged));
        // A folder it could not open is not its to remove.
        EXPECT_EQ(FileExists(c.out), c.out == folder);
    }
}

// An asset type without a name ends the writer before anything is made.
TEST_F(PackageFileTest, AnAssetTypeWithoutANameThrowsBeforeAnyFileIsMade)
{
    std::unique_ptr<ZelvanManifest> manifest = Build({{"a.bin", 100, 16}});
    manifest->_assetType = 22;
    EXPECT_THROW(Write(*manifest, 2048, _dir.File("never.zelvan")), RuntimeException);
    EXPECT_FALSE(FileExists(_dir.File("never.zelvan")));
}

TEST_F(PackageFileTest, TheHeaderIsReadBackBeforeSuccess)
{
    std::unique_ptr<ZelvanManifest> manifest = Build({{"a.txt", 1000, 15}});
    std::string out = _dir.File("checked.zelvan");
    ASSERT_TRUE(Write(*manifest, 2048, out));
    std::string bytes = ReadWholeFile(out);
    String hmac(bytes.substr(39, 44));

    std::string blanked = bytes;
    blanked.replace(39, 44, std::string(44, ' '));
    std::string twoLines = bytes.substr(0, 89);
    WriteWholeFile(_dir.File("blanked.zelvan"), blanked);
    WriteWholeFile(_dir.File("two-lines.zelvan"), twoLines);

    struct
    {
        std::string path;
        bool holds;
        std::string logged;
    } const cases[] = {
        {out, true, "2nd line contains the HMAC"},
        {_dir.File("blanked.zelvan"), false, "2nd line is invalid: HMAC256:"},
        {_dir.File("two-lines.zelvan"), false, "Failed to read first three lines of ZELVAN file during validation"},
        {_dir.File("missing.zelvan"), false,
         "Error openning zelvan package file for validation '" + _dir.File("missing.zelvan") + "'."},
    };
    for (auto const& c : cases)
    {
        _trace->Clear();
        EXPECT_EQ(ZelvanPackageCheck::SecondLineHoldsHmac(String(c.path), hmac), c.holds) << c.path;
        EXPECT_TRUE(Logged(c.logged)) << c.path;
    }
}

} // namespace
} // namespace Qorva
