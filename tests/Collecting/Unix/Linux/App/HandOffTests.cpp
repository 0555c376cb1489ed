// The special modes and their hand-off in-process: the modes no option reaches, the package's
// progress and result on the console, and the application ended while a package is written.
#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <filesystem>

#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Core/Framework/Exception.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/PackageTestSupport.h"
#include "TargetFramework/Targets/Files/GenericFilesTarget.h"
#include "Support/CapturingTrace.h"
#include "Support/ConsoleCapture.h"
#include "Support/DeadRandom.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"

namespace Qorva::Test {
namespace {

// The working directory for the test's time: packages are named in it.
class WorkingDirectory
{
public:
    explicit WorkingDirectory(std::string const& path)
    {
        char here[4096];
        _previous = ::getcwd(here, sizeof here) != nullptr ? here : "/";
        EXPECT_EQ(::chdir(path.c_str()), 0);
    }
    ~WorkingDirectory() { (void)!::chdir(_previous.c_str()); }

private:
    std::string _previous;
};

// The console's answers, from a pipe.
class Answers
{
public:
    explicit Answers(std::string const& text)
    {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(ends[1]);
        _read = ends[0];
    }
    ~Answers() { ::close(_read); }
    int Descriptor() const { return _read; }

private:
    int _read;
};

Shared<OstivMetaTag> ValidTag()
{
    auto* tag = new OstivMetaTag();
    tag->_valid = true;
    tag->CollectorId.Copy("collector-7");
    return Shared<OstivMetaTag>(tag);
}

class HandOffTest : public ::testing::Test
{
protected:
    HandOffTest()
        : trace(new CapturingTrace(LogLevelInfo)), logger(trace), state(logger, ValidTag(), work.Path()),
          here(work.Path())
    {
    }

    bool Logged(std::string const& text) const { return trace->Contains(text); }

