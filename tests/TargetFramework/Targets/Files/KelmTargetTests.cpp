/*
 * Checks a target that pairs an array configuration, plain XML or nested in a zip, with data
 * files, and accepts them only if one serial number fits them all. The fixture writes the input
 * files up front; a test then builds a target over some of them, authenticates it and reads its
 * reports, log and manifest. For a zip, authentication also extracts the configuration to the
 * temporary folder, so it has to come before the manifest hand-off. The extractor and the QBX
 * header check are also tested on their own.
 */
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Collecting/Kelm/KelmExtractArrayConfigFromFerrowZip.h"
#include "Collecting/Kelm/QbxValidation.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "TargetFramework/Targets/Files/FileTargetTesting.h"
#include "TargetFramework/Targets/Files/KelmTarget.h"

using namespace Qorva;
using namespace Qorva::Test;

namespace {

// Several different failures share this text: a serial that does not fit, a configuration that
// cannot be read and one without a usable serial line. Where the log tells them apart, the rows
// below check it too.
std::string const Mismatch = "Consistency problem while loading the Collector file- files do not match";

// The configuration line the target looks for.
std::string SerialLine(std::string const& serial)
{
    // In these raw strings the backslashes are real characters. The text is pasted into a JSON
    // string, and it is the JSON parser that turns \" and \n into a quote and a line break.
    return R"(<DURN:Id type=\"Property\">)" + serial + R"(</DURN:Id>\n)";
}

// A Ferrow bundle: one "_sus.zip" holding the configuration, with neighbours.
std::string Ferrow(std::string const& path, std::string const& configSpec, std::string const& susName = "X1_sus.zip")
{
    // configSpec is a piece of JSON, not plain text: it supplies the remaining members of the
    // configuration's object, such as "text", "hex" or "pad_to". The neighbours come first at both
    // levels, so taking the first entry of either zip would pick the wrong one.
    return R"({"path": ")" + path + R"(", "zip": [{"name": "notes.txt", "text": "n"},
              {"name": ")" + susName + R"(", "zip": [{"name": "other.xml", "text": "o"},
                  {"name": "X1_arrayconfig.xml", )" + configSpec + "}]}]}";
}

// Each test gets its own copy of the input files, because the constructor writes them into the
// per-test input folder. A test may therefore add, change or delete files there without affecting
// another.
class KelmTargetTest : public FileTargetTest
{
protected:
    KelmTargetTest()
    {
        std::string const config = R"("text": "<Array>\n)" + SerialLine("ABC123") + R"(</Array>\n")";
        // The names matter as much as the contents. ABC123_SPA.zip and ABC123.zip hold the same
        // configuration, yet only the first is accepted, and WRONG_SPB.zip contains ABC123, not
        // the serial its name gives. BIG has its serial at the start of 12,000,000 bytes, while
        // LATE has it after 11,000,000 bytes of padding, beyond the 10,485,760 that are read.
        // ArrayConfig.xml has an indented serial line first, then KLM42, then LATER; KLM42 is the
        // one that must win.
        Make("[" + Ferrow("ABC123_SPA.zip", config) + "," + Ferrow("ABC123.zip", config) + "," +
             Ferrow("WRONG_SPB.zip", config) + "," +
             Ferrow("UTF16_SPA.zip", R"("hex": "fffe", "text": "U\u0000T\u0000F\u00001\u00006\u0000")") + "," +
             Ferrow("BIG_SPA.zip", R"("text": "<Array serial=\"BIG\">\n", "pad_to": 12000000)") + "," +
             Ferrow("LATE_SPA.zip", R"("pad_to": 11000000, "append": "LATE")") + "," +
             R"({"path": "TWO_SPA.zip", "zip": [
                   {"name": "A_sus.zip", "zip": [{"name": "A_config.xml", "text": "TWO"}]},
                   {"name": "B_sus.zip", "zip": [{"name": "B_arrayconfig.xml", "text": "TWO"}]}]},
               {"path": "NOSUS_SPA.zip", "zip": [{"name": "a_SUS.ZIP", "text": "x"}]},
               {"path": "GARBAGE_SPA.zip", "text": "not a zip"},
               {"path": "INNER_SPA.zip", "zip": [{"name": "I_sus.zip", "text": "not a zip"}]},
               {"path": "ArrayConfig.xml", "text": "<?xml version=\"1.0\"?>\n  )" + SerialLine("indented") + R"(<Array>\n)" +
             SerialLine("KLM42") + SerialLine("LATER") + R"("},
               {"path": "NoTag.xml", "text": "<Array>\n<DURN:Id>KLM42</DURN:Id>\n"},
               {"path": "NoClose.xml", "text": "<DURN:Id type=\"Property\">KLM42\n"},
               {"path": "data/abc123_1.qbx", "text": "q"},
               {"path": "data/Abc123_2.QBX", "text": "q"},
               {"path": "ABC123/perf.qbz", "text": "z"},
               {"path": "data/other.qbx", "text": "q"},
               {"path": "klm42/one.qbz", "text": "z"}])");
    }

    // Added to the collector, which owns it.
    StatusProbe<KelmTarget>& AddKelm(std::string const& configuration, std::vector<std::string> const& data)
    {
        // The strings are allocated here and the target's constructor empties the list, which the
        // count below confirms. The data files should exist in their listed state before this
        // call, because their sizes are taken when the target is made.
        List<String> paths;
        for (std::string const& name : data)
            paths.Add(new String(In(name)));
        auto* target = new StatusProbe<KelmTarget>(collector.get(), String(In(configuration)), paths);
        EXPECT_EQ(paths.Count(), 0);
        collector->AddTarget(NeverNullTransfer<Target>(target));
        return *target;
    }

    // Maps the path of each regular file under the input folder to its full contents, so comparing
    // two results reveals an added, removed or altered file.
    std::map<std::string, std::string> Inputs() const
    {
        std::map<std::string, std::string> files;
        for (auto const& entry : std::filesystem::recursive_directory_iterator(input.Path()))
            if (entry.is_regular_file())
                files[entry.path().string()] = ReadWholeFile(entry.path().string());
        return files;
    }
};

