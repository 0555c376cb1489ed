#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Core/Buffers/Buffer.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "PackageTestSupport.h"
#include "Support/CapturingTrace.h"
#include "Support/DescriptorShortage.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

using ::Qorva::Test::Gunzip;
using ::Qorva::Test::HmacSha256Base64;
using ::Qorva::Test::ReadWholeFile;
using ::Qorva::Test::RecordingProgress;
using ::Qorva::Test::Sha256Base64;
using ::Qorva::Test::Text;
using ::Qorva::Test::WriteWholeFile;
using Entry = ZelvanManifest::ManifestFile;

// Text that compresses, but not to nothing: lines with a counter.
std::string Content(size_t size, char seed = 'a')
{
    std::string text;
    for (int line = 0; text.size() < size; ++line)
        text += std::string(1, static_cast<char>(seed + line % 7)) + " line " + std::to_string(line) + "\n";
    text.resize(size);
    return text;
}

std::string BytesOf(Buffer const& buffer)
{
    return std::string(reinterpret_cast<char const*>(buffer._data), static_cast<size_t>(buffer._size));
}

// The whole of an open File, read from its beginning.
std::string ReadAll(File& file)
{
    file.SeekToBeginningOfFile();
    std::string bytes;
    char piece[8192];
    int count = 0;
    while (file.ReadBinary(piece, sizeof piece, count) == 0 && count > 0)
        bytes.append(piece, static_cast<size_t>(count));
    return bytes;
}

class ManifestFileTest : public ::testing::Test
{
protected:
    ManifestFileTest()
    {
        _key.Copy("0123456789abcdef0123456789abcdef", 32);
        // A scratch file that already holds bytes: an entry's offset is where it begins.
        EXPECT_EQ(_scratch.CreateTempFile(), 0);
        EXPECT_EQ(_scratch.Write("HEAD", 4), 0);
    }

    std::string MakeFile(std::string const& name, std::string const& bytes)
    {
        std::string path = _dir.File(name);
        WriteWholeFile(path, bytes);
        return path;
    }

    // What the scratch file holds of this entry.
    std::string Stored(Entry const& entry)
    {
        return ReadAll(_scratch).substr(static_cast<size_t>(entry._offset), static_cast<size_t>(entry._length));
    }

    NeverNullTransferable<Entry> Make(std::string const& path, std::string const& stored, int type)
    {
        return NeverNullTransferable<Entry>(Entry::Allocate(String(path), String(stored), type).Release());
    }

    bool Store(Entry& entry, CanBeNull<Buffer> key, volatile bool* cancel = nullptr,
               CanBeNull<QorvaManifestProgress> sink = CanBeNull<QorvaManifestProgress>())
    {
        _scratch.SeekToPosition(_scratch.GetFileSize());
        return entry.AddFileToScratchFile(NeverNull<File>(&_scratch), sink, 1000, key, cancel);
    }

    bool Logged(std::string const& text) { return _state.Trace().Contains(text); }

    Qorva::Test::ScopedStaticState _state;
    Qorva::Test::TemporaryDirectory _dir{"package-entry"};
    Buffer _key;
    File _scratch;
};

