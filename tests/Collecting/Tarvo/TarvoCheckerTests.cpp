/*
 * Checks the reading of brondi_db.bin files and of telemetry files against small files built from
 * JSON descriptions. Most tests run a table of rows: the files are made first, then for each row
 * the trace is cleared, a new reader is given the file's path, and its result is compared together
 * with the log line it leaves. The version, the search for an identifier and the list of marked
 * identifiers go through ValidateBrondiDb, while the identifier of a telemetry file comes from its
 * head or its name through GetCalIdFromTarvoTelemetryFile. Several files place their data across a
 * 1 MiB offset or at the edge of a 128-byte head, where a reader working in pieces could go wrong.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Collecting/Tarvo/GetCalIdFromTarvoTelemetryFile.h"
#include "Collecting/Tarvo/ValidateBrondiDb.h"
#include "TargetFramework/Targets/Files/FileTargetTesting.h"

using namespace Qorva;
using namespace Qorva::Test;

namespace {

class TarvoCheckerTest : public FileTargetTest
{
};

// A version word counts as big-endian when that reading gives a major from 7 to 10, otherwise it
// is read as little-endian. Version 7.6.12 is the word 0x0706000C; stored little-endian and read
// big-endian it is 0x0C000607, whose major 12 is out of range, so the second reading is taken and
// gives 7.6 again.
TEST_F(TarvoCheckerTest, TheVersionWordIsReadBigEndianThenLittleEndian)
{
    struct Row
    {
        std::string name;
        std::string spec;
        bool supported;
        std::string log;
        // 0 marks a row that yields no usable version; its fields are then not compared.
        int major;
        int minor;
    };
    std::vector<Row> rows = {
        {"be76", R"("brondi": {"version": [7, 6, 12]})", true, "[INFO ] Brondi_db.bin version 7.6", 7, 6},
        {"le76", R"("brondi": {"version": [7, 6, 12], "order": "little"})", true, "Brondi_db.bin version 7.6", 7, 6},
        {"be75", R"("brondi": {"version": [7, 5, 0]})", false, "[INFO ] Version is not supported.", 7, 5},
        {"be10", R"("brondi": {"version": [10, 0, 0]})", true, "Brondi_db.bin version 10.0", 10, 0},
        // Neither order gives 7 to 10: the little-endian reading stands.
        {"be11", R"("brondi": {"version": [11, 2, 0]})", false, "[INFO ] Brondi_db.bin version is not supported.", 0,
         0},
        {"be6", R"("brondi": {"version": [6, 9, 0]})", false, "[INFO ] Brondi_db.bin version is not supported.", 0, 0},
        {"short", R"("brondi": {"size": 511})", false, "[ERROR] File is insufficient size for a brondi_db.bin file", 0,
         0},
        {"magic", R"("brondi": {"magic": "DEDEDEDF"})", false, "[ERROR] Invalid brondi_db.bin header", 0, 0},
        {"bigger", R"("brondi": {"version": [8, 1, 0]}, "append": "more after the header")", true,
         "Brondi_db.bin version 8.1", 8, 1},
    };
    // Builds one JSON array for all rows. The text is one character long only while it holds just
    // the "[", so the first entry gets no comma before it.
    std::string spec = "[";
    for (Row const& row : rows)
        spec += std::string(spec.size() > 1 ? "," : "") + R"({"path": ")" + row.name + R"(", )" + row.spec + "}";
    Make(spec + "]");
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this the counts below would include lines logged for earlier rows.
        state.Trace().Clear();
        ValidateBrondiDb database{String(In(row.name))};
        EXPECT_EQ(database.IsVersionSupported(), row.supported);
        EXPECT_EQ(LogCount(row.log), 1);
        if (row.major != 0) {
            EXPECT_EQ(database._major, row.major);
            EXPECT_EQ(database._minor, row.minor);
        }
        // Read once.
        state.Trace().Clear();
        // The same answer with an empty log shows that the second call works from the stored
        // result and does not go back to the file.
        EXPECT_EQ(database.IsVersionSupported(), row.supported);
        EXPECT_TRUE(Log().empty());
    }
    ValidateBrondiDb missing{String(In("missing"))};
    EXPECT_FALSE(missing.IsVersionSupported());
    EXPECT_EQ(LogCount("[ERROR] Failed to open the file " + In("missing")), 1);
}

TEST_F(TarvoCheckerTest, VersionFields)
{
    struct Row
    {
        uint32_t word;
        int build, major, minor;
    };
    // The top byte is the major, the next the minor and the low 16 bits the build: 0x0706000C
    // gives 7, 6 and 12. The major is signed, so 0xFF becomes -1 and 0x80 becomes -128, while the
    // build is unsigned and 0xFFFF stays 65535.
    for (Row row : {Row{0x0706000C, 12, 7, 6}, Row{0xFF01FFFF, 0xFFFF, -1, 1}, Row{0x80000000, 0, -128, 0}}) {
        int32_t build = 0, major = 0, minor = 0;
        ValidateBrondiDb::ExtractVersionFields(row.word, build, major, minor);
        EXPECT_EQ(build, row.build) << std::hex << row.word;
        EXPECT_EQ(major, row.major) << std::hex << row.word;
        EXPECT_EQ(minor, row.minor) << std::hex << row.word;
    }
}

TEST_F(TarvoCheckerTest, TheIdentifierIsFoundAnywhereWithoutItsLeadingZeros)
{
    // The offset of 1 MiB that the long files are built around. In "straddle" five digits of the
    // identifier lie before it and seven after. In "afterstraddle" a false start, "12345x",
    // crosses it, and the real identifier follows.
    int const piece = 1 << 20;
    Make(R"([{"path": "partial", "text": "xx1123xx"},
             {"path": "repeats", "text": "1212123"},
             {"path": "start", "text": "123456789012 rest"},
             {"path": "end", "text": "rest 123456789012"},
             {"path": "straddle", "pad_to": )" + std::to_string(piece - 5) + R"(, "append": "123456789012tail"},
             {"path": "afterstraddle", "pad_to": )" + std::to_string(piece - 3) + R"(, "append": "12345x123456789012"},
             {"path": "near", "text": "12345678901 12345678901"},
             {"path": "empty", "text": ""}])");
    struct Row
    {
        std::string file;
        std::string id;
        bool found;
    };
    // "repeats" needs a search that can fall back: in 1212123 the attempt from the first character
    // fails at the fifth, and 12123 starts at the third, inside what was already matched. "near"
    // holds eleven of the twelve digits twice, which must not add up to a match. Blanks are not
    // trimmed, so the zero in "  0123 " is not a leading one and the text is looked for as it
    // stands.
    std::vector<Row> rows = {
        {"partial", "123", true},
        {"partial", "000123", true},
        {"repeats", "12123", true},
        {"start", "0123456789012", true},
        {"end", "123456789012", true},
        {"straddle", "123456789012", true},
        {"afterstraddle", "123456789012", true},
        {"near", "123456789012", false},
        {"partial", "  0123 ", false},
        {"empty", "1", false},
        // Nothing left to look for is found at once.
        {"empty", "0000", true},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.file + " " + row.id);
        state.Trace().Clear();
        ValidateBrondiDb database{String(In(row.file))};
        EXPECT_EQ(database.DoesFileContainCalId(String(row.id)), row.found);
        EXPECT_EQ(LogCount(row.found ? "[INFO ] Found calId in brondi_db.bin file."
                                     : "[ERROR] Did not find calId in brondi_db.bin file."),
                  1);
    }
    // A file that cannot be opened gives false with an error of its own, not the line for an
    // identifier that was looked for and not found.
    ValidateBrondiDb missing{String(In("missing"))};
    EXPECT_FALSE(missing.DoesFileContainCalId(String("1")));
    EXPECT_EQ(LogCount("[ERROR] Failed to open the file " + In("missing")), 1);
}

TEST_F(TarvoCheckerTest, TheTarvo3ListHoldsEachMarkedIdentifierOnce)
{
    int const piece = 1 << 20;
    // An identifier is CLID and twelve digits. The second one is dropped for its x, the repeated
    // first one is listed once, and CLID12345 ends with the file after five digits. The one ending
    // in 4 starts six bytes before the 1 MiB offset, so its mark and two digits lie before it and
    // ten digits after.
    Make(R"([{"path": "db", "brondi": {}, "text": "CLID000000000001 CLID00000000002x CLID000000000003 CLID000000000001",
              "pad_to": )" + std::to_string(piece - 6) + R"(, "append": "CLID000000000004 CLID12345"}])");
    List<String> ids;
    // An entry from before the call must not be in the result: the list is emptied and not added
    // to.
    ids.Add(new String("stale"));
    ValidateBrondiDb database{String(In("db"))};
    database.GetTarvo3CalIdList(ids);
    std::vector<std::string> texts;
    for (String* id : ids)
        texts.push_back(Text(*id));
    // The order is that of the first appearance in the file, and the leading zeros are kept here.
    EXPECT_EQ(texts, (std::vector<std::string>{"000000000001", "000000000003", "000000000004"}));
}

TEST_F(TarvoCheckerTest, TelemetryHeadsGiveTheirIdentifier)
{
    // In late.ttp the tag starts at byte 110 and its digits at 122; the closing bracket is at 137,
    // beyond the head that is read. In zero.ttp a zero byte stands before the tag, which is then
    // not found. The .dcf.gz files are empty because their identifier comes from the file name.
    Make(R"([{"path": "a.ttp", "text": "<TTP><Calbrinox: 000123456789 ><rest/>"},
             {"path": "b.TTP.GZ", "text": "<TTP><Calbrinox:  42>", "pad_to": 5000, "gzip": true},
             {"path": "notag.ttp", "text": "<TTP><Calbrinox 1>"},
             {"path": "late.ttp", "pad_to": 110, "append": "<Calbrinox: 123456789012345>"},
             {"path": "zero.ttp", "hex": "00", "text": "<Calbrinox: 1>"},
             {"path": "c.btp", "btp": {"calid": "000777"}},
             {"path": "d.btp.gz", "btp": {"calid": "ABC", "at": 60}, "gzip": true},
             {"path": "tight.btp", "btp": {"calid": "123456789", "at": 84, "size": 128}},
             {"path": "count0.btp", "btp": {"calid": "", "count": 0}},
             {"path": "far.btp", "btp": {"calid": "12345678901234567890", "at": 100}},
             {"path": "short.btp", "btp": {"calid": "123456789", "at": 0, "size": 40}},
             {"path": "countcut.btp", "btp": {"calid": "1", "at": 103, "size": 200}},
             {"path": "big.btp", "btp": {"calid": "12", "count": 255}},
             {"path": "late.btp", "btp": {"calid": "1", "at": 120}},
             {"path": "none.btp", "text": "no pattern here"},
             {"path": "bad.ttp.gz", "text": "not gzip"},
             {"path": "20240101_1200_000123456789_x.dcf.gz", "text": ""},
             {"path": "20240101_1200_x.dcf.gz", "text": ""},
             {"path": "a.txt", "text": "<Calbrinox: 1>"}])");
    struct Row
    {
        std::string file;
        std::string id;
        std::string log;
    };
    // TTP and BTP identifiers keep their leading zeros, while the one from a .dcf.gz name loses
    // them: 000123456789 becomes 123456789. missing.btp is not among the files made above, so
    // opening it fails. A row with an empty log text asks for no line beyond the opening one.
    std::vector<Row> rows = {
        {"a.ttp", "000123456789", "[INFO ] Parsed TTP CalID: 000123456789"},
        {"b.TTP.GZ", "42", "[INFO ] Parsed TTP CalID: 42"},
        {"notag.ttp", "", "[ERROR] Failed to find the <Calbrinox: tag in the TTP file."},
        {"late.ttp", "", "[ERROR] Failed to find the closing bracket of the calbrinox tag in TTP file."},
        {"zero.ttp", "", "[ERROR] Failed to find the <Calbrinox: tag in the TTP file."},
        {"c.btp", "000777", "[INFO ] Parsed BTP CalID: 000777"},
        {"d.btp.gz", "ABC", "[INFO ] Parsed BTP CalID: ABC"},
        // The last code unit ends at byte 128.
        {"tight.btp", "123456789", "[INFO ] Parsed BTP CalID: 123456789"},
        {"count0.btp", "", "[ERROR] Invalid BTP format."},
        // Code units past the 128 bytes read, or past the end of a short file.
        {"far.btp", "", "[ERROR] Invalid BTP format."},
        {"short.btp", "", "[ERROR] Invalid BTP format."},
        {"countcut.btp", "", "[ERROR] Invalid BTP format."},
        {"big.btp", "", "[ERROR] Invalid BTP format."},
        {"late.btp", "", "[ERROR] Failed to find CAL ID pattern in BTP file."},
        {"none.btp", "", "[ERROR] Failed to find CAL ID pattern in BTP file."},
        {"bad.ttp.gz", "", "[ERROR] GZIP decompression of file \"" + In("bad.ttp.gz") + "\" failed."},
        {"missing.btp", "", "[ERROR] Failed to open file " + In("missing.btp")},
        {"20240101_1200_000123456789_x.dcf.gz", "123456789", ""},
        {"20240101_1200_x.dcf.gz", "",
         "[ERROR] Filename \"20240101_1200_x.dcf.gz\" is not in YYYYMMDD_HHMM_############_*.dcf.gz format"},
        {"a.txt", "", "[ERROR] " + In("a.txt") + " is not a valid TARVO telemetry filename"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.file);
        state.Trace().Clear();
        GetCalIdFromTarvoTelemetryFile telemetry{String(In(row.file))};
        telemetry.Parse();
        // The flag and the text must agree: a file that gives no identifier leaves the text empty
        // and the flag false.
        EXPECT_EQ(telemetry._found, !row.id.empty());
        EXPECT_EQ(Text(telemetry._calId), row.id);
        // Index 0 means that this is the first line logged, also for a file that is then refused
        // because of its name.
        EXPECT_EQ(LogIndex("[INFO ] Validating TARVO telemetry file \"" + In(row.file) + "\""), 0);
        if (!row.log.empty()) {
            EXPECT_EQ(LogCount(row.log), 1);
        }
    }
}

} // namespace
