// The special modes of the real collector program on a pseudo-terminal: the checks of what the
// user named, the targets started, the choice between upload and package, the package file read
// back without the collector's code, the upload to the stand-in service, the exit statuses, and
// the collected files kept when a hand-off fails.
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "FileFormats/Zelvan/PackageTestSupport.h"
#include "Support/ArrayFiles.h"
#include "Support/ArrayPeer.h"
#include "Support/CollectorProgram.h"
#include "Support/HeldReads.h"
#include "Support/OpenFileLimitTable.h"
#include "Support/PeerProcess.h"
#include "Support/Subprocess.h"
#include "Support/TestCertificates.h"
#include "Support/TestKeys.h"
#include "Support/UploadServiceStandIn.h"

namespace Qorva::Test {
namespace {

constexpr const char* UploadOrPackage = "Would you like to upload the data now to Brenvale";
constexpr const char* Created = "\nZELVAN package file created: ";
constexpr const char* Completed = "\n\nUploading Brenvale project data completed.\n";

// A Tarvo folder the Tarvo target accepts: a database and two telemetry files of one array.
constexpr const char* TarvoFolder = R"([
    {"path": "brondi_db.bin", "brondi": {"version": [7, 6, 1]}, "append": "..CAL 123456789 .."},
    {"path": "t1.ttp", "text": "<TTP><Calbrinox: 000123456789>"},
    {"path": "t3.btp", "btp": {"calid": "000123456789"}}])";

std::string HostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

int Count(std::string const& text, std::string const& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

bool Exists(std::string const& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// The files of the folder whose names start with the text.
std::vector<std::string> Named(std::string const& folder, std::string const& start)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(start, 0) == 0)
            names.push_back(name);
    }
    return names;
}

class SpecialModeTest : public ::testing::Test
{
protected:
    void Start(CollectorProgram& run, std::vector<std::string> const& arguments, std::string const& uploadUrl = "",
               bool key = false)
    {
        run.StartSpecialMode(arguments, uploadUrl, key);
    }

    std::string Input(std::string const& name) const { return files.File(name); }

    void LogIn(CollectorProgram& run, std::string const& address, std::string const& password = "secret")
    {
        run.LogInToArray(address, password);
    }

    TemporaryDirectory files{"mode-files"};
    std::string const host = HostName();
};

// Runs that hand nothing over: what the user sees and the status.
TEST_F(SpecialModeTest, RunsThatHandNothingOverEndWithTheirTextAndStatus)
{
    MakeArrayFiles(files.Path(), std::string(R"([
        {"path": "dbonly/brondi_db.bin", "brondi": {"version": [7, 6, 1]}, "append": "123456789"},
        {"path": "telemetry/t1.ttp", "text": "<TTP><Calbrinox: 000123456789>"},
        {"path": "empty.zelvan", "text": ""},
        {"path": "kelm/one.zip", "text": "not a zip"},
        {"path": "kelm/two.zip", "text": "not a zip either"}])"));
    // A file the program must never wait on: it is refused by its kind, not opened.
    std::string const fifo = Input("pipe.sql.gz");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string const notRegular = fifo + " is not a regular file (a FIFO, a socket or a device): it cannot be read.\n";
    struct Row
    {
        std::vector<std::string> arguments;
        std::string typed;
        std::string shown;
        int status;
    };
    std::string const missing = Input("missing");
    // A name's control bytes and line breaks are shown escaped: the message stays whole.
    std::string const oddName = Input("gone\x1b[2J\nfile");
    std::string const oddShown = Input("gone\\x1B[2J\\x0Afile");
    std::string const directory = files.Path() + " is a directory, not a regular file: it cannot be read.\n";
    std::vector<Row> const rows = {
        {{"--tarvo=" + missing}, "", "The directory " + missing + " does not exist.\n", 2},
        {{"--kelm=" + missing}, "", "The directory " + missing + " does not exist.\n", 2},
        {{"--ostrand=" + missing}, "", "File does not exist: " + missing + "\nPlease try again", 2},
        {{"--zelvan=" + missing}, "", "File does not exist: " + missing + "\nPlease try again", 2},
        {{"--zelvan=" + Input("empty.zelvan")}, "", "No files in the manifest to upload!\n", 2},
        {{"--ostrand=" + fifo}, "", notRegular, 2},
        {{"--zelvan=" + fifo}, "", notRegular, 2},
        {{"--zelvan=" + files.Path()}, "", directory, 2},
        {{"--ostrand=" + files.Path()}, "", directory, 2},
        {{"--zelvan=" + oddName}, "", "File does not exist: " + oddShown + "\nPlease try again", 2},
        {{"--ostrand=" + oddName}, "", "File does not exist: " + oddShown + "\nPlease try again", 2},
        // A folder name is taken whole: the folder its first line names is not the one given.
        {{"--kelm=" + Input("kelm") + "\nzz"}, "", "The directory " + Input("kelm") + "\\x0Azz does not exist.\n", 2},
        {{"--tarvo=" + Input("telemetry") + "\nzz"},
         "",
         "The directory " + Input("telemetry") + "\\x0Azz does not exist.\n",
         2},
        {{"--tarvo=" + Input("dbonly")},
         "",
         "The folder is missing required TARVO files.\nMissing BTP, TTP, or DCF performance telemetry files.\n",
         2},
        {{"--tarvo=" + Input("telemetry")},
         "",
         "The folder is missing required TARVO files.\nMissing brondi_db.bin Gantrell Database File.\n",
         2},
        // The first zip listed is the configuration, the other one is ignored; the target then
        // refuses what it was given. Which is listed first is the file system's order (tmpfs
        // lists the newest first): see below.
        // The target's error stands on a line of its own above "Collection failed.".
        {{"--kelm=" + Input("kelm")}, "", ".zip\nCollection failed.\n", 2},
        {{"--arvel"}, "\n", "Address:\nCancelling.\n", 0},
        {{"--strelvo"}, "127.0.0.1:9\n\n", "Username:", 0},
        // End of input at the address.
        {{"--arvel"}, "\x04", "Address:", 2},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.arguments[0]);
        CollectorProgram run;
        Start(run, row.arguments);
        if (!row.typed.empty()) {
            run.Expect("Address:");
            run.Type(row.typed);
        }
        EXPECT_EQ(run.Status(), row.status);
        std::string const screen = run.Screen();
        EXPECT_NE(screen.find(row.shown), std::string::npos) << screen;
        EXPECT_EQ(screen.find(UploadOrPackage), std::string::npos);
        EXPECT_TRUE(run.TraceHas("[INFO ] Running interactive for Brenvale"));
        EXPECT_TRUE(Named(run.Directory().Path(), host).empty());
        // Of two zips in a Kelm folder the second listed is ignored with message 75, and the
        // first is the one refused.
        bool const kelm = row.arguments[0] == "--kelm=" + Input("kelm");
        EXPECT_EQ(Count(screen, "Ignoring file "), kelm ? 1 : 0);
        if (kelm) {
            bool const oneIgnored = screen.find("Ignoring file " + Input("kelm/one.zip")) != std::string::npos;
            std::string const refused = oneIgnored ? "kelm/two.zip" : "kelm/one.zip";
            EXPECT_NE(screen.find(refused + "\nCollection failed.\n"), std::string::npos) << screen;
        }
    }
}