TEST_F(KelmTargetTest, TheExtractorTakesTheFirstSusZipAndItsFirstConfiguration)
{
    struct Row
    {
        std::string zip;
        std::string storedName;
        std::string error;
    };
    // TWO_SPA.zip has a proper configuration only in B_sus.zip, yet it fails: the search stops at
    // the first matching inner zip. NOSUS_SPA.zip shows that the suffix match is case-sensitive,
    // since a_SUS.ZIP is not found. INNER_SPA.zip gets one step further, because its inner entry
    // is found but does not open as a zip.
    std::vector<Row> rows = {
        {"ABC123_SPA.zip", "X1_X1_arrayconfig.xml", ""},
        {"TWO_SPA.zip", "", "[ERROR] Unable to find the *_arrayconfig.xml file in the sus zip."},
        {"NOSUS_SPA.zip", "", "[ERROR] Unable to find the *._sus.zip file in the original zip."},
        {"GARBAGE_SPA.zip", "", "[ERROR] Failed to open the ZIP for the root ferrow file."},
        {"missing.zip", "", "[ERROR] Failed to open the ZIP for the root ferrow file."},
        {"INNER_SPA.zip", "", "[ERROR] Failed to unzip open the *._sus.zip file from the original zip."},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.zip);
        state.Trace().Clear();
        std::string extracted;
        {
            // The enclosing block ends the extractor's life before the folder is checked again, so
            // that later check covers what its destructor removes.
            KelmExtractArrayConfigFromFerrowZip extractor{String(In(row.zip))};
            EXPECT_EQ(extractor._ok, row.error.empty());
            EXPECT_EQ(Text(extractor._storedName), row.storedName);
            extracted = Text(extractor._extractedPath);
            if (row.error.empty()) {
                EXPECT_EQ(ReadWholeFile(extracted), "<Array>\n" + std::string(
                              "<DURN:Id type=\"Property\">ABC123</DURN:Id>\n</Array>\n"));
                EXPECT_EQ(std::filesystem::path(extracted).parent_path(), std::filesystem::path(temp.Path()));
                // The inner zip's copy is gone already; the configuration stays with the extractor.
                EXPECT_EQ(TemporaryFilesIn(temp.Path()).size(), 1u);
            } else {
                // A failed extraction leaves the path empty, so a caller can't mistake a leftover
                // for a configuration.
                EXPECT_EQ(LogCount(row.error), 1);
                EXPECT_EQ(extracted, "");
            }
        }
        // This holds for failed rows too: no partly extracted copy may stay behind.
        EXPECT_TRUE(TemporaryFilesIn(temp.Path()).empty());
        if (row.zip == "TWO_SPA.zip") {
            EXPECT_EQ(LogCount("[INFO ] A_sus.zip"), 1);
            EXPECT_EQ(LogCount("[INFO ] B_sus.zip"), 0);
        }
    }
}

