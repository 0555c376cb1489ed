/*
 * Checks how file targets built from entry lists or from JSON take their files over, answer
 * authentication and hand the files to a manifest. An entry passes from the test's list to the
 * target at construction and from the target to the manifest in AddZelvanManifestFiles, so each
 * step leaves the earlier holder empty. Targets given to Add belong to the collector, while the
 * refusal and JSON tests use locals. Authentication runs either directly on the test's thread or
 * through BeginAuthenticate, with the collector pumped until the report arrives.
 */
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/Framework/Exception.h"
#include "Core/Json/Json.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "TargetFramework/Targets/Files/GenericFilesTarget.h"
#include "TargetFramework/Targets/Files/OracleTarget.h"
#include "TargetFramework/Targets/Files/Tarvo1_2Target.h"
#include "TargetFramework/Targets/Files/FileTargetTesting.h"

using namespace Qorva;
using namespace Qorva::Test;
using Entry = ZelvanManifest::ManifestFile;

namespace {

class GenericFilesTargetTest : public FileTargetTest
{
protected:
    // Entries over files of the input folder, stored under their own names.
    void Fill(List<Entry>& list, std::vector<std::string> const& names, int fileType = 15)
    {
        for (std::string const& name : names) {
            WriteWholeFile(In(name), "bytes of " + name);
            // Release gives up the allocating holder's claim, leaving the entry to the list. The
            // full path is the source and the bare name is what the manifest starts from; for
            // asset 9, fileType 15 shows there as HELVANE_FILE and 16 as HELVANE_GZ_FILE.
            list.Add(Entry::Allocate(String(In(name)), String(name), fileType).Release());
        }
    }