// A package of a Tarvo folder read back by an outside reader, with and without the output key;
// a second run does not replace the first package.
TEST_F(SpecialModeTest, APackageHoldsEveryCollectedFileAndTheHostDescription)
{
    MakeArrayFiles(Input("tarvo"), TarvoFolder);
    for (bool key : {false, true}) {
        SCOPED_TRACE(key ? "with key" : "without key");
        CollectorProgram run;
        for (std::string const& expected : {host + ".zelvan", host + ".0.zelvan"}) {
            size_t const before = run.Screen().size();
            Start(run, {"--tarvo=" + Input("tarvo")}, "", key);
            run.Expect(UploadOrPackage);
            // The second run's input ends at the question: that is a no.
            run.Type(expected == host + ".zelvan" ? "no\n" : "\x04");
            EXPECT_EQ(run.Status(), 0);
            std::string const screen = run.Screen().substr(before);
            EXPECT_NE(screen.find("Creating ZELVAN package file " + expected + "..."), std::string::npos) << screen;
            EXPECT_NE(screen.find(Created + expected + "\n"), std::string::npos) << screen;
            // Each figure is printed once: a repeated one would only spend the console.
            std::string figures = screen.substr(screen.find("..."));
            std::vector<std::string> seen;
            for (size_t at = figures.find("\b\b\b\b\b\b\b"); at != std::string::npos;
                 at = figures.find("\b\b\b\b\b\b\b", at + 7)) {
                std::string figure = figures.substr(at + 7, 7);
                EXPECT_TRUE(seen.empty() || seen.back() != figure) << figure;
                seen.push_back(figure);
            }
            EXPECT_FALSE(seen.empty());
            EXPECT_EQ(seen.back(), "100.0% ");

            PackageSummary summary = ReadPackage(run.Directory().File(expected),
                                                 key ? TestKeys::Get().Bits(2048).privatePath : "");
            EXPECT_EQ(summary["layout"], key ? "keyed" : "plain");
            EXPECT_EQ(summary["manifest.assetType"], "TARVO_1_2");
            std::vector<std::string> names;
            for (int i = 0; summary.count("entries." + std::to_string(i) + ".fileName") != 0; ++i)
                names.push_back(summary["entries." + std::to_string(i) + ".fileName"]);
            ASSERT_GE(names.size(), 4u);
            // The files in listing order under one instance, then this machine, then the trace.
            EXPECT_NE(std::find(names.begin(), names.end(), "HostInfo.json.gz"), names.end());
            int hostInfo = static_cast<int>(std::find(names.begin(), names.end(), "HostInfo.json.gz") - names.begin());
            EXPECT_EQ(summary["entries." + std::to_string(hostInfo) + ".fileType"], "HOST_INFO");
            for (std::string file : {"brondi_db.bin", "t1.ttp", "t3.btp"}) {
                // Compressed types are stored with ".gz" added.
                auto found = std::find_if(names.begin(), names.end(), [&](std::string const& name) {
                    return name.find("/" + file) != std::string::npos;
                });
                ASSERT_NE(found, names.end()) << file << "\n" << testing::PrintToString(names);
                int i = static_cast<int>(found - names.begin());
                EXPECT_EQ(summary["entries." + std::to_string(i) + ".contentSha256"],
                          Sha256Hex(ReadWholeFile(Input("tarvo/") + file)));
            }
        }
        EXPECT_TRUE(TemporaryFilesIn(run.Directory().Path()).empty());
    }
}

// Whatever already has a package's name keeps it: a dangling link is never followed, and with
// every numbered name taken the package is named by the time.
TEST_F(SpecialModeTest, APackageNeverReplacesOrFollowsWhatHasItsName)
{
    MakeArrayFiles(Input("tarvo"), TarvoFolder);
    for (bool allTaken : {false, true}) {
        SCOPED_TRACE(allTaken ? "all 501 names taken" : "a dangling link");
        CollectorProgram run;
        std::string const folder = run.Directory().Path();
        std::vector<std::string> taken;
        if (allTaken) {
            taken.push_back(host + ".zelvan");
            for (int i = 0; i < 500; ++i)
                taken.push_back(host + "." + std::to_string(i) + ".zelvan");
            for (std::string const& name : taken)
                WriteWholeFile(run.Directory().File(name), "earlier " + name);
        } else {
            ASSERT_EQ(::symlink(run.Directory().File("never-made").c_str(), run.Directory().File(host + ".zelvan").c_str()),
                      0);
        }
        Start(run, {"--tarvo=" + Input("tarvo")});
        run.Expect(UploadOrPackage);
        run.Type("no\n");
        EXPECT_EQ(run.Status(), 0);
        std::string const screen = run.Screen();
        size_t const at = screen.find(Created);
        ASSERT_NE(at, std::string::npos) << screen;
        std::string const name = screen.substr(at + std::string(Created).size(),
                                               screen.find('\n', at + 1) - at - std::string(Created).size());
        if (allTaken) {
            // host-20250101-120000.zelvan
            ASSERT_EQ(name.size(), host.size() + 23) << name;
            EXPECT_EQ(name.substr(0, host.size() + 1), host + "-");
            EXPECT_EQ(name[host.size() + 9], '-');
            EXPECT_EQ(name.substr(name.size() - 7), ".zelvan");
            for (std::string const& earlier : taken)
                ASSERT_EQ(ReadWholeFile(run.Directory().File(earlier)), "earlier " + earlier);
        } else {
            EXPECT_EQ(name, host + ".0.zelvan");
            EXPECT_FALSE(Exists(run.Directory().File("never-made")));
            EXPECT_TRUE(std::filesystem::is_symlink(run.Directory().File(host + ".zelvan")));
        }
        ReadPackage(run.Directory().File(name));
    }
}