TEST_F(ManifestFileTest, FactoriesChooseKindNameAndMeasureTheSize)
{
    std::string small = MakeFile("HostInfo.json", Content(16383));
    std::string exact = MakeFile("exact.bin", Content(16384));
    std::string large = MakeFile("large.gz", Content(16385));
    File open;
    ASSERT_EQ(open.OpenReadOnlyUnbufferedFile(String(exact)), 0);

    struct
    {
        char const* label;
        NeverNullTransferable<Entry> entry;
        char const* storedName;
        bool compressed;
        int64_t size;
        std::string sourcePath;
        // What kept the size from being measured.
        std::string unmeasured = "";
    } cases[] = {
        {"compressed gets .gz", Make(small, "HostInfo.json", 13), "HostInfo.json.gz", true, 16383, small},
        {"compressed keeps one .gz", Make(large, "large.gz", 13), "large.gz", true, 16385, large},
        {"uncompressed keeps its name", Make(exact, "exact.bin", 9), "exact.bin", false, 16384, exact},
        {"path alone: last component", NeverNullTransferable<Entry>(Entry::Allocate(String(large), 7).Release()),
         "large.gz", false, 16385, large},
        {"missing path: size -1", Make(_dir.File("missing"), "missing", 9), "missing", false, -1, _dir.File("missing"),
         _dir.File("missing") + " could not be opened: No such file or directory (errno: 2)"},
        {"directory: size -1", Make(_dir.Path(), "dir", 9), "dir", false, -1, _dir.Path(),
         _dir.Path() + " could not be opened: it is a directory, not a regular file"},
        {"open file", NeverNullTransferable<Entry>(Entry::Allocate(String("t.txt"), NeverNull<File>(&open), 35).Release()),
         "t.txt.gz", true, 16384, exact},
    };
    for (auto& c : cases)
    {
        EXPECT_EQ(Text(c.entry->_storedName), c.storedName) << c.label;
        EXPECT_EQ(c.entry->IsCompressed(), c.compressed) << c.label;
        EXPECT_EQ(c.entry->_size, c.size) << c.label;
        EXPECT_EQ(Text(c.entry->SourcePath()), c.sourcePath) << c.label;
        EXPECT_EQ(c.entry->SourceFailure(), c.unmeasured) << c.label;
        EXPECT_EQ(c.entry->_offset, 0) << c.label;
        EXPECT_EQ(c.entry->_length, 0) << c.label;
        EXPECT_TRUE(c.entry->_integrity.empty()) << c.label;
    }
}

TEST_F(ManifestFileTest, StoredBytesAndIntegrityAsAReaderSeesThem)
{
    std::string source = Content(40000);
    std::string path = MakeFile("data.txt", source);
    for (bool compressed : {true, false})
    {
        for (bool keyed : {true, false})
        {
            SCOPED_TRACE(std::string(compressed ? "compressed" : "uncompressed") + (keyed ? " keyed" : " unkeyed"));
            NeverNullTransferable<Entry> entry = Make(path, "data.txt", compressed ? 15 : 16);
            int64_t before = _scratch.GetFileSize();
            ASSERT_TRUE(Store(*entry.operator->(), keyed ? CanBeNull<Buffer>(&_key) : CanBeNull<Buffer>()));
            EXPECT_EQ(entry->_offset, before);
            EXPECT_EQ(before + entry->_length, _scratch.GetFileSize());
            std::string stored = Stored(*entry.operator->());
            EXPECT_EQ(compressed ? Gunzip(stored) : stored, source);
            EXPECT_EQ(Text(entry->_integrity), keyed ? HmacSha256Base64(BytesOf(_key), stored) : Sha256Base64(stored));
        }
    }
}

// Both kinds count source bytes from the base the writer gives (the sizes of the entries before),
// whatever the scratch file already holds, and never past their own measured size.
TEST_F(ManifestFileTest, ProgressCountsSourceBytesFromTheBaseGiven)
{
    std::string path = MakeFile("data.txt", Content(40000));
    for (int type : {15, 16})
    {
        SCOPED_TRACE(type);
        RecordingProgress sink;
        NeverNullTransferable<Entry> entry = Make(path, "data.txt", type);
        entry->_progressBase = 7;
        ASSERT_TRUE(Store(*entry.operator->(), CanBeNull<Buffer>(&_key), nullptr, CanBeNull<QorvaManifestProgress>(&sink)));
        std::vector<std::pair<int64_t, int64_t>> reports = sink.FileReports();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.front(), std::make_pair(int64_t(7 + 16384), int64_t(1000)));
        EXPECT_EQ(reports.back(), std::make_pair(int64_t(7 + 40000), int64_t(1000)));
    }
    // A source that grew since it was measured counts no further than its measured size.
    NeverNullTransferable<Entry> grown = Make(path, "data.txt", 16);
    WriteWholeFile(path, Content(50000));
    RecordingProgress sink;
    ASSERT_TRUE(Store(*grown.operator->(), CanBeNull<Buffer>(&_key), nullptr, CanBeNull<QorvaManifestProgress>(&sink)));
    EXPECT_EQ(sink.FileReports().back().first, 40000);
}