    // Added to the collector, which owns it.
    template <class T> T& Add(T* target)
    {
        // The returned reference is good only while the collector holds the target. Returning T
        // instead of Target keeps members such as Status and _files within reach.
        collector->AddTarget(NeverNullTransfer<Target>(target));
        return *target;
    }
};

TEST_F(GenericFilesTargetTest, CreatorsTakeTheListOverAndNameTheirAssetType)
{
    struct Row
    {
        int asset;
        int type;
        std::string name;
    };
    for (Row row : {Row{8, 13, "OSTRAND"}, Row{9, 14, "HELVANE"}, Row{10, 15, "NETBACKUP"}}) {
        List<Entry> files;
        Fill(files, {"a.txt", "b.txt"});
        auto& target = Add(new GenericFilesTarget(collector.get(), files, row.asset, row.type, true));
        // The constructor moves the two entries out of the caller's list, so that list must be
        // filled again before it can serve another target.
        EXPECT_EQ(files.Count(), 0);
        EXPECT_EQ(target._files.Count(), 2);
        EXPECT_EQ(Text(target.GetDisplayName()), row.name);
        EXPECT_EQ(target.GetType(), row.type);
        EXPECT_EQ(Text(target.GetAddress()), "");
    }
    List<Entry> oracleFiles;
    Fill(oracleFiles, {"o.txt"});
    auto& oracle = Add(new OracleTarget(collector.get(), oracleFiles));
    EXPECT_EQ(Text(oracle.GetDisplayName()), "ORACLE");
    EXPECT_EQ(oracle.GetType(), 25);
    List<Entry> tarvoFiles;
    Fill(tarvoFiles, {"t.ttp"}, 1);
    auto& tarvo = Add(new Tarvo1_2Target(collector.get(), tarvoFiles));
    EXPECT_EQ(Text(tarvo.GetDisplayName()), "TARVO_1_2");
    EXPECT_EQ(tarvo.GetType(), 10);
}

TEST_F(GenericFilesTargetTest, AnEmptyListIsRefusedAtConstruction)
{
    struct Row
    {
        std::string name;
        std::function<void(List<Entry>&)> make;
    };
    // The last argument, true, makes GenericFilesTarget refuse an empty list in its constructor;
    // with false, as in the authentication test, construction succeeds and authentication fails
    // instead.
    std::vector<Row> rows = {
        {"OSTRAND", [&](List<Entry>& files) { GenericFilesTarget target(collector.get(), files, 8, 13, true); }},
        {"ORACLE", [&](List<Entry>& files) { OracleTarget target(collector.get(), files); }},
        {"TARVO_1_2", [&](List<Entry>& files) { Tarvo1_2Target target(collector.get(), files); }},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        List<Entry> none;
        try {
            row.make(none);
            ADD_FAILURE() << "made";
        } catch (Exception const& error) {
            // The exception has no text of its own, so the log is the only place where these tests
            // find the reason.
            EXPECT_EQ(error.getMessage().std_str(), "");
        }
        // The trace is not cleared between rows; the count stays at 1 because each row's message
        // ends in a different name.
        EXPECT_EQ(LogCount("[ERROR] No files in generic files target: " + row.name), 1);
    }
}

TEST_F(GenericFilesTargetTest, AuthenticationNeedsFiles)
{
    List<Entry> none;
    auto& empty = Add(new StatusProbe<GenericFilesTarget>(collector.get(), none, 9, 14, false));
    // Comparing the whole vector also proves that exactly one report was made. The status is 4
    // after this failure and 0 after the success below.
    EXPECT_EQ(Authenticate(empty), std::vector<Outcome>{Failed(0x20001F40, "No manifest files.")});
    EXPECT_EQ(empty.Status(), 4);

    List<Entry> files;
    Fill(files, {"a.txt"});
    auto& full = Add(new StatusProbe<GenericFilesTarget>(collector.get(), files, 9, 14, false));
    EXPECT_EQ(Authenticate(full), std::vector<Outcome>{Complete()});
    EXPECT_EQ(full.Status(), 0);

    // Oracle's files are not looked at: one that cannot be opened still completes.
    List<Entry> missing;
    missing.Add(Entry::Allocate(String(In("gone.txt")), String("gone.txt"), 46).Release());
    auto& oracle = Add(new OracleTarget(collector.get(), missing));
    EXPECT_EQ(Authenticate(oracle), std::vector<Outcome>{Complete()});
}

TEST_F(GenericFilesTargetTest, ThroughThePoolTheManagerHearsOnce)
{
    List<Entry> files;
    Fill(files, {"a.txt"});
    auto& target = Add(new OracleTarget(collector.get(), files));
    target.BeginAuthenticate(CanBeNull<Credentials>());
    // This must be an ASSERT, since the next line reads element 0 of the reports.
    ASSERT_TRUE(collector->PumpUntilCount("OnAutheticationComplete", 1));
    EXPECT_EQ(collector->Callbacks("OnAutheticationComplete")[0].target, &target);
    EXPECT_EQ(collector->Count("OnCommunicationError"), 0);
}

TEST_F(GenericFilesTargetTest, TheManifestTakesEveryEntryInOrderOnce)
{
    List<Entry> files;
    Fill(files, {"c.txt", "a.txt", "b.gz"});
    files.Add(Entry::Allocate(String(In("b.gz")), String("b.gz"), 16).Release());
    auto& target = Add(new GenericFilesTarget(collector.get(), files, 9, 14, true));

    ZelvanManifest manifest;
    target.AddZelvanManifestFiles(&manifest);
    // Names lacking .gz gain it, while b.gz stays as it is. The second b.gz is kept although path
    // and name repeat the first, because entries are not merged.
    EXPECT_EQ(Entries(manifest), (std::vector<std::string>{"HELVANE", "c.txt.gz|HELVANE_FILE", "a.txt.gz|HELVANE_FILE",
                                                           "b.gz|HELVANE_FILE", "b.gz|HELVANE_GZ_FILE"}));
    EXPECT_EQ(target._files.Count(), 0);

    // The first hand-off emptied the target, so a second one throws and leaves the manifest at its
    // four entries.
    EXPECT_THROW(target.AddZelvanManifestFiles(&manifest), Exception);
    EXPECT_EQ(LogCount("[ERROR] No files in generic files target."), 1);
    EXPECT_EQ(manifest._files.Count(), 4);
}

TEST_F(GenericFilesTargetTest, TheJsonFormNamesAndTypesItsFilesByTheAssetRules)
{
    WriteWholeFile(In("report.csv"), "csv");
    WriteWholeFile(In("logs.zip"), "zip");
    struct Row
    {
        std::string json;
        std::string error;
        std::vector<std::string> entries;
    };
    // The first row lacks Extension and also has an empty Files, and the log must name Extension.
    // In the last row report.csv gets the plain type and a .gz suffix, while logs.zip gets the zip
    // type and keeps its name.
    std::vector<Row> rows = {
        {R"({"Files": []})", "must have an Extension property", {}},
        {R"({"Extension": ".csv"})", "must have an Files property", {}},
        {R"({"Extension": ".csv", "Files": []})", "No files in generic files target: HELVANE", {}},
        {R"({"Extension": ".csv", "Files": [)" + Quoted(In("report.csv")) + "," + Quoted(In("logs.zip")) + "]}",
         "",
         {"HELVANE", "Instance*/report.csv.gz|HELVANE_FILE", "Instance*/logs.zip|HELVANE_ZIP_FILE"}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.json);
        state.Trace().Clear();
        // The unique_ptr keeps ownership and is declared before the target, so the document
        // outlives the target that was built from it.
        std::unique_ptr<Json> configuration(Json::Parse(String(row.json)).Release());
        if (!row.error.empty()) {
            EXPECT_THROW(GenericFilesTarget(collector.get(), NeverNull<Json>(configuration.get()), 9, 14), Exception);
            EXPECT_EQ(LogCount(row.error), 1);
            continue;
        }
        GenericFilesTarget target(collector.get(), NeverNull<Json>(configuration.get()), 9, 14);
        ZelvanManifest manifest;
        std::set<std::string> ids;
        target.AddZelvanManifestFiles(&manifest);
        EXPECT_EQ(Entries(manifest, &ids), row.entries);
        // Both files of one target share a single instance id.
        EXPECT_EQ(ids.size(), 1u);
    }
}

} // namespace
