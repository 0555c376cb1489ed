/*
 * Tests the package writer from end to end, first as an object inside the test and then through a
 * probe program run as its own process. The fixture for the first part installs a shared state
 * with a chosen meta tag, has the writer's thread make a package and checks the reported code, the
 * log lines and the file as the Python reader sees it. The probe tests add what needs a separate
 * process or working folder: command-line arguments, the real trace file, a full disk and low
 * open-file limits. Failed runs are also checked for leftovers, both the package itself and
 * temporary files.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <sys/wait.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Core/Net/Ssl/MetaTagAccess.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/Zelvan.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "PackageTestSupport.h"
#include "Support/CapturingTrace.h"
#include "Support/MetaTagFixtures.h"
#include "Support/PtyProcess.h"
#include "Support/PythonScript.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"

namespace Qorva {
namespace {

using ::Qorva::Test::CommandResult;
using ::Qorva::Test::TestKeys;
using ::Qorva::Test::PackageSummary;
using ::Qorva::Test::ReadPackage;
using ::Qorva::Test::ReadWholeFile;
using ::Qorva::Test::RecordingProgress;
using ::Qorva::Test::RunCommand;
using ::Qorva::Test::RunCommandOrThrow;
using ::Qorva::Test::Sha256Hex;
using ::Qorva::Test::WriteWholeFile;
using Entry = ZelvanManifest::ManifestFile;

// Repeatable text of an exact size in which every line starts with the seed, so files made with
// different seeds never have equal content. With seed 'a' it begins a0, a31337, a62674, a28490,
// the last being 94011 modulo 65521. Tests call it again with the same arguments to get the
// expected digest without reading the source back.
std::string Content(size_t size, char seed)
{
    std::string text;
    for (int line = 0; text.size() < size; ++line)
        text += std::string(1, seed) + std::to_string(line * 31337 % 65521) + "\n";
    text.resize(size);
    return text;
}

// True for anything that can be looked up at the path, a directory or a FIFO included. A missing
// parent folder gives false just as a missing file does.
bool FileExists(std::string const& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Meta tags as the shared state's holder carries them: one that never loaded, and loaded ones
// with no output key or with an RSA key of the given size.
Shared<OstivMetaTag> Tag(bool valid, int bits)
{
    auto* tag = new OstivMetaTag();
    tag->_valid = valid;
    tag->CollectorId.Copy("collector-42");
    // The key is set whatever `valid` says, so a tag can carry a key and still count as never
    // loaded. Zero bits leaves the key unset.
    if (bits != 0)
        Qorva::Test::LoadPublicKey(tag->_publicKey, TestKeys::Get().Bits(bits).publicPem);
    return Shared<OstivMetaTag>(tag);
}

// The writer's own thread, its codes and its log lines, with a meta tag in the shared state.
class ZelvanWriterTest : public ::testing::Test
{
protected:
    void Start(Shared<OstivMetaTag> const& tag)
    {
        // The old state has to go before the new one is made. Assigning over it would run the old
        // destructor last, and that destructor clears the context's state, taking the new one
        // away.
        _state.reset();
        // A new trace for each start, so a line logged in an earlier case cannot satisfy a check
        // in a later one. The raw pointer is only for looking at the lines; _logger holds the
        // object.
        _trace = new Qorva::Test::CapturingTrace(LogLevelInfo);
        _logger = Shared<ITrace>(_trace);
        _state = std::make_unique<Qorva::Test::PackageState>(_logger, tag, _dir.Path());
    }

    // Lists two sources of 70000 and 30000 bytes, each seeded with the first letter of its name.
    // The tests repeat these sizes and seeds when they work out digests and progress totals, so a
    // change here must be made there too.
    std::unique_ptr<ZelvanManifest> Manifest()
    {
        auto manifest = std::make_unique<ZelvanManifest>();
        manifest->_assetType = 10;
        for (auto const& [name, size] : std::vector<std::pair<std::string, size_t>>{{"a.log", 70000}, {"b.gz", 30000}})
        {
            WriteWholeFile(_dir.File(name), Content(size, name[0]));
            manifest->AddManifestFile(Entry::Allocate(String(_dir.File(name)), String(name),
                                                      name == "a.log" ? 18 : 19));
        }
        return manifest;
    }

    // Writes one package and destroys the writer, as the application does.
    void WriteOne(ZelvanManifest& manifest, std::string const& out, RecordingProgress& sink)
    {
        // The sink and the manifest are passed by address and must outlive the writer. Destroying
        // the writer waits for its thread, so callers can read the codes and the file as soon as
        // this returns.
        auto writer = std::make_unique<Zelvan>();
        writer->BeginWriting(String(out), NeverNull<ZelvanProgress>(&sink), NeverNull<ZelvanManifest>(&manifest));
        writer.reset();
    }

    bool Logged(std::string const& text) { return _trace->Contains(text); }

    Qorva::Test::TemporaryDirectory _dir{"package-writer"};
    Qorva::Test::CapturingTrace* _trace = nullptr;
    Shared<ITrace> _logger;
    std::unique_ptr<Qorva::Test::PackageState> _state;
};

TEST_F(ZelvanWriterTest, TheMetaTagChoosesTheLayout)
{
    // Each row pairs a meta tag with the code, layout and log line it must lead to. The first has
    // a usable key on a tag that never loaded and still gives a plain package, so validity is
    // decided before the key is looked at. A null layout means that no package may exist.
    struct
    {
        char const* label;
        bool valid;
        int bits;
        int code;
        char const* layout;
        char const* logged;
    } const cases[] = {
        {"never loaded", false, 2048, ZelvanProgress::Written, "plain", "Generating ZELVAN file with empty collector."},
        {"no output key", true, 0, ZelvanProgress::Written, "plain", "Writing out the manifest file to "},
        {"output key", true, 2048, ZelvanProgress::Written, "keyed", "Writing out the manifest file to "},
        {"key too short", true, 512, ZelvanProgress::Failed, nullptr, "RSA encrypt failed "},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.label);
        Start(Tag(c.valid, c.bits));
        std::unique_ptr<ZelvanManifest> manifest = Manifest();
        RecordingProgress sink;
        std::string out = _dir.File("package.zelvan");
        WriteOne(*manifest, out, sink);

        EXPECT_EQ(sink.Codes(), std::vector<int>{c.code});
        EXPECT_TRUE(Logged(c.logged));
        EXPECT_TRUE(Logged("ZELVAN package file engine closed."));
        if (c.layout == nullptr)
        {
            // The earlier rows wrote a package to this same path, so the check also shows that a
            // failed run does not leave an older package there to be taken for its own.
            EXPECT_FALSE(FileExists(out));
            EXPECT_TRUE(Logged("Writing manfiest file failed."));
            continue;
        }
        EXPECT_TRUE(Logged("Writing manifest file complete."));
        // The private key is passed whenever the row has one, even for the never-loaded tag, whose
        // package needs none.
        PackageSummary summary = ReadPackage(out, c.bits != 0 ? TestKeys::Get().Bits(c.bits).privatePath : "");
        EXPECT_EQ(summary["layout"], c.layout);
        EXPECT_EQ(summary["keyId"], std::string(c.layout) == "keyed" ? "collector-42" : "");
        EXPECT_EQ(summary["manifest.assetType"], "NETBACKUP");
        // The digest is that of the source bytes, so it can be compared with freshly made content
        // however the entry is stored.
        EXPECT_EQ(summary["entries.0.contentSha256"], Sha256Hex(Content(70000, 'a')));
        EXPECT_EQ(summary["entries.1.contentSha256"], Sha256Hex(Content(30000, 'b')));

        // The file writer's reports reach the owner unchanged, up to twice the source bytes.
        std::vector<std::pair<int64_t, int64_t>> reports = sink.WriterReports();
        ASSERT_FALSE(reports.empty());
        // The sources hold 70000 + 30000 = 100000 bytes and each byte counts twice, so a finished
        // package reports 200000 of 200000.
        EXPECT_EQ(reports.back(), std::make_pair(int64_t(200000), int64_t(200000)));
        EXPECT_TRUE(sink.FileReports().empty());
    }
}

// The output's folder does not exist, so the file cannot be created. The owner must still get
// exactly one code.
TEST_F(ZelvanWriterTest, AFailedPackageReportsOneAndLeavesNothing)
{
    Start(Shared<OstivMetaTag>(new OstivMetaTag()));
    std::unique_ptr<ZelvanManifest> manifest = Manifest();
    RecordingProgress sink;
    std::string out = _dir.File("no-such-folder/x.zelvan");
    WriteOne(*manifest, out, sink);
    EXPECT_EQ(sink.Codes(), std::vector<int>{ZelvanProgress::Failed});
    EXPECT_TRUE(Logged("Writing manfiest file failed."));
    EXPECT_FALSE(FileExists(out));
}

// A FIFO put in a listed source's place never holds the writer (its own copy, or a helper's
// compressing ahead): the package fails, nothing is written, no temporary file is left, and the
// file and the cause are named. A compressed entry after the first is one a helper may take.
TEST_F(ZelvanWriterTest, AFifoPutInASourcesPlaceAfterListingFailsThePackage)
{
    // Each round puts the FIFO in place of one source, a.log and then b.gz, so that entries of
    // both types are tried.
    for (std::string const swapped : {"a.log", "b.gz"})
    {
        SCOPED_TRACE(swapped);
        Start(Shared<OstivMetaTag>(new OstivMetaTag()));
        auto manifest = std::make_unique<ZelvanManifest>();
        manifest->_assetType = 10;
        // first.log keeps the swapped source out of first place. All three are regular files when
        // listed, so the entries are made and measured normally and the change shows only when the
        // writer opens the source.
        for (std::string const name : {"first.log", "a.log", "b.gz"})
        {
            WriteWholeFile(_dir.File(name), Content(70000, name[0]));
            manifest->AddManifestFile(
                Entry::Allocate(String(_dir.File(name)), String(name), name == "b.gz" ? 19 : 18));
        }
        std::string const path = _dir.File(swapped);
        ASSERT_EQ(std::remove(path.c_str()), 0);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        RecordingProgress sink;
        std::string const out = _dir.File("package.zelvan");
        WriteOne(*manifest, out, sink);
        EXPECT_EQ(sink.Codes(), std::vector<int>{ZelvanProgress::Failed});
        EXPECT_EQ(manifest->_unreadableSource, path + " could not be opened: it is a FIFO, not a regular file");
        EXPECT_FALSE(FileExists(out));
        EXPECT_EQ(Qorva::Test::TemporaryFilesIn(_dir.Path()), std::vector<std::string>());
        // Cleared for the next round, which writes all three sources again: opening a leftover
        // FIFO for writing would wait for a reader.
        std::remove(path.c_str());
    }
}

// No package is ever begun, so the destructor has to end a thread that is still waiting for work.
// The closing line is looked up after the inner scope, once the writer is gone.
TEST_F(ZelvanWriterTest, DestroyingAnIdleWriterEndsItsWorker)
{
    Start(Shared<OstivMetaTag>(new OstivMetaTag()));
    {
        Zelvan writer;
    }
    EXPECT_TRUE(Logged("ZELVAN package file engine closed."));
}

// A valid tag lets the owner cancel; without one the package is written whole, and the flag
// only turns the reported code into "cancelled".
TEST_F(ZelvanWriterTest, CancellingAPackage)
{
    struct
    {
        char const* label;
        bool valid;
        int bits;
        bool fileLeft;
    } const cases[] = {{"never loaded", false, 0, true}, {"no output key", true, 0, false}, {"output key", true, 2048, false}};
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.label);
        Start(Tag(c.valid, c.bits));
        std::unique_ptr<ZelvanManifest> manifest = Manifest();
        // Cancels from inside the progress callback at every report, so the request arrives while
        // the package is being written and repeated requests have to be harmless.
        struct Canceller : RecordingProgress
        {
            Zelvan* writer = nullptr;
            void OnZelvanProgress(int64_t done, int64_t total) override
            {
                RecordingProgress::OnZelvanProgress(done, total);
                writer->CancelZelvanFile();
            }
        } sink;
        auto writer = std::make_unique<Zelvan>();
        // Set before BeginWriting, because the writer's thread may report, and so use this
        // pointer, as soon as writing begins.
        sink.writer = writer.get();
        std::string out = _dir.File("cancelled.zelvan");
        // The first case leaves its file behind, and without this the cases that expect no file
        // would find that one.
        std::remove(out.c_str());
        writer->BeginWriting(String(out), NeverNull<ZelvanProgress>(&sink), NeverNull<ZelvanManifest>(manifest.get()));
        writer.reset();
        // The code is the same in all three cases; only the file tells whether the writing really
        // stopped.
        EXPECT_EQ(sink.Codes(), std::vector<int>{ZelvanProgress::Cancelled});
        EXPECT_EQ(FileExists(out), c.fileLeft);
        if (c.fileLeft)
        {
            // The file left behind must be a complete package that the reader accepts, with both
            // entries in it.
            EXPECT_EQ(ReadPackage(out)["manifest.numFiles"], "2");
        }
    }
}

// The probe: the real writer in a process of its own, with the real trace in its working folder.
class PackageProbeTest : public ::testing::Test
{
protected:
    // Runs the probe with the working folder `cwd`.
    CommandResult Probe(std::string const& cwd, std::vector<std::string> const& args)
    {
        // The shell receives the folder as $1, enters it and shifts it away, which leaves the
        // probe and its arguments. Because exec replaces the shell, the exit status is the probe's
        // own; the extra "sh" only fills $0. Passing the folder as an argument keeps spaces and
        // quotes in it from being read as shell code.
        std::vector<std::string> argv = {"sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", cwd, QORVA_PACKAGE_PROBE};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunCommand(argv);
    }

    std::string MakeFile(std::string const& name, std::string const& bytes)
    {
        std::string path = _data.File(name);
        WriteWholeFile(path, bytes);
        return path;
    }

    // The probe writes its trace into the working folder. The name is fixed, so runs in one test
    // share the file unless the test removes it.
    std::string TraceText() { return ReadWholeFile(_work.File("Brenvale_TroubleshootingTrace.txt")); }

    // The working folder and the sources are kept apart, so a search for leftovers sees only what
    // the probe made, and a listing of the sources holds nothing else.
    Qorva::Test::TemporaryDirectory _work{"package-probe"};
    Qorva::Test::TemporaryDirectory _data{"package-probe-data"};
};

TEST_F(PackageProbeTest, FolderFilesAndTheTraceInOnePackage)
{
    // The sizes 16383 and 16385 lie on either side of 16384, so one source ends just short of that
    // boundary and the other just past it.
    std::vector<std::string> files = {MakeFile("logs.tar.gz", Content(16384 - 1, 't')), MakeFile("q\"uote.txt", Content(16384 + 1, 'q')),
                                      MakeFile("empty.txt", "")};
    std::vector<std::string> args = {"out.zelvan", "9"};
    args.insert(args.end(), files.begin(), files.end());
    CommandResult result = Probe(_work.Path(), args);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Three sources were given and three entries come out, but not the same three: empty.txt is
    // dropped and the trace is added.
    EXPECT_NE(result.output.find("code=0\nentries=3\n"), std::string::npos) << result.output;

    PackageSummary summary = ReadPackage(_work.File("out.zelvan"));
    EXPECT_EQ(summary["manifest.numFiles"], "3");
    EXPECT_EQ(summary["entries.0.fileType"], "HELVANE_TAR_GZ_FILE");
    EXPECT_EQ(summary["entries.1.fileType"], "HELVANE_FILE");
    EXPECT_NE(summary["entries.1.fileName"].find("/q\"uote.txt.gz"), std::string::npos);
    EXPECT_EQ(summary["entries.0.fileName"].substr(0, 8), "Instance");
    // The part before the slash is drawn anew for each package, so its text cannot be predicted.
    // What can be checked is that both files share it.
    EXPECT_EQ(summary["entries.0.fileName"].substr(0, summary["entries.0.fileName"].find('/')),
              summary["entries.1.fileName"].substr(0, summary["entries.1.fileName"].find('/')));
    EXPECT_EQ(summary["entries.2.fileName"], "Brenvale_TroubleshootingTrace.txt.gz");
    EXPECT_EQ(summary["entries.2.fileType"], "TRACE");
    EXPECT_EQ(summary["contiguous"], "true");
    EXPECT_NE(TraceText().find("Ignoring zero length file"), std::string::npos);
    EXPECT_EQ(Qorva::Test::TemporaryFilesIn(_work.Path()), std::vector<std::string>());
}

// A FIFO among the files listed (the one way a user hands the writer sources) cannot be measured
// when its entry is made: the package fails naming it and why, and nothing is written; the open
// never waits for a writer that never comes.
TEST_F(PackageProbeTest, AFifoAmongTheListedFilesFailsThePackageNamingIt)
{
    std::string const file = MakeFile("a.txt", "x\n");
    std::string const fifo = _data.File("p.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A good file is listed before the FIFO, so the test also shows that one unreadable source
    // fails the whole package and is not just skipped.
    CommandResult result = Probe(_work.Path(), {"out.zelvan", "9", file, fifo});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("code=1\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("unreadable=" + fifo + " could not be opened: it is a FIFO, not a regular file\n"),
              std::string::npos)
        << result.output;
    EXPECT_FALSE(FileExists(_work.File("out.zelvan")));
    EXPECT_NE(TraceText().find("Leaving out " + fifo + ": it is a FIFO, not a regular file."), std::string::npos)
        << TraceText();
    // The FIFO must not be taken for an empty file, which would be dropped and let the package
    // succeed without it.
    EXPECT_EQ(TraceText().find("File is zero length."), std::string::npos) << TraceText();
    EXPECT_EQ(Qorva::Test::TemporaryFilesIn(_work.Path()), std::vector<std::string>());
}

// The meta tag loaded from a meta file, as the program does with --metafile=.
TEST_F(PackageProbeTest, AMetaFileWithAnOutputKeyEncryptsThePackage)
{
    std::string file = MakeFile("data.log", Content(20000, 'm'));
    // The second round writes the meta file again without a key and puts its package where the
    // first one stood, so the same path is read first as keyed and then as plain.
    for (bool withKey : {true, false})
    {
        SCOPED_TRACE(withKey);
        Qorva::Test::MetaTagDocument document = Qorva::Test::MetaTagDocument::Valid();
        document.collectorId = "probe-7";
        if (withKey)
            document.qorva2Key = Qorva::Test::Base64Encode(TestKeys::Get().Bits(2048).publicPem);
        std::string meta = _data.File("meta.xml");
        WriteWholeFile(meta, document.Xml());
        CommandResult result = Probe(_work.Path(), {"--metafile=" + meta, "out.zelvan", "10", file});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        PackageSummary summary = ReadPackage(_work.File("out.zelvan"), withKey ? TestKeys::Get().Bits(2048).privatePath : "");
        EXPECT_EQ(summary["layout"], withKey ? "keyed" : "plain");
        // The collector id is in the meta file both times, but only the keyed layout shows it.
        EXPECT_EQ(summary["keyId"], withKey ? "probe-7" : "");
        EXPECT_EQ(summary["entries.0.fileType"], "NETBACKUP_FILE");
        EXPECT_EQ(summary["entries.0.contentSha256"], Sha256Hex(Content(20000, 'm')));
        EXPECT_EQ(summary["entries.1.fileType"], "TRACE");
    }
}

TEST_F(PackageProbeTest, PackagesOfPackagesCarryNoTrace)
{
    std::string inner = MakeFile("inner.zelvan", Content(5000, 'z'));
    CommandResult result = Probe(_work.Path(), {"--zelvan", "out.zelvan", "12", inner});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    PackageSummary summary = ReadPackage(_work.File("out.zelvan"));
    // A single entry means that no trace was added, unlike in the other packages the probe makes.
    EXPECT_EQ(summary["manifest.numFiles"], "1");
    EXPECT_EQ(summary["manifest.assetType"], "ZELVAN");
    // With --zelvan the file keeps its bare name: no instance folder in front and no ".gz" behind.
    EXPECT_EQ(summary["entries.0.fileName"], "inner.zelvan");
    EXPECT_EQ(summary["entries.0.fileType"], "ZELVAN");
    EXPECT_EQ(summary["entries.0.contentSha256"], Sha256Hex(Content(5000, 'z')));
    EXPECT_NE(TraceText().find("Not including trace because we are uploading ZELVANs."), std::string::npos);
}

TEST_F(PackageProbeTest, AssetTypesWithoutANameOrRule)
{
    std::string file = MakeFile("f.txt", "text");
    // In the writer an asset type without a name ends the process, as any escaping exception does.
    CommandResult unnamed = Probe(_work.Path(), {"--zelvan", "out.zelvan", "22", file});
    // Type 22 passes the command line when --zelvan is given and fails only once the manifest
    // needs its name. The process must still end with status 1 and clear away what it had begun.
    EXPECT_EQ(unnamed.exitCode, 1) << unnamed.output;
    EXPECT_FALSE(FileExists(_work.File("out.zelvan")));
    EXPECT_NE(TraceText().find("Unknown asset type: 22"), std::string::npos);
    EXPECT_EQ(Qorva::Test::TemporaryFilesIn(_work.Path()), std::vector<std::string>());

    // The same source without --zelvan and with type 3. This refusal is looked for in the probe's
    // output, where the one above was looked for in the trace.
    CommandResult ruleless = Probe(_work.Path(), {"out.zelvan", "3", file});
    EXPECT_EQ(ruleless.exitCode, 1) << ruleless.output;
    EXPECT_NE(ruleless.output.find("Asset type: 3 is not supported"), std::string::npos) << ruleless.output;
}

// The writer refuses a name a manifest cannot hold (JSON is UTF-8) whoever calls it: nothing is
// written, and the one Error line shows the name's bad byte escaped.
TEST_F(PackageProbeTest, AFileNameThatIsNotUtf8IsRefused)
{
    // Byte 0xFF occurs nowhere in UTF-8, and 0xC3 has to be followed by a continuation byte, which
    // "(" is not. Only the bad byte is shown escaped; the "(" stays as it is. The first name is
    // shown as stored, behind a folder and with ".gz", the second bare.
    struct
    {
        char const* label;
        std::vector<std::string> args;
        std::string shown;
    } const cases[] = {
        {"by the asset's rule", {"out.zelvan", "9", MakeFile("\xff.txt", "text")}, "/\\xFF.txt.gz"},
        {"whole packages", {"--zelvan", "out.zelvan", "12", MakeFile("a\xc3(.zelvan", "text")}, " a\\xC3(.zelvan"},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.label);
        CommandResult result = Probe(_work.Path(), c.args);
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find("code=1\n"), std::string::npos) << result.output;
        EXPECT_FALSE(FileExists(_work.File("out.zelvan")));
        EXPECT_EQ(Qorva::Test::TemporaryFilesIn(_work.Path()), std::vector<std::string>());
        std::string trace = TraceText();
        std::string line = c.shown + " is not valid UTF-8: nothing is packaged or uploaded.";
        EXPECT_NE(trace.find(line), std::string::npos) << trace;
        // The first and the last occurrence are at the same place, so the line was logged once
        // only.
        EXPECT_EQ(trace.find(line), trace.rfind(line));
        // Removed so that the next case starts with an empty trace and its count of lines covers
        // its own run alone.
        std::remove(_work.File("Brenvale_TroubleshootingTrace.txt").c_str());
    }
}

// A full disk: the probe runs in a mount namespace of its own whose working folder is a small
// tmpfs, which goes away with the child.
TEST_F(PackageProbeTest, AFullDiskFailsAndLeavesNothing)
{
    // Random bytes hardly compress, so two files of 1 MiB each cannot fit into the 512 KiB folder
    // in any form.
    std::string random = RunCommandOrThrow({"head", "-c", "1048576", "/dev/urandom"});
    std::string first = MakeFile("first.gz", random);
    // The same bytes rotated by 1000: as large and as random as the first file, but with different
    // content.
    std::string second = MakeFile("second.gz", random.substr(1000) + random.substr(0, 1000));
    // Statuses 99 and 98 tell a failed mount or cd from a failure of the probe. After "shift 2"
    // only the probe's arguments are left. Its status is printed as "rc=", and ls then lists the
    // folder before the namespace and its tmpfs disappear.
    std::string script =
        "mount -t tmpfs -o size=512k tmpfs \"$1\" || exit 99; cd \"$1\" || exit 98; probe=\"$2\"; shift 2; "
        "\"$probe\" \"$@\"; echo \"rc=$?\"; ls -A";
    CommandResult result = RunCommand({"unshare", "-m", "sh", "-c", script, "sh", _work.Path(), QORVA_PACKAGE_PROBE,
                                       "out.zelvan", "9", first, second});
    // This is the status of the shell, which ends with ls, so it succeeds although the probe
    // fails. The probe's own status is read from the "rc=" line.
    ASSERT_TRUE(result.Succeeded()) << result.output;
    EXPECT_NE(result.output.find("code=1\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("rc=1\n"), std::string::npos) << result.output;
    // What the working folder held at the end.
    std::string listing = result.output.substr(result.output.find("rc="));
    // The search covers only the text from "rc=" on, because the probe's messages before it may
    // mention these names.
    EXPECT_EQ(listing.find("out.zelvan"), std::string::npos) << result.output;
    EXPECT_EQ(listing.find(".Brenvale_TempFile"), std::string::npos) << result.output;
}

// 3,000 small files after a 96 MiB log, under open-file limits of 64 to 256 and on one, two or
// four processors: each package holds every entry whole, as the outside reader sees it, or the
// probe fails with status 1 and names the limit. Its progress only rises, in small steps.
TEST_F(PackageProbeTest, ManyFilesUnderLowOpenFileLimitsArePackagedWholeOrFailNamingTheLimit)
{
    int const smallFiles = 3000;
    std::vector<std::string> args = {"out.zelvan", "9"};
    {
        // The inner scope closes the stream, and so writes out its buffer, before anything reads
        // the file.
        std::string const path = _data.File("big.log");
        std::ofstream log(path, std::ios::binary);
        int64_t const size = int64_t(96) << 20;
        for (int64_t written = 0, i = 0; written < size; ++i)
        {
            std::string line = "2026-12-14 03:13:47 host" + std::to_string(i % 977) + " event " +
                               std::to_string(i * 7919 % 1000003) + "\n";
            // Cuts the last line to the bytes still missing, so the file ends at exactly 96 MiB,
            // 100663296 bytes. The other lines keep their full length.
            line.resize(static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(line.size()), size - written)));
            log << line;
            written += static_cast<int64_t>(line.size());
        }
        args.push_back(path);
    }
    // Sizes run from 200 to 899 bytes and the seeds through the alphabet, so the files differ and
    // an entry stored under the wrong name would show in its digest.
    for (int i = 0; i < smallFiles; ++i)
        args.push_back(MakeFile("small" + std::to_string(i) + ".txt", Content(200 + i % 700, static_cast<char>('a' + i % 26))));
    // Each file's digest, as the reader will give it: "name digest" lines.
    std::map<std::string, std::string> expected;
    // The digests are worked out once, before the twelve runs. Reading with >> splits at white
    // space, which works because none of the file names holds any.
    std::istringstream digests(Qorva::Test::RunPython(
        "import hashlib,os,sys\n"
        "for n in sorted(os.listdir(sys.argv[1])): print(n, hashlib.sha256(open(os.path.join(sys.argv[1], n), 'rb').read()).hexdigest())",
        {_data.Path()}));
    for (std::string name, digest; digests >> name >> digest;)
        expected[name] = digest;

    std::string const out = _work.File("out.zelvan");
    for (unsigned long limit : {64ul, 96ul, 128ul, 256ul})
    {
        for (int processors : {1, 2, 4})
        {
            SCOPED_TRACE("ulimit -n " + std::to_string(limit) + ", " + std::to_string(processors) + " processors");
            // Removed before each run, so a package found afterwards was made under this limit and
            // this number of processors.
            std::remove(out.c_str());
            Qorva::Test::PtyProcess::Options options;
            options.workingDirectory = _work.Path();
            options.openFileLimit = limit;
            options.processors = processors;
            std::vector<std::string> argv = {QORVA_PACKAGE_PROBE};
            argv.insert(argv.end(), args.begin(), args.end());
            Qorva::Test::PtyProcess probe(argv, options);
            std::string const output = probe.ReadFor(std::chrono::minutes(10));
            std::optional<int> status = probe.WaitForExit(std::chrono::seconds(60));
            // First the probe must have ended within the time allowed, then it must have exited
            // and not been killed by a signal; only then does WEXITSTATUS have a meaning.
            ASSERT_TRUE(status.has_value()) << output;
            ASSERT_TRUE(WIFEXITED(*status)) << output;
            EXPECT_EQ(Qorva::Test::TemporaryFilesIn(_work.Path()), std::vector<std::string>());
            // Failing is allowed under a low limit, but only with status 1, a message giving the
            // very limit that was set, and no package left behind.
            if (WEXITSTATUS(*status) != 0)
            {
                EXPECT_EQ(WEXITSTATUS(*status), 1) << output;
                EXPECT_NE(output.find("open-file limit (ulimit -n) is " + std::to_string(limit)), std::string::npos)
                    << output;
                EXPECT_FALSE(FileExists(out));
                continue;
            }
            // The terminal turns each newline into "\r\n", so the expected text has both. Matching
            // the line end as well keeps 0 from matching the start of a longer number.
            EXPECT_NE(output.find("progress.falls=0\r\n"), std::string::npos) << output;
            // Finds the slash in "progress=done/total". The search for "progress=" passes over
            // "progress.falls=" and "progress.largestStep=", where a dot follows the word.
            size_t const slash = output.find('/', output.find("progress="));
            size_t const step = output.find("progress.largestStep=");
            ASSERT_TRUE(slash != std::string::npos && step != std::string::npos) << output;
            int64_t const total = std::stoll(output.substr(slash + 1));
            // 21 is the length of "progress.largestStep=", and stoll stops at the first character
            // that is not a digit. Ten times the largest step may not exceed the total, so no
            // single report jumps by more than a tenth.
            EXPECT_LE(std::stoll(output.substr(step + 21)) * 10, total) << output;
            // The done figure must equal the total, so the progress has reached its end.
            EXPECT_NE(output.find("progress=" + std::to_string(total) + "/"), std::string::npos) << output;

            PackageSummary summary = ReadPackage(out);
            // The large log, 3000 small files and the trace make 3002 entries: the log at index 0,
            // small file i at index i + 1 and the trace at index 3001.
            ASSERT_EQ(summary["manifest.numFiles"], std::to_string(smallFiles + 2));
            EXPECT_EQ(summary["contiguous"], "true");
            EXPECT_EQ(summary["entries.0.contentSha256"], expected["big.log"]);
            // Matches are counted and compared once, so a broken package gives one failure with a
            // number in it instead of thousands.
            int whole = 0;
            for (int i = 0; i < smallFiles; ++i)
                whole += summary["entries." + std::to_string(i + 1) + ".contentSha256"] ==
                         expected["small" + std::to_string(i) + ".txt"];
            EXPECT_EQ(whole, smallFiles);
            EXPECT_EQ(summary["entries." + std::to_string(smallFiles + 1) + ".fileType"], "TRACE");
        }
    }
}

} // namespace
} // namespace Qorva