// A source that changed after it was listed, whether stored in a package or prepared for the
// upload: one grown since gives the bytes it was listed with, no more; one cut or emptied since
// fails, naming how far it got. Whatever a failed store left in the data area is counted, so
// that the next entry's offset follows on.
TEST_F(ManifestFileTest, AnEntryHoldsTheBytesItWasListedWith)
{
    struct
    {
        char const* label;
        size_t listed;
        size_t now;
    } const cases[] = {
        {"grows", 20000, 50000},
        {"grows past a piece", 100, 16385},
        {"shrinks", 20000, 7000},
        {"emptied", 20000, 0},
    };
    for (auto const& c : cases)
    {
        for (int type : {15, 16})
        {
            for (bool upload : {false, true})
            {
                SCOPED_TRACE(std::string(c.label) + (type == 15 ? ", compressed" : ", stored") +
                             (upload ? ", upload" : ", package"));
                std::string path = MakeFile("changing.bin", Content(c.listed));
                NeverNullTransferable<Entry> entry = Make(path, "changing.bin", type);
                std::string now = Content(c.now, 'k');
                WriteWholeFile(path, now);
                bool const done =
                    upload ? entry->PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress>(), 0, nullptr)
                           : Store(*entry.operator->(), CanBeNull<Buffer>(&_key));
                EXPECT_EQ(entry->_size, static_cast<int64_t>(c.listed));
                if (c.now < c.listed)
                {
                    EXPECT_FALSE(done);
                    EXPECT_EQ(entry->SourceFailure(), path + " could not be read to its end: it ended after " +
                                                          std::to_string(c.now) + " of the " +
                                                          std::to_string(c.listed) + " bytes it held when it was listed");
                    EXPECT_TRUE(Logged("[ERROR] changing.bin"));
                }
                else
                {
                    ASSERT_TRUE(done);
                    EXPECT_EQ(entry->SourceFailure(), "");
                    std::string const expected = now.substr(0, c.listed);
                    if (upload && type == 16)
                    {
                        // The uploader sends the source's first _length bytes.
                        EXPECT_EQ(entry->_length, static_cast<int64_t>(c.listed));
                        EXPECT_EQ(Text(entry->_integrity), Sha256Base64(expected));
                    }
                    else
                    {
                        std::string const sent = upload ? ReadAll(*entry->GetFileStream()) : Stored(*entry.operator->());
                        EXPECT_EQ(type == 15 ? Gunzip(sent) : sent, expected);
                        EXPECT_EQ(Text(entry->_integrity),
                                  upload ? Sha256Base64(sent) : HmacSha256Base64(BytesOf(_key), sent));
                    }
                }
                if (!upload)
                {
                    EXPECT_EQ(entry->_offset + entry->_length, _scratch.GetFileSize());
                }
            }
        }
    }
}

// A source that cannot be read is named as the user knows it: by its path, or, for one of the
// run's own temporary files (an array's download, a configuration extracted from a zip, this
// machine's description), by the name it is stored under, never by the temporary file's.
TEST_F(ManifestFileTest, AFailureNamesTheUsersFileNeverATemporaryOne)
{
    for (bool temporary : {false, true})
    {
        for (bool upload : {false, true})
        {
            SCOPED_TRACE(std::string(temporary ? "temporary" : "user's") + (upload ? ", upload" : ", package"));
            std::string path;
            if (temporary)
            {
                File file;
                ASSERT_EQ(file.CreateTempFile(), 0);
                ASSERT_EQ(file.Write("collected", 9), 0);
                file._deleteOnClose = false;
                path = Text(file.GetName());
            }
            else
            {
                path = MakeFile("perf.json", "collected");
            }
            NeverNullTransferable<Entry> entry = Make(path, "Instance7/perf.json", 15);
            File::Delete(String(path));
            EXPECT_FALSE(upload ? entry->PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress>(), 0, nullptr)
                                : Store(*entry.operator->(), CanBeNull<Buffer>(&_key)));
            EXPECT_EQ(entry->SourceFailure(), (temporary ? std::string("Instance7/perf.json.gz") : path) +
                                                  " could not be opened: No such file or directory (errno: 2)");
        }
    }
}

