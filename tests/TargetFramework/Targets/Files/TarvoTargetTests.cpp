/*
 * Checks how a Tarvo1_2Target judges a manifest of database and telemetry files. The fixture
 * writes small input files, Fill turns names and type codes into manifest entries, and a target
 * built from that list is registered with the shared collector before it authenticates. The first
 * test calls Authenticate on a status probe, row by row, and compares outcome, status and log. The
 * second starts with BeginAuthenticate, waits for the completion callback and then reads the
 * manifest the target fills, so that order of calls matters.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "FileFormats/Zelvan/ManifestFile.h"
#include "TargetFramework/Targets/Files/FileTargetTesting.h"
#include "TargetFramework/Targets/Files/Tarvo1_2Target.h"

using namespace Qorva;
using namespace Qorva::Test;
using Entry = ZelvanManifest::ManifestFile;

namespace {

// These codes are passed as the entry's type. DcfGz is refused like the unknown code 11 used in a
// row below, although it has a name here.
constexpr int Ttp = 1, TtpGz = 2, Btp = 3, BtpGz = 4, DcfGz = 5, Db = 6;

class TarvoTargetTest : public FileTargetTest
{
protected:
    TarvoTargetTest()
    {
        // The telemetry carries 000123456789 while the good databases hold 123456789 without the
        // zeros, so a completed run shows that leading zeros do not prevent a match. Between
        // telemetry files the zeros do count: t1.ttp and zeros.ttp together are refused as two
        // IDs.
        Make(R"([
            {"path": "good/brondi_db.bin", "brondi": {"version": [7, 6, 1]}, "append": "..CAL 123456789 .."},
            {"path": "le/brondi_db.bin", "brondi": {"version": [8, 0, 1], "order": "little"}, "append": "123456789"},
            {"path": "old/brondi_db.bin", "brondi": {"version": [7, 5, 1]}, "append": "123456789"},
            {"path": "short/brondi_db.bin", "brondi": {"size": 511}},
            {"path": "Impl_2/brondi_db.bin", "brondi": {"version": [7, 6, 1]}, "append": "123456789"},
            {"path": "other/brondi_db.bin", "brondi": {"version": [9, 0, 1]}, "append": "987654321"},
            {"path": "t1.ttp", "text": "<TTP><Calbrinox: 000123456789>"},
            {"path": "t2.ttp.gz", "text": "<TTP><Calbrinox: 000123456789>", "gzip": true},
            {"path": "t3.btp", "btp": {"calid": "000123456789"}},
            {"path": "t4.btp.gz", "btp": {"calid": "000123456789", "at": 50}, "gzip": true},
            {"path": "zeros.ttp", "text": "<TTP><Calbrinox: 123456789>"},
            {"path": "bad.ttp", "text": "<TTP>"},
            {"path": "far.btp", "btp": {"calid": "12345678901234567890", "at": 100}},
            {"path": "short.btp", "btp": {"calid": "123456789", "at": 0, "size": 40}},
            {"path": "20240101_1200_000123456789_x.dcf.gz", "text": "dcf"}])");
    }

    // The mode's entries: the files of the input folder with their types.
    void Fill(List<Entry>& list, std::vector<std::pair<std::string, int>> const& files)
    {
        // The entry gets both the full path of the input file and the relative name; the relative
        // name is what the manifest and the log show later.
        for (auto const& [name, type] : files)
            list.Add(Entry::Allocate(String(In(name)), String(name), type).Release());
    }
};

// Each row is a list of files in the order the target receives them, with the single outcome
// expected. Where two files are bad, as in short/brondi_db.bin before bad.ttp, the expected error
// is that of the earlier one.
TEST_F(TarvoTargetTest, FilesAreCheckedInOrderUntilTheFirstFailure)
{
    std::string const impl = "IMPL brondi_db.bin files are not supported.";
    std::string const version = "The Gantrell version for this brondi_db.bin file is not supported by Brenvale.";
    std::string const mixed = "Telemetry files are present with more than on Cal ID.  Only one Cal ID is supported.";
    std::string const noDatabase = "Missing the brondi_db.bin file.";
    struct Row
    {
        std::vector<std::pair<std::string, int>> files;
        Outcome outcome;
        // A log line the run must (or, starting with "!", must not) leave.
        std::string log;
    };
    // The second row puts its database last and still completes, so the ID cannot be looked up
    // while the telemetry is being read; it has to wait until the list is through.
    std::vector<Row> rows = {
        {{{"good/brondi_db.bin", Db}, {"t1.ttp", Ttp}}, Complete(), "[INFO ] Found calId in brondi_db.bin file."},
        {{{"t1.ttp", Ttp}, {"t2.ttp.gz", TtpGz}, {"t3.btp", Btp}, {"t4.btp.gz", BtpGz}, {"le/brondi_db.bin", Db}},
         Complete(),
         "[INFO ] Brondi_db.bin version 8.0"},
        // A later database replaces an earlier one.
        {{{"other/brondi_db.bin", Db}, {"good/brondi_db.bin", Db}, {"t1.ttp", Ttp}}, Complete(), ""},
        {{{"good/brondi_db.bin", Db}, {"other/brondi_db.bin", Db}, {"t1.ttp", Ttp}},
         Failed(0x20001B5D, "CAL ID 000123456789 is missing from the brondi_db.bin file."),
         "[ERROR] CAL ID 000123456789 is missing from the brondi_db.bin file."},
        // The name alone refuses an IMPL database: its header is never read.
        {{{"Impl_2/brondi_db.bin", Db}, {"t1.ttp", Ttp}}, Failed(0x20001B5B, impl), "!Brondi_db.bin version"},
        {{{"old/brondi_db.bin", Db}, {"t1.ttp", Ttp}}, Failed(0x20001B5B, version),
         "[ERROR] Brondi_db.bin version is not supported."},
        {{{"short/brondi_db.bin", Db}, {"bad.ttp", Ttp}}, Failed(0x20001B5B, version),
         "[ERROR] File is insufficient size for a brondi_db.bin file"},
        // A failing database ends the run before the telemetry after it is read.
        {{{"old/brondi_db.bin", Db}, {"t1.ttp", Ttp}}, Failed(0x20001B5B, version), "!Validating TARVO telemetry"},
        {{{"t1.ttp", Ttp}, {"zeros.ttp", Ttp}, {"good/brondi_db.bin", Db}}, Failed(0x20001B59, mixed),
         "[ERROR] TARVO Telemetry file is not valid."},
        {{{"good/brondi_db.bin", Db}, {"bad.ttp", Ttp}},
         Failed(0x20001B5A, "The TARVO telemetry file " + In("bad.ttp") + " is not valid."), ""},
        {{{"good/brondi_db.bin", Db}, {"far.btp", Btp}},
         Failed(0x20001B5A, "The TARVO telemetry file " + In("far.btp") + " is not valid."),
         "[ERROR] Invalid BTP format."},
        {{{"good/brondi_db.bin", Db}, {"short.btp", Btp}},
         Failed(0x20001B5A, "The TARVO telemetry file " + In("short.btp") + " is not valid."),
         "[ERROR] Invalid BTP format."},
        {{{"good/brondi_db.bin", Db}, {"20240101_1200_000123456789_x.dcf.gz", DcfGz}},
         Failed(0x20001B58, "Unsupported TARVO file"),
         "[ERROR] TARVO 1/2 Manfiest file type not supported: 20240101_1200_000123456789_x.dcf.gz 5"},
        {{{"good/brondi_db.bin", Db}, {"t1.ttp", 11}}, Failed(0x20001B58, "Unsupported TARVO file"), ""},
        {{{"t1.ttp", Ttp}}, Failed(0x20001B5D, noDatabase), "[ERROR] Missing the brondi_db.bin file."},
        {{{"good/brondi_db.bin", Db}}, Failed(0x20001B5D, noDatabase), ""},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.files[0].first + " ... " + row.outcome.text);
        // Several rows expect the same line, such as "Invalid BTP format.", exactly once, so the
        // trace must start empty for each row.
        state.Trace().Clear();
        List<Entry> files;
        Fill(files, row.files);
        // A fresh target per row keeps results apart. The raw pointer stays in use after the
        // transfer to the collector, and the test itself does not delete it.
        auto* target = new StatusProbe<Tarvo1_2Target>(collector.get(), files);
        collector->AddTarget(NeverNullTransfer<Target>(target));
        // Comparing whole vectors also fails a run that reports a second outcome, for example a
        // completion after an error.
        EXPECT_EQ(Authenticate(*target), std::vector<Outcome>{row.outcome});
        EXPECT_EQ(target->Status(), row.outcome.kind == "error" ? 4 : 0);
        // rfind with position 0 can match only at the start, so this tests for a leading "!",
        // which substr(1) then drops. A row with an empty log checks nothing here.
        if (row.log.rfind("!", 0) == 0) {
            EXPECT_EQ(LogCount(row.log.substr(1)), 0);
        } else if (!row.log.empty()) {
            EXPECT_EQ(LogCount(row.log), 1);
        }
    }
}

TEST_F(TarvoTargetTest, ThroughThePoolTheCheckedFilesReachTheManifest)
{
    List<Entry> files;
    Fill(files, {{"good/brondi_db.bin", Db}, {"t2.ttp.gz", TtpGz}, {"t3.btp", Btp}});
    auto* target = new Tarvo1_2Target(collector.get(), files);
    collector->AddTarget(NeverNullTransfer<Target>(target));
    target->BeginAuthenticate(CanBeNull<Credentials>());
    // An assertion rather than an expectation, because the manifest below makes sense only after
    // authentication has finished.
    ASSERT_TRUE(collector->PumpUntilCount("OnAutheticationComplete", 1));
    EXPECT_EQ(collector->Count("OnCommunicationError"), 0);

    ZelvanManifest manifest;
    target->AddZelvanManifestFiles(&manifest);
    // Entries keep the input order after the leading TARVO_1_2. The database is listed with .gz
    // added, while t3.btp keeps its plain name and t2.ttp.gz gets no second suffix.
    EXPECT_EQ(Entries(manifest), (std::vector<std::string>{"TARVO_1_2", "good/brondi_db.bin.gz|BRONDI_DB_BIN",
                                                           "t2.ttp.gz|TTP_GZ", "t3.btp|BTP"}));
}

} // namespace