// The upload hand-off of a file mode, and an existing package uploaded as it is: the bytes
// arrive, the progress texts as the user sees them, 160 and status 0.
TEST_F(SpecialModeTest, UploadsDeliverTheFilesAndEndWithTheCompletedText)
{
    std::string bytes(300000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7919 + 13) % 251);
    WriteWholeFile(Input("db.sql.gz"), bytes);
    WriteWholeFile(Input("earlier.zelvan"), bytes);
    struct Row
    {
        std::string argument;
        std::string projectType;
        std::string stored;
        bool prepared;
        // A fragment refused once: the cause is shown, the upload tries again and goes on.
        bool refusedOnce;
    };
    std::vector<Row> const rows = {
        {"--ostrand=" + Input("db.sql.gz"), "OSTRAND", "db.sql.gz", true, false},
        // One uncompressed entry and no trace: no preparation is reported.
        {"--zelvan=" + Input("earlier.zelvan"), "ZELVAN", "earlier.zelvan", false, false},
        {"--zelvan=" + Input("earlier.zelvan"), "ZELVAN", "earlier.zelvan", false, true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.argument + (row.refusedOnce ? " refused once" : ""));
        std::string const scenario = row.refusedOnce
                                         ? R"({"grant": 65536, "rules": [{"op": "fragment", "nth": 2, "times": 1, "status": 500}]})"
                                         : R"({"grant": 65536})";
        UploadStandIn service(scenario, false, TestCertificates::Shared().Server(), row.projectType);
        CollectorProgram run;
        Start(run, {row.argument, "--settest=UploaderBackoffScale=0.01"}, service.Url());
        if (row.prepared) {
            run.Expect(UploadOrPackage);
            run.Type("yes\n");
        }
        EXPECT_EQ(run.Status(), 0) << service.ErrorOutput();
        std::string const screen = run.Screen();
        EXPECT_NE(screen.find(Completed), std::string::npos) << screen;
        std::vector<std::string> stored = service.StoredNames();
        auto found = std::find_if(stored.begin(), stored.end(),
                                  [&](std::string const& name) { return name.find(row.stored) != std::string::npos; });
        ASSERT_NE(found, stored.end()) << testing::PrintToString(stored);
        EXPECT_EQ(service.StoredFile(*found), bytes);
        // The project is named after this machine and the local time with its offset.
        std::string requests;
        for (std::string const& line : service.Requests())
            requests += line + "\n";
        EXPECT_NE(requests.find("\"ProjectName\\\" : \\\"" + host + " 20"), std::string::npos) << requests;

        // The refusal is said with its status as the retry is made, never as a connection lost.
        std::string const failed = "The Brenvale upload service at '" + service.Url().substr(0, service.Url().size() - 1) +
                                   "' failed: it answered HTTP 500 Internal Server Error. Trying again...\n";
        EXPECT_EQ(screen.find(failed) != std::string::npos, row.refusedOnce) << screen;
        EXPECT_EQ(screen.find("uploader service lost"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("Reconnecting..."), std::string::npos) << screen;
        std::string const uploading = "Uploading...          ";
        if (row.prepared) {
            EXPECT_NE(screen.find("Beginning upload to Brenvale...\n"), std::string::npos);
            EXPECT_NE(screen.find("Preparing for upload...       "), std::string::npos);
            EXPECT_NE(screen.find("\b\b\b\b\b\b\b\n" + uploading), std::string::npos);
            EXPECT_EQ(stored.size(), 3u) << testing::PrintToString(stored);
        } else {
            EXPECT_EQ(screen.find("Beginning upload"), std::string::npos);
            EXPECT_EQ(screen.find("Preparing for upload"), std::string::npos);
            EXPECT_EQ(screen.find("Uploading..."), std::string::npos);
            EXPECT_EQ(stored.size(), 1u) << testing::PrintToString(stored);
        }
        // Each report erases the figure and the spinner; the spinner shows "/" first.
        size_t const first = screen.find("\b\b\b\b\b\b\b\b");
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(screen.substr(first + 8 + 7, 1), "/");
        std::string const upload = screen.substr(first);
        EXPECT_NE(upload.find(" 99.0% "), std::string::npos);
        EXPECT_EQ(upload.find("100.0% "), std::string::npos);
    }
}

// An upload its service sends on to another address: said once with both addresses in the
// message's own words, then delivered there.
TEST_F(SpecialModeTest, AnUploadItsServiceSendsOnIsSaidWithBothAddressesAndDelivered)
{
    std::string const bytes(4000, 'z');
    WriteWholeFile(Input("earlier.zelvan"), bytes);
    UploadStandIn service(R"({"grant": 65536, "redirects": ["/v2/"]})");
    CollectorProgram run;
    Start(run, {"--zelvan=" + Input("earlier.zelvan")}, service.Url());
    EXPECT_EQ(run.Status(), 0) << service.ErrorOutput();
    std::string const screen = run.Screen();
    std::string const base = "https://localhost:" + std::to_string(service.Port());
    EXPECT_NE(screen.find("The Brenvale upload service at '" + base + "/upload' sent the upload on to '" + base +
                          "/v2'.\n"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("format error"), std::string::npos) << screen;
    EXPECT_NE(screen.find(Completed), std::string::npos) << screen;
    std::vector<std::string> const stored = service.StoredNames();
    ASSERT_EQ(stored.size(), 1u) << testing::PrintToString(stored);
    EXPECT_NE(stored[0].find("earlier.zelvan"), std::string::npos) << stored[0];
    EXPECT_EQ(service.StoredFile(stored[0]), bytes);
}

// A Kelm folder whose configuration holds the serial that every data file's path carries.
std::string KelmFolder(std::string const& configSpec)
{
    return R"([{"path": "ABC123/ABC123_SPA.zip", "zip": [{"name": "X1_sus.zip", "zip": [
                 {"name": "X1_arrayconfig.xml", )" + configSpec + R"(}]}]},
              {"path": "ABC123/perf_1.qbx", "text": "q"}])";
}

// The "Collected file ... kept as PATH" lines: stored name and path.
std::vector<std::pair<std::string, std::string>> KeptFiles(std::string const& screen)
{
    std::vector<std::pair<std::string, std::string>> kept;
    std::string const head = "Collected file ";
    for (size_t at = screen.find(head); at != std::string::npos; at = screen.find(head, at + 1)) {
        size_t as = screen.find(" kept as ", at);
        size_t end = screen.find('\n', at);
        if (as == std::string::npos || end == std::string::npos || as > end)
            continue;
        kept.emplace_back(screen.substr(at + head.size(), as - at - head.size()),
                          screen.substr(as + 9, end - as - 9));
    }
    return kept;
}