TEST_F(KelmTargetTest, OneSerialMustRunThroughConfigurationAndDataFiles)
{
    // Taken before the first target is made and compared after the last, to prove that
    // authentication leaves the input files untouched.
    std::map<std::string, std::string> before = Inputs();
    struct Row
    {
        std::string configuration;
        std::vector<std::string> data;
        Outcome outcome;
        std::string log;
    };
    // For a zip the serial comes from its file name and is looked for in the configuration's text;
    // for plain XML it comes from the tagged line. Each data file must then carry it, ignoring
    // case, in its name or its folder: abc123_1.qbx and ABC123/perf.qbz both fit ABC123, but one
    // other.qbx fails the whole set. With no data files, the configuration alone decides.
    std::vector<Row> rows = {
        {"ABC123_SPA.zip", {"data/abc123_1.qbx", "data/Abc123_2.QBX", "ABC123/perf.qbz"}, Complete(), ""},
        {"ABC123_SPA.zip", {}, Complete(), ""},
        {"ABC123_SPA.zip", {"data/abc123_1.qbx", "data/other.qbx"}, Failed(0x20001770, Mismatch),
         "[ERROR] Problem encountered while parsing ferrow ZIP file: " + In("ABC123_SPA.zip")},
        {"ABC123.zip", {"data/abc123_1.qbx"}, Failed(0x20001770, Mismatch),
         "[ERROR] Problem encountered while parsing ferrow ZIP file: " + In("ABC123.zip")},
        {"TWO_SPA.zip", {}, Failed(0x20001770, "Failed to extract the ArrayConfig.xml file from the Ferrow ZIP file: " +
                                                   In("TWO_SPA.zip")),
         "[ERROR] Failed to extract the ArrayConfig.xml from the ferrow ZIP file"},
        {"WRONG_SPB.zip", {}, Failed(0x20001770, Mismatch), "[ERROR] Unable to find serial number WRONG in extracted"},
        // A UTF-16 configuration is a failed read, reported like any other.
        {"UTF16_SPA.zip", {}, Failed(0x20001770, Mismatch),
         "[ERROR] Unable to read contents of extracted ArrayConfig file: "},
        // Only the first 10 MiB are read: enough when the serial is early, a failed read when not.
        {"BIG_SPA.zip", {}, Complete(), "[ERROR] Text file exceeded maximum allowable size."},
        {"LATE_SPA.zip", {}, Failed(0x20001770, Mismatch),
         "[ERROR] Unable to read contents of extracted ArrayConfig file: "},
        {"ArrayConfig.xml", {"klm42/one.qbz"}, Complete(), ""},
        {"ArrayConfig.xml", {"data/abc123_1.qbx"}, Failed(0x20001770, Mismatch), ""},
        {"NoTag.xml", {}, Failed(0x20001770, Mismatch),
         "[ERROR] Unable to find the serial number from the ArrayConfig.xml"},
        {"NoClose.xml", {}, Failed(0x20001770, Mismatch),
         "[ERROR] Unable to find the serial number from the ArrayConfig.xml"},
        {"Missing.xml", {}, Failed(0x20001770, Mismatch), ""},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.configuration + " " + std::to_string(row.data.size()));
        state.Trace().Clear();
        auto& target = AddKelm(row.configuration, row.data);
        // Targets of earlier rows stay in the collector, but Authenticate returns only the reports
        // made during its own call, so each row sees just its own.
        EXPECT_EQ(Authenticate(target), std::vector<Outcome>{row.outcome});
        EXPECT_EQ(target.Status(), row.outcome.kind == "error" ? 4 : 0);
        EXPECT_EQ(Text(target.GetDisplayName()), "");
        // An empty log text means that the row makes no claim about the log. BIG_SPA.zip shows why
        // outcome and log are checked separately: it completes although an error line is written.
        if (!row.log.empty()) {
            EXPECT_EQ(LogCount(row.log), 1);
        }
    }
    EXPECT_EQ(Inputs(), before);
}