TEST_F(ManifestFileTest, FailedStoresSayWhyAndReturnFalse)
{
    std::string path = MakeFile("data.txt", Content(30000));
    std::string vanishing = MakeFile("vanishing.txt", Content(100));
    // A regular file whose reads fail: this process's memory from address 0, never mapped. It
    // measures 0 bytes: its entry is taken as listed with a page of them, or nothing is read.
    std::string const memory = "/proc/self/mem";
    volatile bool cancelled = true;

    struct
    {
        char const* label;
        std::string path;
        int type;
        volatile bool* cancel;
        std::string logged;
        // What the entry says of its source afterwards: the path, the step and the cause.
        std::string unreadable;
    } const cases[] = {
        {"unopenable, compressed", _dir.File("missing"), 15, nullptr, "Unable to add file to manifest",
         _dir.File("missing") + " could not be opened: No such file or directory (errno: 2)"},
        {"unopenable, uncompressed", _dir.File("missing"), 16, nullptr, "Unable to add file to manifest",
         _dir.File("missing") + " could not be opened: No such file or directory (errno: 2)"},
        {"vanished, compressed", vanishing, 15, nullptr, "Opening manifest file failed: " + vanishing,
         vanishing + " could not be opened: No such file or directory (errno: 2)"},
        {"vanished, uncompressed", vanishing, 16, nullptr, "Opening manifest file failed: " + vanishing,
         vanishing + " could not be opened: No such file or directory (errno: 2)"},
        {"unreadable, compressed", memory, 15, nullptr, "Error reading from file.",
         memory + " could not be read: Input/output error (errno: 5)"},
        {"unreadable, uncompressed", memory, 16, nullptr, "Error reading from manifest file.",
         memory + " could not be read: Input/output error (errno: 5)"},
        {"cancelled, compressed", path, 15, &cancelled, "", ""},
        {"cancelled, uncompressed", path, 16, &cancelled, "", ""},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.label);
        _state.Trace().Clear();
        NeverNullTransferable<Entry> entry = Make(c.path, "x", c.type);
        if (c.path == vanishing)
            std::remove(vanishing.c_str());
        if (c.path == memory)
            entry->HoldToListedSize(4096);
        EXPECT_FALSE(Store(*entry.operator->(), CanBeNull<Buffer>(&_key), c.cancel));
        if (!c.logged.empty())
        {
            EXPECT_TRUE(Logged(c.logged));
        }
        EXPECT_TRUE(entry->_integrity.empty());
        EXPECT_EQ(entry->SourceFailure(), c.unreadable);
        // Whatever an entry left in the data area is counted, so the next offset follows on.
        EXPECT_EQ(entry->_size >= 0 ? entry->_offset + entry->_length : entry->_length,
                  entry->_size >= 0 ? _scratch.GetFileSize() : 0);
        if (c.path == vanishing)
        {
            WriteWholeFile(vanishing, Content(100));
            EXPECT_EQ(entry->_length, 0);
        }
    }
}

TEST_F(ManifestFileTest, UploaderPreparationHashesWhatWillBeSent)
{
    std::string source = Content(70000);
    std::string path = MakeFile("data.txt", source);

    NeverNullTransferable<Entry> compressed = Make(path, "data.txt", 15);
    ASSERT_TRUE(compressed->PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress>(), 0, nullptr));
    File* stream = compressed->GetFileStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetPosition(), 0);
    std::string sent = ReadAll(*stream);
    EXPECT_EQ(Gunzip(sent), source);
    EXPECT_EQ(compressed->_length, static_cast<int64_t>(sent.size()));
    EXPECT_EQ(Text(compressed->_integrity), Sha256Base64(sent));

    NeverNullTransferable<Entry> uncompressed = Make(path, "data.txt", 16);
    ASSERT_TRUE(uncompressed->PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress>(), 0, nullptr));
    EXPECT_EQ(uncompressed->GetFileStream(), nullptr);
    EXPECT_EQ(uncompressed->_length, static_cast<int64_t>(source.size()));
    EXPECT_EQ(Text(uncompressed->_integrity), Sha256Base64(source));

    // An entry over an open file leaves it open and rewound for the uploader.
    File open;
    ASSERT_EQ(open.OpenReadOnlyUnbufferedFile(String(path)), 0);
    NeverNullTransferable<Entry> over(Entry::Allocate(String("open.txt"), NeverNull<File>(&open), 16).Release());
    ASSERT_TRUE(over->PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress>(), 0, nullptr));
    EXPECT_EQ(over->GetFileStream(), &open);
    EXPECT_EQ(open.GetPosition(), 0);
    EXPECT_EQ(ReadAll(open), source);
}