    TemporaryDirectory work{"handoff"};
    TemporaryDirectory input{"handoff-input"};
    CapturingTrace* trace;
    Shared<ITrace> logger;
    PackageState state;
    WorkingDirectory here;
};

// Helvane and NetBackup folders: the files of the folder itself, typed by their names, empty
// ones and subfolders skipped, packaged with the host description.
TEST_F(HandOffTest, HelvaneAndNetBackupFoldersArePackagedFileByFile)
{
    ::mkdir(input.File("sub").c_str(), 0700);
    WriteWholeFile(input.File("sub/deep.gz"), "not taken");
    WriteWholeFile(input.File("a.tar.gz"), "tar");
    WriteWholeFile(input.File("b.gz"), "gz");
    WriteWholeFile(input.File("c.zip"), "zip");
    WriteWholeFile(input.File("d.log"), "log");
    WriteWholeFile(input.File("empty.gz"), "");
    // Left out at listing: reading it would wait for a writer for ever.
    ASSERT_EQ(::mkfifo(input.File("pipe.gz").c_str(), 0600), 0);
    struct Row
    {
        int asset;
        std::string assetName;
        std::vector<std::string> types;
    };
    std::vector<Row> const rows = {
        {9, "HELVANE", {"HELVANE_TAR_GZ_FILE", "HELVANE_GZ_FILE", "HELVANE_ZIP_FILE", "HELVANE_FILE"}},
        {10, "NETBACKUP", {"NETBACKUP_TAR_GZ_FILE", "NETBACKUP_GZ_FILE", "NETBACKUP_ZIP_FILE", "NETBACKUP_FILE"}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.assetName);
        Answers answers("no\n");
        auto app = std::make_unique<StopsWorkersFirst<qorva>>(answers.Descriptor());
        app->_specialMode = 1;
        app->_assetType = row.asset;
        app->_modeArgument = String(input.Path());
        app->RunInteractiveBrenvale();
        EXPECT_EQ(app->_exitCode, qorva::ExitDone);
        std::string const package = Text(app->_packageFileName);
        app.reset();
        PackageSummary summary = ReadPackage(work.File(package));
        EXPECT_EQ(summary["manifest.assetType"], row.assetName);
        std::vector<std::string> types;
        std::vector<std::string> names;
        for (int i = 0; summary.count("entries." + std::to_string(i) + ".fileType") != 0; ++i) {
            types.push_back(summary["entries." + std::to_string(i) + ".fileType"]);
            names.push_back(summary["entries." + std::to_string(i) + ".fileName"]);
        }
        // Listing order is the directory's: compare as sets of (name, type).
        std::vector<std::string> expected = row.types;
        // The in-process logger keeps no trace file to add.
        expected.push_back("HOST_INFO");
        std::sort(types.begin(), types.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(types, expected);
        for (std::string const& name : names)
            EXPECT_EQ(name.find("deep"), std::string::npos) << name;
        EXPECT_TRUE(Logged("[INFO ] Skipping directory sub"));
        EXPECT_TRUE(Logged("[INFO ] Skipping file of zero size: " + input.File("empty.gz")));
        EXPECT_TRUE(Logged("[INFO ] Leaving out " + input.File("pipe.gz") + ": it is a FIFO, not a regular file."));
        ::unlink(work.File(package).c_str());
    }
}

// A manifest is JSON: a file name that is not UTF-8 would leave it unreadable, so neither a
// package nor an upload is made, the name is shown escaped (its control bytes too) and the run
// fails.
TEST_F(HandOffTest, AFileNameThatIsNotUtf8IsRefusedForAPackageAndAnUpload)
{
    WriteWholeFile(input.File("\x1b[2J\xff.txt"), "data");
    for (std::string const answer : {"no\n", "yes\n"}) {
        SCOPED_TRACE(answer);
        Answers answers(answer);
        auto app = std::make_unique<StopsWorkersFirst<qorva>>(answers.Descriptor());
        app->_specialMode = 1;
        app->_assetType = 9;
        app->_modeArgument = String(input.Path());
        std::string shown;
        {
            ConsoleCapture console(work.File("console"));
            app->RunInteractiveBrenvale();
            console.Restore();
            shown = console.Text();
        }
        EXPECT_EQ(app->_exitCode, qorva::ExitFailed);
        app.reset();
        // Stored under an instance folder, gzipped.
        EXPECT_TRUE(Logged("[2J\\xFF.txt.gz is not valid UTF-8: nothing is packaged or uploaded."));
        EXPECT_NE(shown.find("/\\x1B[2J\\xFF.txt.gz is not valid UTF-8.  Rename the file and try again.\n"),
                  std::string::npos)
            << shown;
        EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
        for (auto const& made : std::filesystem::directory_iterator(work.Path()))
            EXPECT_NE(made.path().extension(), ".zelvan") << made.path();
    }
}

// A mode that stops because the system's random source gave nothing (no instance id, so no
// stored name) says so on the console; the code that drew has no console of its own. The
// single-file mode stops at once, the folder modes too, and an array mode at its target.
TEST_F(HandOffTest, AModeStoppedByAFailedRandomDrawSaysSo)
{
    WriteWholeFile(input.File("db.sql.gz"), "data");
    struct Row
    {
        char const* label;
        int asset;
        std::string argument;
        std::string typed;
    } const rows[] = {
        {"Ostrand file", 8, input.File("db.sql.gz"), ""},
        {"Helvane folder", 9, input.Path(), ""},
        {"Tarvo folder", 1, input.Path(), ""},
        {"Arvel array", 4, "", "127.0.0.1:9\nadmin\nsecret\n"},
    };
    std::string const said = "The run stopped: no random number could be drawn from the system's random source.\n";
    for (Row const& row : rows) {
        SCOPED_TRACE(row.label);
        Answers answers(row.typed);
        auto app = std::make_unique<StopsWorkersFirst<qorva>>(answers.Descriptor());
        app->_specialMode = 1;
        app->_assetType = row.asset;
        app->_modeArgument = String(row.argument.c_str());
        std::string shown;
        {
            ScopedDeadRandom dead(StaticState::Instance());
            ConsoleCapture console(work.File("console"));
            try {
                app->RunInteractiveBrenvale();
            } catch (Exception const&) {
                // An array target that cannot be made ends the run through the program's handler.
            }
            console.Restore();
            shown = console.Text();
        }
        EXPECT_NE(app->_exitCode, qorva::ExitDone);
        ASSERT_NE(shown.find(said), std::string::npos) << shown;
        EXPECT_EQ(shown.find(said), shown.rfind(said)) << shown;
        EXPECT_TRUE(Logged("No instance id could be drawn for the stored names of the package."));
        app.reset();
        for (auto const& made : std::filesystem::directory_iterator(work.Path()))
            EXPECT_NE(made.path().extension(), ".zelvan") << made.path();
    }
}

TEST_F(HandOffTest, AHelvaneFolderOfEmptyFilesEndsWithTheExceptionOfTheTarget)
{
    WriteWholeFile(input.File("empty.gz"), "");
    StopsWorkersFirst<qorva> app;
    app._specialMode = 1;
    app._assetType = 9;
    app._modeArgument = String(input.Path());
    EXPECT_THROW(app.RunInteractiveBrenvale(), Exception);
}

// The Oracle folder: its subfolders searched, files stored under "collection/..."; without an
// .html or a .dsk file the user is sent to the support address and nothing is handed over.
TEST_F(HandOffTest, OracleFoldersNeedAwrAndDiskFiles)
{
    struct Row
    {
        std::vector<std::string> files;
        std::string shown;
    };
    std::string const address = "collector-support@brenvale.example\n";
    std::vector<Row> const rows = {
        {{"x/report.HTML", "disks.dsk", "notes.txt", "skip.bin"}, ""},
        {{"disks.dsk", "notes.txt"}, "At least one *.html (AWR) file is required for upload.  Please check the script "
                                     "output again.  If no *.html files are present, please contact " +
                                         address},
        {{"x/report.html"}, "At least one *.dsk file is required for upload.  Please check the script output again.  "
                            "If the *.dsk file is missing, please contact " +
                                address},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.files[0]);
        TemporaryDirectory folder("oracle");
        ::mkdir(folder.File("x").c_str(), 0700);
        for (std::string const& name : row.files)
            WriteWholeFile(folder.File(name), "data of " + name);
        Answers answers("no\n");
        auto app = std::make_unique<StopsWorkersFirst<qorva>>(answers.Descriptor());
        app->_specialMode = 1;
        app->_assetType = 21;
        app->_modeArgument = String(folder.Path());
        std::string shown;
        {
            ConsoleCapture console(work.File("console"));
            app->RunInteractiveBrenvale();
            console.Restore();
            shown = console.Text();
        }
        EXPECT_NE(shown.find("Gathering oracle files...\n"), std::string::npos) << shown;
        if (!row.shown.empty()) {
            EXPECT_NE(shown.find(row.shown), std::string::npos) << shown;
            EXPECT_EQ(app->_exitCode, qorva::ExitIncomplete);
            continue;
        }
        EXPECT_EQ(app->_exitCode, qorva::ExitDone);
        std::string const package = Text(app->_packageFileName);
        app.reset();
        PackageSummary summary = ReadPackage(work.File(package));
        EXPECT_EQ(summary["manifest.assetType"], "ORACLE");
        std::vector<std::string> names;
        for (int i = 0; summary.count("entries." + std::to_string(i) + ".fileName") != 0; ++i)
            if (summary["entries." + std::to_string(i) + ".fileType"] == "ORACLE_FILE")
                names.push_back(summary["entries." + std::to_string(i) + ".fileName"]);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"collection/disks.dsk.gz", "collection/notes.txt.gz",
                                                   "collection/x/report.HTML.gz"}));
        EXPECT_TRUE(Logged("[INFO ] Skipping unknown file type skip.bin"));
        ::unlink(work.File(package).c_str());
    }
}