// An upload the service's certificate refuses: the user is told, and what only lived in the
// run's temporary files (an array's downloads, Kelm's extracted configuration) is kept; the
// user's own files are not copied.
TEST_F(SpecialModeTest, AFailedUploadKeepsTheFilesOnlyThisRunHeld)
{
    std::string const config = "<Array>\n<DURN:Id type=\"Property\">ABC123</DURN:Id>\n</Array>\n";
    MakeArrayFiles(Input("kelm"), KelmFolder(R"("text": "<Array>\n<DURN:Id type=\"Property\">ABC123</DURN:Id>\n</Array>\n")"));
    ArrayPeer strelvo("strelvo_array.py", "{}");
    struct Row
    {
        std::string argument;
        std::string projectType;
        bool array;
    };
    for (Row const& row : {Row{"--kelm=" + Input("kelm/ABC123"), "KELM", false}, Row{"--strelvo", "STRELVO", true}}) {
        SCOPED_TRACE(row.argument);
        UploadStandIn service(R"({"grant": 65536})", false, TestCertificates::Shared().Untrusted(), row.projectType);
        CollectorProgram run;
        Start(run, {row.argument, "--settest=UploaderBackoffScale=0.01"}, service.Url());
        if (row.array)
            LogIn(run, strelvo.Address());
        run.Expect(UploadOrPackage);
        run.Type("yes\n");
        EXPECT_EQ(run.Status(), 2);
        std::string const screen = run.Screen();
        // Said as refused, with the fingerprint, and never as a connection lost.
        EXPECT_NE(screen.find("' stopped: its certificate was refused: it is self-signed, and not trusted (SHA-256 fingerprint " +
                              TestCertificates::Shared().Untrusted().Sha256Fingerprint() + ").\n"),
                  std::string::npos)
            << screen;
        EXPECT_EQ(screen.find("uploader service lost"), std::string::npos) << screen;
        EXPECT_EQ(screen.find(Completed), std::string::npos);
        std::vector<std::pair<std::string, std::string>> const kept = KeptFiles(screen);
        ASSERT_FALSE(kept.empty()) << screen;
        for (auto const& [stored, path] : kept) {
            EXPECT_TRUE(run.TraceHas("[INFO ] Collected file " + stored + " kept as " + path));
            ASSERT_TRUE(Exists(path)) << path;
            EXPECT_EQ(path.find(".Brenvale_TempFile"), std::string::npos) << path;
        }
        if (row.array) {
            // The collection document and one performance file per object.
            EXPECT_GE(kept.size(), 2u);
            EXPECT_NE(ReadWholeFile(kept[0].second).find("StrelvoCollection"), std::string::npos);
            EXPECT_EQ(screen.find("secret"), std::string::npos);
            EXPECT_FALSE(run.TraceHas("secret"));
        } else {
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(ReadWholeFile(kept[0].second), config);
        }
        // Nothing else is left of the run's temporary files.
        EXPECT_TRUE(TemporaryFilesIn(run.Directory().Path()).empty());
    }
}

// A file put in the place of the one named after it was listed, before the user chose upload or
// package: a FIFO is never opened for good, and the hand-off fails naming the file and why, with
// status 1, no package and no hidden file left.
TEST_F(SpecialModeTest, AFifoPutInTheNamedFilesPlaceFailsTheHandOffNamingIt)
{
    for (bool upload : {false, true}) {
        SCOPED_TRACE(upload ? "upload" : "package");
        std::string const path = Input("db.sql.gz");
        std::remove(path.c_str());
        WriteWholeFile(path, std::string(20000, 'd'));
        UploadStandIn service(R"({"grant": 65536})", false, TestCertificates::Shared().Server(), "OSTRAND");
        CollectorProgram run;
        Start(run, {"--ostrand=" + path}, upload ? service.Url() : "");
        run.Expect(UploadOrPackage);
        ASSERT_EQ(std::remove(path.c_str()), 0);
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        run.Type(upload ? "yes\n" : "no\n");
        EXPECT_EQ(run.Status(), 1) << run.TraceTail();
        std::string const screen = run.Screen();
        EXPECT_NE(screen.find("Error: the collected file " + path + " could not be opened: it is a FIFO, not a regular "
                              "file.\n"),
                  std::string::npos)
            << screen;
        EXPECT_EQ(screen.find("Connection to the Brenvale uploader service lost"), std::string::npos) << screen;
        EXPECT_EQ(screen.find(Completed), std::string::npos);
        EXPECT_TRUE(Named(run.Directory().Path(), host).empty());
        EXPECT_TRUE(TemporaryFilesIn(run.Directory().Path()).empty());
        if (upload) {
            EXPECT_TRUE(service.StoredNames().empty());
        }
        std::remove(path.c_str());
    }
}

// A Kelm data file gone, or a directory put in its place, after the folder was listed and before
// the user chose upload or package: the entry is made only then and cannot be measured. The
// hand-off fails before anything is sent or stored, naming the file and why, with status 1; it
// never says the upload completed or the package was created without the file, and no package is
// left.
TEST_F(SpecialModeTest, AKelmDataFileGoneBeforeTheHandOffFailsItNamingTheFile)
{
    struct Row
    {
        char const* label;
        std::function<void(std::string const&)> change;
        std::string cause;
    };
    std::vector<Row> const rows = {
        {"deleted", [](std::string const& path) { ASSERT_EQ(std::remove(path.c_str()), 0); },
         " could not be opened: No such file or directory (errno: 2)"},
        {"a directory in its place",
         [](std::string const& path) {
             ASSERT_EQ(std::remove(path.c_str()), 0);
             ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
         },
         " could not be opened: it is a directory, not a regular file"},
    };
    for (Row const& row : rows) {
        for (bool upload : {true, false}) {
            SCOPED_TRACE(std::string(row.label) + (upload ? ", upload" : ", package"));
            std::filesystem::remove_all(Input("kelm"));
            MakeArrayFiles(Input("kelm"),
                           KelmFolder(R"("text": "<Array>\n<DURN:Id type=\"Property\">ABC123</DURN:Id>\n</Array>\n")"));
            std::string const data = Input("kelm/ABC123/perf_1.qbx");
            UploadStandIn service(R"({"grant": 65536})", false, TestCertificates::Shared().Server(), "KELM");
            CollectorProgram run;
            Start(run, {"--kelm=" + Input("kelm/ABC123"), "--settest=UploaderBackoffScale=0.01"},
                  upload ? service.Url() : "");
            run.Expect(UploadOrPackage);
            row.change(data);
            run.Type(upload ? "yes\n" : "no\n");
            EXPECT_EQ(run.Status(), 1) << run.TraceTail();
            std::string const screen = run.Screen();
            EXPECT_NE(screen.find("Error: the collected file " + data + row.cause + ".\n"), std::string::npos)
                << screen;
            EXPECT_EQ(screen.find(Completed), std::string::npos) << screen;
            EXPECT_EQ(screen.find(Created), std::string::npos) << screen;
            EXPECT_EQ(screen.find("Connection to the Brenvale uploader service lost"), std::string::npos) << screen;
            EXPECT_FALSE(run.TraceHas("File is zero length."));
            EXPECT_TRUE(service.Requests().empty()) << testing::PrintToString(service.Requests());
            EXPECT_TRUE(Named(run.Directory().Path(), host).empty());
            EXPECT_TRUE(TemporaryFilesIn(run.Directory().Path()).empty());
        }
    }
    std::filesystem::remove_all(Input("kelm"));
}

// The one listed file a hand-off table changes: a Kelm folder's data file or an Ostrand file,
// `size` bytes that do not repeat, made before the program lists it.
struct ChangedFile
{
    bool kelm;
    size_t size;
};

class ListedFileTest : public SpecialModeTest
{
protected:
    // Makes the file (and, for Kelm, its folder) and starts the mode on it; waits for the question.
    void StartOn(CollectorProgram& run, ChangedFile const& file, UploadStandIn const& service, bool upload)
    {
        std::filesystem::remove_all(Input("kelm"));
        std::remove(Input("db.sql.gz").c_str());
        if (file.kelm)
            MakeArrayFiles(Input("kelm"),
                           KelmFolder(R"("text": "<Array>\n<DURN:Id type=\"Property\">ABC123</DURN:Id>\n</Array>\n")"));
        data = Input(file.kelm ? "kelm/ABC123/perf_1.qbx" : "db.sql.gz");
        original.resize(file.size);
        for (size_t i = 0; i < original.size(); ++i)
            original[i] = static_cast<char>((i * 2654435761u) >> 11);
        WriteWholeFile(data, original);
        Start(run,
              {file.kelm ? "--kelm=" + Input("kelm/ABC123") : "--ostrand=" + data,
               "--settest=UploaderBackoffScale=0.01"},
              upload ? service.Url() : "");
        run.Expect(UploadOrPackage);
    }

    // Answers the question and changes the file: before the answer, or once the package writer
    // or the upload's preparation is held inside its first read of the file.
    void AnswerAndChange(CollectorProgram& run, bool upload, bool whileRead, std::function<void()> const& change)
    {
        if (!whileRead) {
            change();
            run.Type(upload ? "yes\n" : "no\n");
            return;
        }
        HeldReads reads(data);
        run.Type(upload ? "yes\n" : "no\n");
        ASSERT_TRUE(reads.WaitForReader(CollectorProgram::Patience)) << run.TraceTail();
        change();
    }

    std::string data;
    std::string original;
};

// A listed file cut or emptied after it was listed, at the question or while the package or the
// upload reads it: the hand-off fails naming the file and how far it got, with status 1, never
// leaving the file out as an empty one. It never says the upload completed or the package was
// created; nothing is sent, and nothing is left under the package's name or as a hidden file.
TEST_F(ListedFileTest, AFileCutAfterListingFailsTheHandOffNamingIt)
{
    struct Row
    {
        char const* label;
        ChangedFile file;
        bool upload;
        bool whileRead;
        size_t cut;
    };
    Row const rows[] = {
        {"Kelm, package, cut while read", {true, 6 << 20}, false, true, 1 << 20},
        {"Kelm, upload, cut while read", {true, 6 << 20}, true, true, 1 << 20},
        {"Kelm, upload, emptied at the question", {true, 5000}, true, false, 0},
        {"Kelm, package, emptied at the question", {true, 5000}, false, false, 0},
        {"Ostrand, upload, emptied at the question", {false, 3000000}, true, false, 0},
        {"Ostrand, package, emptied while read", {false, 3000000}, false, true, 0},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.label);
        UploadStandIn service(R"({"grant": 65536})", false, TestCertificates::Shared().Server(),
                              row.file.kelm ? "KELM" : "OSTRAND");
        CollectorProgram run;
        StartOn(run, row.file, service, row.upload);
        AnswerAndChange(run, row.upload, row.whileRead, [&] { std::filesystem::resize_file(data, row.cut); });
        EXPECT_EQ(run.Status(), 1) << run.TraceTail();
        std::string const screen = run.Screen();
        EXPECT_NE(screen.find("Error: the collected file " + data + " could not be read to its end: it ended after " +
                              std::to_string(row.cut) + " of the " + std::to_string(row.file.size) +
                              " bytes it held when it was listed.\n"),
                  std::string::npos)
            << screen;
        EXPECT_EQ(screen.find(Completed), std::string::npos) << screen;
        EXPECT_EQ(screen.find(Created), std::string::npos) << screen;
        EXPECT_EQ(screen.find("Connection to the Brenvale uploader service lost"), std::string::npos) << screen;
        EXPECT_FALSE(run.TraceHas("zero length")) << run.TraceTail();
        EXPECT_TRUE(service.Requests().empty()) << testing::PrintToString(service.Requests());
        EXPECT_TRUE(Named(run.Directory().Path(), host).empty());
        EXPECT_TRUE(TemporaryFilesIn(run.Directory().Path()).empty());
    }
}

// A listed file that grew after it was listed, at the question or while the package or the
// upload reads it, is handed on at the length it was listed with: the package holds, and the
// service gets, the bytes the file had then, and the run ends as it would have.
TEST_F(ListedFileTest, AFileGrownAfterListingIsHandedOnAsListed)
{
    struct Row
    {
        char const* label;
        ChangedFile file;
        bool upload;
        bool whileRead;
    };
    Row const rows[] = {
        {"Ostrand, package, grown while read", {false, 3000000}, false, true},
        {"Ostrand, upload, grown at the question", {false, 3000000}, true, false},
        {"Kelm, package, grown at the question", {true, 5000}, false, false},
        {"Kelm, upload, grown while read", {true, 5000}, true, true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.label);
        UploadStandIn service(R"({"grant": 65536})", false, TestCertificates::Shared().Server(),
                              row.file.kelm ? "KELM" : "OSTRAND");
        CollectorProgram run;
        StartOn(run, row.file, service, row.upload);
        AnswerAndChange(run, row.upload, row.whileRead, [&] {
            std::ofstream grow(data, std::ios::binary | std::ios::app);
            grow << std::string(1 << 20, 'g');
        });
        EXPECT_EQ(run.Status(), 0) << run.TraceTail();
        std::string const name = row.file.kelm ? "perf_1.qbx" : "db.sql.gz";
        std::string handed;
        if (row.upload) {
            EXPECT_NE(run.Screen().find(Completed), std::string::npos) << run.Screen();
            for (std::string const& stored : service.StoredNames())
                if (stored.find(name) != std::string::npos)
                    handed = Sha256Hex(service.StoredFile(stored));
        } else {
            EXPECT_NE(run.Screen().find(Created), std::string::npos) << run.Screen();
            PackageSummary summary = ReadPackage(run.Directory().File(host + ".zelvan"));
            for (int i = 0; summary.count("entries." + std::to_string(i) + ".fileName") != 0; ++i)
                if (summary["entries." + std::to_string(i) + ".fileName"].find(name) != std::string::npos)
                    handed = summary["entries." + std::to_string(i) + ".contentSha256"];
        }
        EXPECT_EQ(handed, Sha256Hex(original));
        EXPECT_TRUE(TemporaryFilesIn(run.Directory().Path()).empty());
    }
}

// A Strelvo array with many more performance objects than the program may open files: each
// object's file is closed once written, and the package, or the upload, still holds every one.
TEST_F(SpecialModeTest, AStrelvoArrayWithMoreObjectsThanOpenFilesIsPackagedOrUploadedWhole)
{
    {
        // Each file uploaded costs three requests: fewer objects, under a lower limit.
        int const uploaded = 200;
        ArrayPeer small("strelvo_array.py", R"({"counts": {"volumes": )" + std::to_string(uploaded) + "}}");
        UploadStandIn service(R"({"grant": 65536})", false, TestCertificates::Shared().Server(), "STRELVO");
        CollectorProgram run;
        run.openFileLimit = 64;
        Start(run, {"--strelvo"}, service.Url());
        LogIn(run, small.Address());
        run.Expect(UploadOrPackage, std::chrono::seconds(300));
        run.Type("yes\n");
        run.Expect(Completed, std::chrono::seconds(300));
        EXPECT_EQ(run.Status(), 0) << run.TraceTail();
        // The performance files, the collection and this machine's description.
        EXPECT_GE(service.StoredNames().size(), static_cast<size_t>(uploaded + 4 + 2));
        EXPECT_TRUE(TemporaryFilesIn(run.Directory().Path()).empty());
    }
    int const volumes = 1500;
    ArrayPeer strelvo("strelvo_array.py", R"({"counts": {"volumes": )" + std::to_string(volumes) + "}}");
    CollectorProgram run;
    run.openFileLimit = 256;
    Start(run, {"--strelvo"});
    LogIn(run, strelvo.Address());
    run.Expect(UploadOrPackage, std::chrono::seconds(300));
    run.Type("no\n");
    // Packaging 1,500 objects takes a while under the sanitizers.
    run.Expect(Created + host + ".zelvan\n", std::chrono::seconds(300));
    EXPECT_EQ(run.Status(), 0) << run.TraceTail();
    EXPECT_FALSE(run.TraceHas("Failed to create temp file for perf entity"));
    PackageSummary summary = ReadPackage(run.Directory().File(host + ".zelvan"));
    EXPECT_EQ(summary["manifest.assetType"], "STRELVO");
    int perfFiles = 0;
    for (int i = 0; summary.count("entries." + std::to_string(i) + ".fileName") != 0; ++i)
        perfFiles += summary["entries." + std::to_string(i) + ".fileType"] == "STRELVO_PERF";
    // Every volume, the cluster, the initiator group, the target and the xenv.
    EXPECT_EQ(perfFiles, volumes + 4);
    EXPECT_TRUE(strelvo.Problems().empty());
    EXPECT_TRUE(TemporaryFilesIn(run.Directory().Path()).empty());
}

// A run at an open-file limit too low for it: whatever failed for want of descriptors (a
// performance file, the package's scratch file, a collected file's copy for the upload), the
// console names the limit. Where the run ends depends on the limit: before the question, in the
// package or in the upload. The clean-up process's channel holds one descriptor from the start.
TEST_F(SpecialModeTest, ARunShortOfDescriptorsNamesTheOpenFileLimit)
{
    ArrayPeer strelvo("strelvo_array.py", R"({"counts": {"volumes": 3}})");
    struct Row
    {
        unsigned long limit;
        bool upload;
    } const rows[] = {{11, false}, {12, false}, {13, false}, {13, true}, {14, true}};
    for (Row const& row : rows) {
        SCOPED_TRACE(std::to_string(row.limit) + (row.upload ? ", upload" : ", package"));
        UploadStandIn service(R"({"grant": 65536})", false, TestCertificates::Shared().Server(), "STRELVO");
        CollectorProgram run;
        run.openFileLimit = row.limit;
        Start(run, {"--strelvo", "--settest=UploaderBackoffScale=0.01"}, row.upload ? service.Url() : "");
        LogIn(run, strelvo.Address());
        // The run may end before the question (a performance file could not be made): what the
        // terminal showed is then in the failed wait's words.
        std::string ended;
        try {
            run.Expect(UploadOrPackage);
        } catch (std::exception const& error) {
            ended = error.what();
        }
        bool const asked = ended.empty();
        if (asked)
            run.Type(row.upload ? "yes\n" : "no\n");
        int const status = run.Status();
        if (row.limit == 11) {
            EXPECT_NE(status, 0);
        }
        if (status != 0) {
            std::string const named = "the open-file limit (ulimit -n) is " + std::to_string(row.limit) + ".";
            std::string const screen = run.Screen() + ended;
            EXPECT_NE(screen.find("The program ran short of open files: " + named), std::string::npos) << screen;
            EXPECT_TRUE(run.TraceHas("The run met the open-file limit (ulimit -n) of " + std::to_string(row.limit) + "."))
                << run.TraceTail();
            // What the terminal showed (the failed wait's words add the trace's tail).
            EXPECT_EQ(run.Screen().find(".Brenvale_TempFile"), std::string::npos) << run.Screen();
        }
        EXPECT_TRUE(TemporaryFilesIn(run.Directory().Path()).empty());
    }
}

// A Kelm upload at open-file limits too low for it, up to enough: each run either delivers the
// files and ends with the completed text and status 0, or ends with a failure status naming the
// limit, never blaming the configuration or the connection (the service's address is resolved
// by name, so the resolver is among what may run short).
TEST_F(SpecialModeTest, AKelmUploadShortOfDescriptorsWorksOrNamesTheOpenFileLimit)
{
    MakeArrayFiles(Input("kelm"), KelmFolder(R"("text": "<Array>\n<DURN:Id type=\"Property\">ABC123</DURN:Id>\n</Array>\n")"));
    ForEachOpenFileLimit([&](unsigned long limit) {
        UploadStandIn service(R"({"grant": 65536})", false, TestCertificates::Shared().Server(), "KELM");
        CollectorProgram run;
        run.openFileLimit = limit;
        Start(run, {"--kelm=" + Input("kelm/ABC123"), "--settest=UploaderBackoffScale=0.01"}, service.Url());
        if (run.ExpectUnlessEnded(UploadOrPackage))
            run.Type("yes\n");
        int const status = run.Status();
        std::string const screen = run.Screen();
        if (status == 0) {
            EXPECT_NE(screen.find(Completed), std::string::npos) << screen;
            std::vector<std::string> const stored = service.StoredNames();
            EXPECT_TRUE(std::any_of(stored.begin(), stored.end(), [](std::string const& name) {
                return name.find("perf_1.qbx") != std::string::npos;
            })) << testing::PrintToString(stored);
        } else {
            ExpectTheOpenFileLimitNamed(screen, limit);
        }
        // A collected file is named as the user knows it, never by the run's temporary copy.
        EXPECT_EQ(screen.find(".Brenvale_TempFile"), std::string::npos) << screen;
        EXPECT_TRUE(TemporaryFilesIn(run.Directory().Path()).empty());
    });
}

// Archives of the last hours (one by default, ids a1, a2, ...), as the array lists them.
std::string RecentArchive(int count = 1)
{
    std::time_t const first = std::time(nullptr) / 3600 * 3600 - 3600 - 3600 * count;
    auto text = [](std::time_t when) {
        std::tm parts{};
        gmtime_r(&when, &parts);
        char out[40];
        std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%S.000Z", &parts);
        return std::string(out);
    };
    std::string list;
    for (int i = 1; i <= count; ++i) {
        std::time_t const start = first + 3600 * (i - 1);
        std::string const id = "a" + std::to_string(i);
        list += std::string(list.empty() ? "[" : ", ") + R"({"id": ")" + id + R"(", "name": "archive_)" + id +
                R"(", "startTime": ")" + text(start) + R"(", "endTime": ")" + text(start + 3600) +
                R"(", "size": 1000})";
    }
    return list + "]";
}