TEST_F(KelmTargetTest, TheManifestGetsTheConfigurationThenTheDataFiles)
{
    struct Row
    {
        std::string configuration;
        std::vector<std::string> data;
        bool authenticate;
        std::vector<std::string> entries;
    };
    // The data files' type follows the kind of configuration, not their extension: beside plain
    // XML both .qbx and .qbz become QBX, and beside a zip both become QBZ. They are stored under
    // their bare names without an added suffix, whereas the configuration gains .gz.
    std::vector<Row> rows = {
        {"ArrayConfig.xml",
         {"data/abc123_1.qbx", "ABC123/perf.qbz"},
         false,
         {"KELM", "Instance*/ArrayConfig.xml.gz|KELM_ARRAY_CONFIG", "Instance*/abc123_1.qbx|QBX",
          "Instance*/perf.qbz|QBX"}},
        {"ABC123_SPA.zip",
         {"ABC123/perf.qbz", "data/Abc123_2.QBX"},
         true,
         {"KELM", "Instance*/X1_X1_arrayconfig.xml.gz|KELM_ARRAY_CONFIG", "Instance*/perf.qbz|QBZ",
          "Instance*/Abc123_2.QBX|QBZ"}},
        {"ABC123_SPA.zip", {}, true, {"KELM", "Instance*/X1_X1_arrayconfig.xml.gz|KELM_ARRAY_CONFIG"}},
        // A zip never extracted has no configuration to add, and nothing else is added.
        {"ABC123_SPA.zip", {"data/abc123_1.qbx"}, false, {"KELM"}},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.configuration + " " + std::to_string(row.data.size()));
        state.Trace().Clear();
        auto& target = AddKelm(row.configuration, row.data);
        // Rows with plain XML skip authentication, so the flag is set by hand to let the hand-off
        // use the configuration path directly. The last row gets neither and must end up without a
        // configuration.
        if (row.authenticate)
            EXPECT_EQ(Authenticate(target), std::vector<Outcome>{Complete()});
        else if (row.configuration.find(".xml") != std::string::npos)
            target._plainConfiguration = true;
        ZelvanManifest manifest;
        target.AddZelvanManifestFiles(&manifest);
        std::set<std::string> ids;
        EXPECT_EQ(Entries(manifest, &ids), row.entries);
        // The set is empty when only the asset type was written; otherwise the configuration and
        // data files share one id.
        EXPECT_LE(ids.size(), 1u);
        if (row.entries.size() == 1) {
            EXPECT_EQ(LogCount("[ERROR] KelmTarget::AddZelvanManifestFiles().  No arrayconfig."), 1);
        }
    }
}

// A data file's entry is made only at the hand-off, and held to the size the file had when the
// target was made from the folder's listing: only one empty then is left out as empty; one
// emptied, cut or grown since keeps its listed size, which the package or the upload then holds
// it to; one gone since cannot be measured and fails them.
TEST_F(KelmTargetTest, DataFilesAreHeldToTheSizesTheyWereListedWith)
{
    struct Row
    {
        char const* label;
        size_t listed;
        // -1: deleted.
        long now;
        // The entry's size; none: no entry.
        std::optional<int64_t> size;
    };
    // In the entry, -1 stands for a size that could not be measured, which differs from nullopt,
    // where no entry exists at all. The last row shows that growth after listing does not bring a
    // file back: listed at 0 and now 300 bytes, it is still left out.
    std::vector<Row> const rows = {
        {"unchanged", 5000, 5000, 5000},
        {"emptied since", 5000, 0, 5000},
        {"cut since", 5000, 100, 5000},
        {"grown since", 5000, 9000, 5000},
        {"deleted since", 5000, -1, -1},
        {"empty when listed", 0, 0, std::nullopt},
        {"empty when listed, grown since", 0, 300, std::nullopt},
    };
    // The name contains abc123, so the file passes the serial check against ABC123_SPA.zip and
    // only its size is in play.
    std::string const data = In("data/abc123_h.qbx");
    for (Row const& row : rows) {
        SCOPED_TRACE(row.label);
        state.Trace().Clear();
        // The order is the point of the test: write the listed size, make the target,
        // authenticate, then change the file and hand over. Changing it before AddKelm would alter
        // the listed size itself.
        WriteWholeFile(data, std::string(row.listed, 'q'));
        auto& target = AddKelm("ABC123_SPA.zip", {"data/abc123_h.qbx"});
        EXPECT_EQ(Authenticate(target), std::vector<Outcome>{Complete()});
        if (row.now < 0)
            std::filesystem::remove(data);
        else
            WriteWholeFile(data, std::string(static_cast<size_t>(row.now), 'r'));
        ZelvanManifest manifest;
        target.AddZelvanManifestFiles(&manifest);
        ZelvanManifest::ManifestFile const* entry = nullptr;
        // The manifest also holds the extracted configuration, so the data file's entry is picked
        // out by its source path.
        for (ZelvanManifest::ManifestFile const* file : manifest._files)
            if (Text(file->SourcePath()) == data)
                entry = file;
        ASSERT_EQ(entry != nullptr, row.size.has_value());
        if (entry != nullptr) {
            EXPECT_EQ(entry->_size, *row.size);
        } else {
            EXPECT_EQ(LogCount("Ignoring zero length file Instance"), 1);
        }
        // Clears the way for the next row, which reuses the path. For the row that already deleted
        // the file, remove just returns false.
        std::filesystem::remove(data);
    }
}