// The application ended while its package is written: the writer is waited for before the
// manifest it reads goes (the sanitizer tree sees any use after free), and the package is whole.
TEST_F(HandOffTest, EndingTheApplicationMidPackageWaitsForTheWriter)
{
    std::string bytes(40 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    WriteWholeFile(input.File("big.gz"), bytes);
    {
        StopsWorkersFirst<qorva> app;
        List<ZelvanManifest::ManifestFile> files;
        files.Add(ZelvanManifest::ManifestFile::Allocate(String(input.File("big.gz")), 15).Release());
        app.AddTarget(NeverNullTransfer<Target>(new GenericFilesTarget(app.GetThis(), files, 9, 14, true)));
        ASSERT_TRUE(app.BeginCreatingZelvanPackageFile(String("mid.zelvan")));
    }
    EXPECT_TRUE(Logged("[INFO ] Writing manifest file complete."));
    PackageSummary summary = ReadPackage(work.File("mid.zelvan"));
    EXPECT_EQ(summary["entries.0.contentSha256"], Sha256Hex(bytes));
}

// A package or an upload that failed because a collected file could not be read says which file
// and why (its bytes made visible), and the run ends with status 1, not as merely incomplete.
TEST_F(HandOffTest, AnUnreadableCollectedFileIsNamedAndFailsTheRun)
{
    std::string const cause = " could not be opened: Too many open files (errno: 24); the open-file limit (ulimit -n) is 64";
    for (bool package : {true, false})
    {
        SCOPED_TRACE(package ? "package" : "upload");
        StopsWorkersFirst<qorva> app;
        app._packageFileName = String("host.zelvan");
        app._manifest.Assign(CanBeNullTransfer<ZelvanManifest>(new ZelvanManifest()));
        app._manifest->_unreadableSource = "/tmp/perf\x1b[2J.json" + cause;
        std::string shown;
        {
            ConsoleCapture console(work.File("console"));
            if (package)
                app.OnZelvanFileCompleteInternal(ZelvanProgress::Failed);
            else
                app.OnUploaderWebServiceManifestCompletedInternal(UploaderStatusError);
            console.Restore();
            shown = console.Text();
        }
        EXPECT_NE(shown.find("Error: the collected file /tmp/perf\\x1B[2J.json" + cause + ".\n"), std::string::npos)
            << shown;
        EXPECT_EQ(shown.find('\x1b'), std::string::npos);
        EXPECT_EQ(app._exitCode, qorva::ExitFailed);
    }
}

// Progress figures are printed only when they change; the result is shown even after the
// console's output limit is spent. Last in the file: the limit stays spent for the process.
TEST_F(HandOffTest, FiguresNeverRepeatAndTheResultShowsPastTheConsoleLimit)
{
    StopsWorkersFirst<qorva> app;
    app._packageFileName = String("host.zelvan");
    std::string shown;
    {
        ConsoleCapture console(work.File("console"));
        for (int64_t done : {0, 1, 2, 500, 501, 999, 1000, 1000})
            app.OnZelvanProgressInternal(done, 1000);
        // A total of 0 prints nothing.
        app.OnZelvanProgressInternal(5, 0);
        std::string const spending(10485760, 'x');
        StaticString(spending.c_str()).StandardOut();
        app.OnZelvanProgressInternal(0, 1000);
        app.OnZelvanFileCompleteInternal(ZelvanProgress::Written);
        console.Restore();
        shown = console.Text();
    }
    std::string const back = "\b\b\b\b\b\b\b";
    std::string const figures = back + "  0.0% " + back + "  0.1% " + back + "  0.2% " + back + " 50.0% " + back +
                                " 50.1% " + back + " 99.9% " + back + "100.0% ";
    EXPECT_EQ(shown.substr(0, figures.size()), figures);
    // The limit swallowed the spending and the figure after it, not the result.
    EXPECT_EQ(shown, figures + "\nZELVAN package file created: host.zelvan\n");
    EXPECT_EQ(app._exitCode, qorva::ExitDone);
}

} // namespace
} // namespace Qorva::Test