// An Arvel array end to end into a package, and the pre-4.2 option reaching the target: a 4.1
// array is refused by the generation check without it, and gets past it with it.
TEST_F(SpecialModeTest, AnArvelArrayIsPackagedAndThePre42OptionReachesTheTarget)
{
    struct Row
    {
        std::vector<std::string> arguments;
        std::string version;
        std::string failure;
        // A login redirected once on the array's own host: said, and the run goes on.
        bool redirected = false;
    };
    std::vector<Row> const rows = {
        {{"--arvel"}, "4.2.1", ""},
        {{"--arvel"}, "4.2.1", "", true},
        {{"--arvel"}, "4.1.0", "VX-667 Pre-4.2 Firmware"},
        {{"--arvel", "--arvelpre42"}, "4.1.0", "only supports copying archive files from Arvel 4.2+ firmware"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.arguments.size() == 1 ? row.version + (row.redirected ? " redirected" : "") : "--arvelpre42");
        std::string const login =
            row.redirected ? R"(, "login": [{"redirect": "/api/types/loginSessionInfo?next=1"}, {"status": 200}])" : "";
        ArrayPeer arvel("arvel_array.py",
                        R"({"version": ")" + row.version + R"(", "archives": )" + RecentArchive() + login + "}");
        CollectorProgram run;
        Start(run, row.arguments);
        LogIn(run, arvel.Address());
        if (row.redirected)
            run.Expect("The Arvel storage array " + arvel.Address() +
                       " answered its login with HTTP 302 Found, a redirect to 'https://127.0.0.1:" +
                       std::to_string(arvel.Port()) + "/api/types/loginSessionInfo?next=1'.\n");
        if (row.failure.empty()) {
            run.Expect(UploadOrPackage);
            run.Type("no\n");
            EXPECT_EQ(run.Status(), 0);
            EXPECT_NE(run.Screen().find(Created + host + ".zelvan\n"), std::string::npos) << run.Screen();
            PackageSummary summary = ReadPackage(run.Directory().File(host + ".zelvan"));
            EXPECT_EQ(summary["manifest.assetType"], "ARVEL");
            EXPECT_EQ(ReadWholeFile(run.Directory().File(host + ".zelvan")).find("secret"), std::string::npos);
        } else {
            EXPECT_EQ(run.Status(), 2);
            EXPECT_NE(run.Screen().find("Collection failed.\n"), std::string::npos) << run.Screen();
            EXPECT_TRUE(run.TraceHas(row.failure)) << run.Trace();
        }
        EXPECT_TRUE(arvel.Problems().empty());
        EXPECT_EQ(run.Screen().find("secret"), std::string::npos);
        EXPECT_FALSE(run.TraceHas("secret"));
    }
}