TEST_F(KelmTargetTest, TheExtractedConfigurationLivesAsLongAsTheTarget)
{
    auto& target = AddKelm("ABC123_SPA.zip", {"data/abc123_1.qbx"});
    target.BeginAuthenticate(CanBeNull<Credentials>());
    ASSERT_TRUE(collector->PumpUntilCount("OnAutheticationComplete", 1));
    EXPECT_EQ(TemporaryFilesIn(temp.Path()).size(), 1u);
    // Destroying the collector destroys the target, and the extracted file goes with it. The
    // target reference dangles from here on, so only the folder and the log are examined.
    collector.reset();
    EXPECT_TRUE(TemporaryFilesIn(temp.Path()).empty());
    EXPECT_EQ(LogCount("[INFO ] Deleting kelmtarget"), 1);
}

// Derives straight from the shared fixture, so these tests run without the Kelm input files.
class QbxValidationTest : public FileTargetTest
{
};

TEST_F(QbxValidationTest, VersionAndFooterSizeFromTheInflatedHead)
{
    // Version at byte 0 and footer size at byte 24, both big-endian, in the gzip stream's head.
    Make(R"([{"path": "good.qbx", "hex": "00000020)" + std::string(40, '0') + R"(00000098", "gzip": true},
             {"path": "v41.qbx", "hex": "00000029)" + std::string(40, '0') + R"(00010000", "gzip": true},
             {"path": "v31.qbx", "hex": "0000001f)" + std::string(40, '0') + R"(00000098", "gzip": true},
             {"path": "v42.qbx", "hex": "0000002a)" + std::string(40, '0') + R"(00000098", "gzip": true},
             {"path": "footer.qbx", "hex": "00000020)" + std::string(40, '0') + R"(00000097", "gzip": true},
             {"path": "negative.qbx", "hex": "00000020)" + std::string(40, '0') + R"(ffffffff", "gzip": true},
             {"path": "plain.qbx", "hex": "00000020)" + std::string(40, '0') + R"(00000098"}])");
    struct Row
    {
        std::string file;
        bool valid;
        std::string log;
    };
    // The rows sit on the limits: versions 32 (hex 20) and 41 (hex 29) pass while 31 and 42 fail,
    // and a footer of 152 (hex 98) passes while 151 fails. The 40 zero digits are 20 bytes, which
    // after the 4-byte version put the footer size at byte 24. ffffffff has to read as -1, so the
    // size is signed. plain.qbx has the same bytes as good.qbx and fails only for not being
    // compressed.
    std::vector<Row> rows = {
        {"good.qbx", true, ""},
        {"v41.qbx", true, ""},
        {"v31.qbx", false, "[ERROR] Invalid QBX version: 31"},
        {"v42.qbx", false, "[ERROR] Invalid QBX version: 42"},
        {"footer.qbx", false, "[ERROR] Invalid footer size: 151"},
        {"negative.qbx", false, "[ERROR] Invalid footer size: -1"},
        {"plain.qbx", false, "[ERROR] Failed to decompress header of QBX file " + In("plain.qbx")},
        {"missing.qbx", false, "[ERROR] Failed to open QBX file " + In("missing.qbx")},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.file);
        state.Trace().Clear();
        QbxValidation check{String(In(row.file))};
        EXPECT_EQ(check.IsValid(), row.valid);
        // The opening line is logged once even for a file that does not exist, so it says that a
        // check began, not that the file was opened.
        EXPECT_EQ(LogCount("[INFO ] Validating QBX file " + In(row.file) + " ..."), 1);
        if (!row.log.empty()) {
            EXPECT_EQ(LogCount(row.log), 1);
        }
    }
}

} // namespace