// The compressed copy is closed between its preparation and its upload: when it cannot be
// opened again for want of descriptors, the entry names that cause, which the read that then
// fails on the unopened stream does not replace.
TEST_F(ManifestFileTest, ACompressedCopyNotOpenedAgainNamesTheOpenFileLimit)
{
    std::string path = MakeFile("data.txt", Content(70000));
    NeverNullTransferable<Entry> compressed = Make(path, "data.txt", 15);
    ASSERT_TRUE(compressed->PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress>(), 0, nullptr));
    int limit = 0;
    File* stream = nullptr;
    {
        Qorva::Test::DescriptorShortage shortage(0);
        limit = shortage.Limit();
        stream = compressed->GetFileStream();
    }
    ASSERT_NE(stream, nullptr);
    unsigned char byte = 0;
    int count = 0;
    EXPECT_NE(stream->ReadBinary(&byte, 1, count), 0);
    compressed->NoteUnreadableSource("read", EIO);
    EXPECT_EQ(compressed->SourceFailure(), path + " could not be uploaded: its compressed copy could not be opened "
                                                  "again: Too many open files (errno: 24); the open-file limit "
                                                  "(ulimit -n) is " + std::to_string(limit));
}

TEST_F(ManifestFileTest, UploaderPreparationFailures)
{
    std::string path = MakeFile("data.txt", Content(200000));
    volatile bool cancelled = true;
    struct
    {
        char const* label;
        std::string path;
        int type;
        volatile bool* cancel;
        char const* logged;
    } const cases[] = {
        {"missing, compressed", _dir.File("missing"), 15, nullptr, "Failed to open manifest file for compression/hashing."},
        {"missing, uncompressed", _dir.File("missing"), 16, nullptr, "Failed to open uncompressed manifest file for hashing."},
        {"cancelled, compressed", path, 15, &cancelled, nullptr},
        {"cancelled, uncompressed", path, 16, &cancelled, nullptr},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.label);
        _state.Trace().Clear();
        NeverNullTransferable<Entry> entry = Make(c.path, "x", c.type);
        EXPECT_FALSE(entry->PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress>(), 0, c.cancel));
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(Logged(c.logged));
        }
        // A cancelled preparation is not an error.
        EXPECT_FALSE(Logged("Compressing and hashing manifest file in preparation for uploader API failed."));
    }
}

// A package of a hundred thousand entries keeps a run's temporary file by its number alone:
// the path comes back whole, and the file goes with the entry that owns it. A path of the same
// shape in another folder is kept as its text.
TEST_F(ManifestFileTest, ARunsTemporaryFileComesBackByItsPathAndGoesWithItsEntry)
{
    File temporary;
    ASSERT_EQ(temporary.CreateTempFile(), 0);
    ASSERT_EQ(temporary.Write("collected", 9), 0);
    temporary._deleteOnClose = false;
    std::string const path = Text(temporary.GetName());
    temporary.Close();

    std::string const lookalike = MakeFile(path.substr(path.rfind('/') + 1), "other");
    {
        auto kept = Make(lookalike, "b.json", 22);
        EXPECT_EQ(Text(kept->SourcePath()), lookalike);
        auto entry = Make(path, "a.json", 22);
        entry->TakeSourceFile();
        EXPECT_EQ(Text(entry->SourcePath()), path);
        ASSERT_TRUE(Store(*entry.operator->(), CanBeNull<Buffer>()));
        EXPECT_EQ(entry->_size, 9);
    }
    struct stat info{};
    EXPECT_NE(stat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(stat(lookalike.c_str(), &info), 0) << lookalike;
}

} // namespace
} // namespace Qorva