// Ctrl-C at the upload question, `kill` (SIGTERM) or Ctrl-\ (SIGQUIT) there, SIGTERM while the
// array is still read, and a run that fails after its first files, leave none of the run's hidden
// files: extracted configurations, performance files, downloads.
TEST_F(SpecialModeTest, CtrlCOrSigtermAndAFailedRunLeaveNoHiddenFiles)
{
    MakeArrayFiles(Input("kelm"), KelmFolder(R"("text": "<Array>\n<DURN:Id type=\"Property\">ABC123</DURN:Id>\n</Array>\n")"));
    ArrayPeer strelvo("strelvo_array.py", R"({"counts": {"volumes": 3}})");
    // A file a performance object, all of them held for the package when the question comes.
    ArrayPeer manyObjects("strelvo_array.py", R"({"counts": {"volumes": 300}})");
    ArrayPeer arvel("arvel_array.py", R"({"archives": )" + RecentArchive() + "}");
    // Each archive is answered after 1.5 seconds: the signal comes while the inventory's files
    // wait for them.
    ArrayPeer slowArvel("arvel_array.py", R"({"downloads": {"a1": ["slow"], "a2": ["slow"], "a3": ["slow"], )"
                                          R"("a4": ["slow"]}, "archives": )" +
                                              RecentArchive(4) + "}");
    ArrayPeer broken("arvel_array.py", R"({"version": "5.0.2", "archive_kind": "notzip", "archives": )" +
                                           RecentArchive() + "}");
    enum Stop
    {
        CtrlCAtTheQuestion,
        SigtermAtTheQuestion,
        SigquitAtTheQuestion,
        SigtermWhileDownloading,
        Failure,
    };
    struct Row
    {
        char const* name;
        std::string argument;
        ArrayPeer const* array;
        Stop stop;
    };
    Row const rows[] = {
        {"kelm", "--kelm=" + Input("kelm/ABC123"), nullptr, CtrlCAtTheQuestion},
        {"strelvo", "--strelvo", &strelvo, CtrlCAtTheQuestion},
        {"arvel", "--arvel", &arvel, CtrlCAtTheQuestion},
        {"strelvo, SIGTERM", "--strelvo", &manyObjects, SigtermAtTheQuestion},
        {"strelvo, SIGQUIT", "--strelvo", &manyObjects, SigquitAtTheQuestion},
        {"arvel, SIGTERM while downloading", "--arvel", &slowArvel, SigtermWhileDownloading},
        {"arvel failing after its download", "--arvel", &broken, Failure},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        CollectorProgram run;
        Start(run, {row.argument});
        if (row.array != nullptr)
            LogIn(run, row.array->Address());
        switch (row.stop) {
        case CtrlCAtTheQuestion:
            run.Expect(UploadOrPackage);
            run.Type("\x03");
            break;
        case SigtermAtTheQuestion:
        case SigquitAtTheQuestion:
            run.Expect(UploadOrPackage, std::chrono::seconds(300));
            EXPECT_FALSE(TemporaryFilesIn(run.Directory().Path()).empty());
            run.Signal(row.stop == SigtermAtTheQuestion ? SIGTERM : SIGQUIT);
            break;
        case SigtermWhileDownloading:
            ASSERT_TRUE(run.WaitForTrace("Downloading archive file archive_")) << run.TraceTail();
            EXPECT_FALSE(TemporaryFilesIn(run.Directory().Path()).empty());
            run.Signal(SIGTERM);
            break;
        case Failure:
            run.Expect("Collection failed.\n");
            break;
        }
        if (row.stop == Failure) {
            EXPECT_EQ(run.Status(), 2);
        } else {
            EXPECT_EQ(run.Status(), 1);
            EXPECT_TRUE(run.TraceHas("[INFO ] OnSignalInt() - not polling.  Exiting."));
            EXPECT_EQ(run.TraceHas("[INFO ] SIGTERM received: handled as Ctrl-C."),
                      row.stop == SigtermAtTheQuestion || row.stop == SigtermWhileDownloading);
            EXPECT_EQ(run.TraceHas("[INFO ] SIGQUIT received: handled as Ctrl-C."), row.stop == SigquitAtTheQuestion);
        }
        EXPECT_TRUE(TemporaryFilesIn(run.Directory().Path()).empty())
            << testing::PrintToString(TemporaryFilesIn(run.Directory().Path()));
    }
}

// A small tmpfs over a folder for the test's time; the test fails when it cannot be mounted.
class SmallTmpfs
{
public:
    SmallTmpfs(std::string const& folder, std::string const& size) : _folder(folder)
    {
        std::string const options = "size=" + size;
        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            throw std::runtime_error("mounting a tmpfs over " + folder + ": " + std::strerror(errno));
    }
    ~SmallTmpfs() { ::umount2(_folder.c_str(), MNT_DETACH); }

    SmallTmpfs(SmallTmpfs const&) = delete;
    SmallTmpfs& operator=(SmallTmpfs const&) = delete;

private:
    std::string _folder;
};

// A package that cannot be written on a full working folder: message 50, no package, status 2,
// and the configuration extracted into that folder is kept there, whole.
TEST_F(SpecialModeTest, AFailedPackageKeepsTheExtractedConfiguration)
{
    // 3 MB that do not compress, after the serial: the extraction fits the folder, the package
    // does not.
    std::string const config = "<Array>\n<DURN:Id type=\"Property\">ABC123</DURN:Id>\n" +
                               RunCommandOrThrow({"head", "-c", "3000000", "/dev/urandom"});
    std::string hex;
    static char const digits[] = "0123456789abcdef";
    for (unsigned char c : config) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    MakeArrayFiles(Input("kelm"), KelmFolder(R"("hex": ")" + hex + "\""));
    ASSERT_NE(ReadWholeFile(Input("kelm/ABC123/ABC123_SPA.zip")).size(), 0u);

    CollectorProgram run;
    SmallTmpfs tmpfs(run.Directory().Path(), "7m");
    Start(run, {"--kelm=" + Input("kelm/ABC123")});
    run.Expect(UploadOrPackage);
    run.Type("no\n");
    EXPECT_EQ(run.Status(), 2);
    std::string const screen = run.Screen();
    EXPECT_NE(screen.find("An unexpected error was encountered creating the ZELVAN package file.\n"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find(Created), std::string::npos);
    EXPECT_TRUE(Named(run.Directory().Path(), host).empty());
    std::vector<std::pair<std::string, std::string>> const kept = KeptFiles(screen);
    ASSERT_EQ(kept.size(), 1u) << screen;
    EXPECT_EQ(kept[0].second.find(run.Directory().Path()), 0u) << kept[0].second;
    EXPECT_EQ(ReadWholeFile(kept[0].second), config);
}

// Ctrl-C while a package is written ends the run at once with status 1, and leaves nothing under
// the package's name: whether it comes as the package is announced (the name may be reserved, the
// writer not started yet) or while the writer is at work. The input's reads are held from the
// choice of a package until the program has taken the Ctrl-C, so however fast or loaded the
// machine the writer cannot have finished first; the input is large enough that, let go, it is
// still at work when it next looks at the stop flag.
TEST_F(SpecialModeTest, CtrlCWhileAPackageIsWrittenLeavesNoPackage)
{
    {
        std::ofstream big(Input("big.sql.gz"), std::ios::binary);
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 131 % 251);
        for (int i = 0; i < 200; ++i)
            big.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    for (bool const writerAtWork : {false, true}) {
        SCOPED_TRACE(writerAtWork ? "writer at work" : "as the package is announced");
        CollectorProgram run;
        Start(run, {"--ostrand=" + Input("big.sql.gz")});
        run.Expect(UploadOrPackage);
        HeldReads input(Input("big.sql.gz"));
        run.Type("no\n");
        run.Expect("Creating ZELVAN package file " + host + ".zelvan...");
        if (writerAtWork) {
            ASSERT_TRUE(run.WaitForTrace("Writing out the manifest file to")) << run.Trace();
            ASSERT_TRUE(input.WaitForReader(CollectorProgram::Patience)) << run.Trace();
        }
        run.Type("\x03");
        EXPECT_TRUE(run.WaitForTrace("[INFO ] OnSignalInt() - not polling.  Exiting.")) << run.Trace();
        input.Release();
        EXPECT_EQ(run.Status(), 1);
        // A writer that started was stopped.
        if (run.TraceHas("Writing out the manifest file to")) {
            EXPECT_TRUE(run.TraceHas("[ERROR] Writing manfiest file failed.")) << run.Trace();
        }
        EXPECT_FALSE(Exists(run.Directory().File(host + ".zelvan")));
        EXPECT_EQ(run.Screen().find(Created), std::string::npos);
    }
}

} // namespace
} // namespace Qorva::Test
