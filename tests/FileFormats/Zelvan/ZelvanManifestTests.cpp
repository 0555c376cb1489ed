/*
 * Tests the manifest of a package: which files become entries and under which stored names, the
 * JSON text made from them, the trace log added as an entry, and the preparation before an upload.
 * Tests add entries, run one step and then look straight into the manifest's list and figures. The
 * JSON is parsed by Python, so its form is judged by another implementation. One fixture captures
 * log lines in memory; the other uses a real log file, because the trace entry is a copy of one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Core/Framework/Exception.h"
#include "Core/Framework/FileTrace.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "Core/Json/Json.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "PackageTestSupport.h"
#include "Support/CapturingTrace.h"
#include "Support/DeadRandom.h"
#include "Support/PythonScript.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

using ::Qorva::Test::ReadWholeFile;
using ::Qorva::Test::RecordingProgress;
using ::Qorva::Test::Text;
using ::Qorva::Test::WriteWholeFile;
using Entry = ZelvanManifest::ManifestFile;

// Builds repeatable text of exactly the size asked for, cutting the last row where needed: size 10
// gives "row 0", a newline and "row ". The multiplication scatters the numbers (0, 7919, 15838 and
// so on), so that neighbouring rows differ.
std::string Content(size_t size)
{
    std::string text;
    for (int line = 0; text.size() < size; ++line)
        text += "row " + std::to_string(line * 7919 % 100003) + "\n";
    text.resize(size);
    return text;
}

// Reads from the start whatever the current position is. The loop ends at a zero count or at a
// nonzero result, so a failed read yields the bytes gathered up to then and leaves the position
// moved.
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

// The manifest text as a JSON reader sees it: key order and JSON types of the document and of
// each file, then the values, one per line.
char const* const JsonReport = R"PY(
import datetime, json, sys
def hook(pairs):
    return {"__keys__": [k for k, _ in pairs], "__types__": [type(v).__name__ for _, v in pairs], **dict(pairs)}
doc = json.loads(sys.stdin.read(), object_pairs_hook=hook)
print(",".join(doc["__keys__"]))
print(",".join(doc["__types__"]))
stamp = datetime.datetime.strptime(doc["timestamp"], "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)
print("recent" if abs((datetime.datetime.now(datetime.timezone.utc) - stamp).total_seconds()) < 600 else doc["timestamp"])
for key in ("collectorVersion", "collectorPlatform", "numFiles", "assetType"):
    print(key + "=" + str(doc[key]))
for item in doc["files"]:
    print(",".join(item["__keys__"]))
    print(",".join(item["__types__"]))
    print("|".join(str(item[k]) for k in item["__keys__"]))
)PY";

// Splits at newlines without adding an empty last line for a closing newline, while empty lines in
// between are kept: "a\n\nb\n" gives "a", "" and "b". A last line without a newline still counts.
std::vector<std::string> Lines(std::string const& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Gives each test its own shared state and temporary folder, with helpers that write a source
// file, make an entry for it and list the stored names in manifest order.
class ZelvanManifestTest : public ::testing::Test
{
protected:
    std::string MakeFile(std::string const& name, std::string const& bytes)
    {
        std::string path = _dir.File(name);
        WriteWholeFile(path, bytes);
        return path;
    }

    // Stores the file under the part after the last slash. For a path without a slash, rfind
    // returns npos, and adding 1 wraps to 0, so the whole path becomes the name.
    NeverNullTransfer<Entry> Make(std::string const& path, int type)
    {
        return Entry::Allocate(String(path), String(path.substr(path.rfind('/') + 1)), type);
    }

    std::vector<std::string> Names(ZelvanManifest const& manifest)
    {
        std::vector<std::string> names;
        for (Entry* entry : manifest._files)
            names.push_back(Text(entry->_storedName));
        return names;
    }

    Qorva::Test::ScopedStaticState _state;
    Qorva::Test::TemporaryDirectory _dir{"package-manifest"};
};

TEST_F(ZelvanManifestTest, EmptyAndUnopenableEntries)
{
    ZelvanManifest manifest;
    manifest.AddManifestFile(Make(MakeFile("empty.txt", ""), 16));
    manifest.AddManifestFile(Make(_dir.File("missing.txt"), 16));
    manifest.AddManifestFile(Make(MakeFile("one.txt", "1"), 15));
    // The empty file is dropped, but the missing one keeps its entry, so that a later step can
    // fail on it instead of leaving it out silently. Type 15 adds ".gz" to the stored name; type
    // 16 keeps the name as it is.
    EXPECT_EQ(Names(manifest), (std::vector<std::string>{"missing.txt", "one.txt.gz"}));
    EXPECT_TRUE(_state.Trace().Contains("Ignoring zero length file empty.txt"));
}

TEST_F(ZelvanManifestTest, AppendClaimKeepsTheOrderAndEmptiesTheList)
{
    ZelvanManifest manifest;
    manifest.AddManifestFile(Make(MakeFile("a", "a"), 16));
    // An empty list must leave the entry already there untouched.
    List<Entry> none;
    manifest.AppendClaimManifestFiles(none);
    EXPECT_EQ(Names(manifest), (std::vector<std::string>{"a"}));

    List<Entry> more;
    for (char const* name : {"b", "c", "d"})
        more.Add(Make(MakeFile(name, name), 16).Release());
    // Taken as they are: a zero size is not tested here.
    more.Add(Make(MakeFile("zero", ""), 16).Release());
    // The entries move over instead of being shared: the source list must be empty afterwards, and
    // the new ones follow "a" in the order they were added.
    manifest.AppendClaimManifestFiles(more);
    EXPECT_EQ(more.Count(), 0);
    EXPECT_EQ(Names(manifest), (std::vector<std::string>{"a", "b", "c", "d", "zero"}));
}

TEST_F(ZelvanManifestTest, InstanceIdsAreShortDistinctAndSafeInPaths)
{
    std::set<std::string> seen;
    // The ids go into one set, and insert reports false in its second field for a value already
    // there, so a single repeat among the 500 fails the test.
    for (int i = 0; i < 500; ++i)
    {
        String id;
        ASSERT_TRUE(ZelvanManifest::GetInstanceUniqueId(id));
        std::string text = Text(id);
        // 22 Base64 characters less those removed: any number of them may be "/" or "+", so the
        // only floor is that something is left (distinctness is checked below).
        EXPECT_LE(text.size(), 22u);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find_first_of("=/+"), std::string::npos) << text;
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
}

TEST_F(ZelvanManifestTest, NoInstanceIdFromUndrawnBytes)
{
    // Undrawn bytes would make "AAAAAAAAAAAAAAAAAAAAAA", the same id in every run.
    Qorva::Test::ScopedDeadRandom dead(_state.State());
    // Starts with text in it, so the empty value afterwards proves that a failed draw clears the
    // caller's string and does not leave an old id to be used.
    String id("earlier");
    EXPECT_FALSE(ZelvanManifest::GetInstanceUniqueId(id));
    EXPECT_EQ(Text(id), "");
    EXPECT_TRUE(_state.Trace().Contains("[ERROR] No instance id could be drawn for the stored names of the package."));
}

// Joins the pieces handed to the callback. Returning true asks for the next piece; false would
// stop the writing.
std::string Streamed(ZelvanManifest const& manifest)
{
    std::string text;
    manifest.WriteJsonText([&](char const* bytes, size_t count) {
        text.append(bytes, count);
        return true;
    });
    return text;
}

TEST_F(ZelvanManifestTest, JsonKeysTypesAndEscapedNames)
{
    ZelvanManifest manifest;
    manifest._assetType = 9;
    std::string odd = MakeFile("a \"quoted\" \\ name.txt", "text");
    // The quotes and the backslash must be escaped in the JSON and come back unchanged from the
    // parser. The stored name also carries a folder, which the file's own path lacks.
    manifest.AddManifestFile(Entry::Allocate(String(odd), String("Instance1/a \"quoted\" \\ name.txt"), 15));
    manifest.AddManifestFile(Make(MakeFile("big.zip", "zip"), 17));
    // Set by hand, since no preparation step runs here. The second entry keeps its empty
    // integrity, which is why its expected line ends in "|".
    manifest._files[0]->_offset = 0;
    manifest._files[0]->_length = 123;
    manifest._files[0]->_integrity.Copy("abc=");
    manifest._files[1]->_offset = 123;
    // Larger than any 32-bit integer can hold, so a narrowing on the way to the JSON would change
    // the expected 5000000000.
    manifest._files[1]->_length = 5000000000LL;

    std::string text = Text(NeverNullTransferable<Json>(manifest.ToJson().Release())->ToString());
    // The package writer streams the same text, entry by entry, and stops when told to.
    EXPECT_EQ(Streamed(manifest), text);
    int pieces = 0;
    // The callback returns true for the first piece (1 < 2) and false for the second (2 < 2). The
    // writing must then report false and make no third call, which would leave the count at 3.
    EXPECT_FALSE(manifest.WriteJsonText([&](char const*, size_t) { return ++pieces < 2; }));
    EXPECT_EQ(pieces, 2);
    std::vector<std::string> lines = Lines(Qorva::Test::RunPython(JsonReport, {}, text));
    // Key order and JSON types are compared as well as values. "recent" replaces a timestamp less
    // than 600 seconds from the present, since the exact time cannot be known in advance.
    std::vector<std::string> expected = {
        "collectorVersion,collectorPlatform,timestamp,utcOffset,host,domain,os,numFiles,assetType,files",
        "str,str,str,int,str,str,str,int,str,list",
        "recent",
        "collectorVersion=" + Text(StaticState::Platform()._collector),
        "collectorPlatform=linux",
        "numFiles=2",
        "assetType=HELVANE",
        "fileName,fileType,isCompressed,offset,length,integrity",
        "str,str,bool,int,int,str",
        "Instance1/a \"quoted\" \\ name.txt.gz|HELVANE_FILE|True|0|123|abc=",
        "fileName,fileType,isCompressed,offset,length,integrity",
        "str,str,bool,int,int,str",
        "big.zip|HELVANE_ZIP_FILE|False|123|5000000000|",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(ZelvanManifestTest, EmptyManifestAndUnnamedAssetType)
{
    ZelvanManifest manifest;
    std::string text = Text(NeverNullTransferable<Json>(manifest.ToJson().Release())->ToString());
    EXPECT_EQ(Streamed(manifest), text);
    std::vector<std::string> lines = Lines(Qorva::Test::RunPython(JsonReport, {}, text));
    // With no files the report ends after the document's own lines: keys, types, timestamp and
    // four values. That puts numFiles at index 5 and assetType at index 6.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[5], "numFiles=0");
    EXPECT_EQ(lines[6], "assetType=UNKNOWN");

    // Unlike the untouched default, which is written as UNKNOWN, a number without a name is
    // refused, and both ways of producing the text must refuse it alike.
    manifest._assetType = 22;
    EXPECT_THROW(manifest.ToJson(), RuntimeException);
    EXPECT_THROW(Streamed(manifest), RuntimeException);
}

// The trace entry needs a logger that writes files: the real rolling trace.
class ManifestTraceTest : public ::testing::Test
{
protected:
    // The logger and the state both use the folder's path, so _dir has to stay declared before
    // them: members are built in declaration order, not in the order of this list. On destruction
    // the folder goes last, after the state and the logger that use it.
    ManifestTraceTest()
        : _logger(new FileTrace(FileTraceConfig(LogLevelInfo, "Brenvale_TroubleshootingTrace", "txt", true, 104857600,
                                                "", _dir.Path()))),
          _state(_logger, Shared<OstivMetaTag>(), _dir.Path())
    {
    }

    std::string TraceFile() const { return _dir.File("Brenvale_TroubleshootingTrace.txt"); }

    Qorva::Test::TemporaryDirectory _dir{"package-trace"};
    Shared<ITrace> _logger;
    Qorva::Test::PackageState _state;
};

TEST_F(ManifestTraceTest, TraceEntryIsACopyOfTheCurrentLogFile)
{
    // Logged before the entry is made, since the copy can hold only what the log contained at that
    // moment.
    XTrace::Info("a line the copy must hold");
    ZelvanManifest manifest;
    manifest.AddTraceToManifest();
    ASSERT_EQ(manifest._files.Count(), 1);
    Entry* entry = manifest._files[0];
    EXPECT_EQ(Text(entry->_storedName), "Brenvale_TroubleshootingTrace.txt.gz");
    EXPECT_EQ(entry->_fileType, 35);
    EXPECT_TRUE(entry->IsCompressed());
    std::string copy = ReadAll(manifest._traceFile);
    EXPECT_NE(copy.find("a line the copy must hold"), std::string::npos);
    // The recorded size must be that of the copy, not of the live log, which can grow while the
    // package is being made.
    EXPECT_EQ(entry->_size, static_cast<int64_t>(copy.size()));
    // Only the first part of the log is compared, as long as the copy, because lines may have been
    // added since.
    EXPECT_EQ(ReadWholeFile(TraceFile()).substr(0, copy.size()), copy);
}

TEST_F(ManifestTraceTest, TraceIsAddedOnceAndNeverBesideAZelvanEntry)
{
    std::string data = _dir.File("data.txt");
    WriteWholeFile(data, Content(1000));
    ZelvanManifest manifest;
    manifest.AddManifestFile(Entry::Allocate(String(data), String("data.txt"), 16));
    ASSERT_TRUE(manifest.PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress>(), nullptr));
    // The second call finds the trace already in the list. A count of 3 below would mean that it
    // was added again.
    ASSERT_TRUE(manifest.PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress>(), nullptr));
    ASSERT_EQ(manifest._files.Count(), 2);
    EXPECT_EQ(Text(manifest._files[1]->_storedName), "Brenvale_TroubleshootingTrace.txt.gz");

    ZelvanManifest zelvans;
    // Type 7 marks a package inside the package. One such entry keeps the trace out, so the count
    // stays 1 after both calls.
    zelvans.AddManifestFile(Entry::Allocate(String(data), 7));
    ASSERT_TRUE(zelvans.PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress>(), nullptr));
    ASSERT_TRUE(zelvans.PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress>(), nullptr));
    EXPECT_EQ(zelvans._files.Count(), 1);
    // Flushed first, because the next check reads the log from disk.
    XTrace::Flush(2000);
    EXPECT_NE(ReadWholeFile(TraceFile()).find("Not including trace because we are uploading ZELVANs."), std::string::npos);
}

// The fixture's logger keeps its lines in memory, so there is no log file to copy; the manifest
// must then stay empty and hold no open trace file.
TEST_F(ZelvanManifestTest, NoTraceFromALoggerWithoutFiles)
{
    ZelvanManifest manifest;
    manifest.AddTraceToManifest();
    EXPECT_EQ(manifest._files.Count(), 0);
    EXPECT_FALSE(manifest.IsTraceFileOpen());
}

// Covers a full preparation with its progress, then sources that cannot be read, and last a
// cancelled run.
TEST_F(ZelvanManifestTest, UploaderPreparationOfTheWholeManifest)
{
    std::string first = MakeFile("first.txt", Content(30000));
    std::string second = MakeFile("second.txt", Content(50000));
    std::string raw = MakeFile("raw.bin", Content(20000));
    ZelvanManifest manifest;
    manifest.AddManifestFile(Make(first, 15));
    manifest.AddManifestFile(Make(raw, 16));
    manifest.AddManifestFile(Make(second, 15));

    RecordingProgress sink;
    ASSERT_TRUE(manifest.PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress>(&sink), nullptr));
    EXPECT_TRUE(manifest._unreadableSource.empty());
    // Progress is measured in source bytes, 100000 in all, however small the compressed entries
    // turn out.
    int64_t total = 30000 + 20000 + 50000;
    std::vector<std::pair<int64_t, int64_t>> reports = sink.FileReports();
    ASSERT_FALSE(reports.empty());
    // The first report arrives 16384 bytes into first.txt, before that file is finished.
    EXPECT_EQ(reports.front(), std::make_pair(int64_t(16384), total));
    EXPECT_EQ(reports.back(), std::make_pair(total, total));
    // One unit from start to end: never back, the uncompressed entry counted as it is hashed.
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].first, reports[i - 1].first) << i;
    // The entries are first.txt, raw.bin and second.txt, so 50000 is the point where the
    // uncompressed one has been counted in full.
    EXPECT_NE(std::find(reports.begin(), reports.end(), std::make_pair(int64_t(30000 + 20000), total)), reports.end());
    EXPECT_FALSE(manifest._files[2]->_integrity.empty());
    // The upload total adds up the entries' _length figures, apart from the source-byte total used
    // for progress.
    EXPECT_EQ(manifest._uploadTotal,
              manifest._files[0]->_length + manifest._files[1]->_length + manifest._files[2]->_length);

    // An entry whose file could not be measured when it was made, or cannot be read by now,
    // fails the upload saying which file and why; one never measured fails it before anything
    // is prepared.
    std::string const vanished = _dir.File("vanished.txt");
    std::string const missing = " could not be opened: No such file or directory (errno: 2)";
    std::string const notRegular = " could not be opened: it is a directory, not a regular file";
    struct
    {
        char const* label;
        bool beforeEntry;
        bool directory;
        std::string cause;
        int preparedBefore;
    } const cases[] = {
        {"gone before its entry was made", true, false, missing, 0},
        {"a directory before its entry was made", true, true, notRegular, 0},
        {"gone after its entry was made", false, false, missing, 1},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.label);
        WriteWholeFile(vanished, Content(10));
        ZelvanManifest upload;
        upload.AddManifestFile(Make(first, 15));
        // ASSERT_EQ returns only from this lambda, so a failed mkdir is recorded as a failure but
        // the rest of the case still runs.
        auto changeSource = [&] {
            std::remove(vanished.c_str());
            if (c.directory) {
                ASSERT_EQ(::mkdir(vanished.c_str(), 0700), 0);
            }
        };
        // Changed here, the source cannot be measured when its entry is made, and nothing is
        // prepared. Changed after all three entries exist, it was measured as 10 bytes and fails
        // only when its turn comes, with first.txt already done.
        if (c.beforeEntry)
            changeSource();
        upload.AddManifestFile(Make(vanished, 16));
        upload.AddManifestFile(Make(second, 15));
        if (!c.beforeEntry)
            changeSource();
        EXPECT_FALSE(upload.PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress>(), nullptr));
        EXPECT_EQ(upload._unreadableSource, vanished + c.cause);
        // An entry counts as prepared once its integrity is filled in.
        int prepared = 0;
        for (int i = 0; i < upload._files.Count(); ++i)
            prepared += upload._files[i]->_integrity.empty() ? 0 : 1;
        EXPECT_EQ(prepared, c.preparedBefore);
        // Removes an empty directory as well as a file and accepts a path that is already gone, so
        // one call clears up after all three cases.
        std::filesystem::remove(vanished);
    }

    ZelvanManifest cancelled;
    cancelled.AddManifestFile(Make(first, 15));
    cancelled.AddManifestFile(Make(second, 15));
    volatile bool flag = false;
    RecordingProgress canceller;
    // With _cancelAt left at 0, the first report sets the flag, while first.txt is still being
    // worked on. The second entry must therefore stay untouched.
    canceller._cancelFlag = &flag;
    EXPECT_FALSE(cancelled.PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress>(&canceller), &flag));
    EXPECT_TRUE(cancelled._files[1]->_integrity.empty());
    EXPECT_EQ(cancelled._files[1]->_length, 0);
    // Stays empty on a cancel, which lets a caller tell it from a source that could not be read.
    EXPECT_TRUE(cancelled._unreadableSource.empty());
}

} // namespace
} // namespace Qorva
