/*
 * Tests a parser that receives a multipath device listing line by line and builds one record per
 * device. A record starts with header lines of keys and values; after a ruler, the lines are path
 * rows of nine columns. What a line means depends on the lines before it, so the tests feed
 * complete sequences through Parse(). Device() and Join() compose those sequences, and
 * HeaderOnly() leaves out the ruler to study header lines alone. Results are converted to
 * std::string before they are compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Collecting/Unix/Linux/Parse/SkarnelConfigParser.h"
#include "Core/Strings/String.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

using Qorva::Test::Text;

// Uses a new parser per call, so no open record leaks from one case into the next. AddLine() must
// accept all lines given here, including malformed rows and text it doesn't recognise.
std::vector<SkarnelConfig> Parse(std::vector<std::string> const& lines)
{
    SkarnelConfigParser parser;
    for (std::string const& line : lines) {
        EXPECT_TRUE(parser.AddLine(String(line))) << line;
    }
    // No call marks the end of input: a record still open after the last line is part of the
    // result.
    return parser.GetConfig();
}

std::vector<std::string> Words(IString const& text)
{
    std::vector<std::string> words;
    for (String const& word : SplitWords(text))
        words.push_back(Text(word));
    return words;
}

// Copies the columns as they are, so a refused row shows up as nine empty strings and not as an
// empty list.
std::vector<std::string> Columns(SkarnelPath const& path)
{
    std::vector<std::string> columns;
    for (String const& column : path.columns)
        columns.push_back(Text(column));
    return columns;
}

// Two lines of '=' enclose two heading lines. None of the four may turn into a path row: the tests
// expect exactly as many rows as they put below the ruler.
const std::vector<std::string> Ruler = {
    "==============================================================================",
    "--------------- Host ---------------   - Stor -   -- I/O Path --  -- Stats ---",
    "###  HW Path               I/O Paths    Interf.   Mode    State   Q-IOs Errors",
    "==============================================================================",
};

// Builds the block of one device. The same wwn goes into two headers, once with a LUN suffix, so a
// mix-up of the two fields is noticed. No blank line is added at the end; separators are up to the
// caller.
std::vector<std::string> Device(const std::string& pseudo, const std::string& wwn, std::vector<std::string> const& rows)
{
    std::vector<std::string> lines = {
        "Pseudo name=" + pseudo,
        "Arvel ID=APM00112233445",
        "Calbrinox ID=[SG_host01]",
        "Logical device ID=" + wwn + " [LUN 12]",
        "Device WWN=" + wwn,
        "state=alive; policy=CLAROpt; priority=0; queued-IOs=3; protocol=FC",
        "Owner: default=SP A, current=SP B\tArray failover mode: 4",
    };
    // The ruler has to come between headers and rows, because a row above it would be taken as a
    // header line.
    lines.insert(lines.end(), Ruler.begin(), Ruler.end());
    lines.insert(lines.end(), rows.begin(), rows.end());
    return lines;
}

// Adds nothing between the blocks. A blank line must be passed as a block of its own, which lets
// the boundary cases choose the exact number of blank lines.
std::vector<std::string> Join(std::vector<std::vector<std::string>> const& blocks)
{
    std::vector<std::string> lines;
    for (auto const& block : blocks)
        lines.insert(lines.end(), block.begin(), block.end());
    return lines;
}

TEST(SkarnelConfigParser, TwoDevicesWithTheirHeadersAndRows)
{
    std::vector<SkarnelConfig> configs = Parse(Join({
        Device("skpowera", "600601601F2029001A2B", {"   1 qla2xxx   sdc   SP A0   active  alive   0   0",
                                                    "   2 qla2xxx   sdd   SP B1   active  alive   0   0"}),
        {""},
        Device("skpowerb", "600601601F2029009999", {"   1 lpfc      sde   SP A1   active  alive   0   0"}),
    }));
    // Stops the test on a wrong count, since the records are indexed below.
    ASSERT_EQ(configs.size(), 2u);
    SkarnelConfig const& a = configs[0];
    EXPECT_EQ(Text(a.pseudoName), "skpowera");
    EXPECT_EQ(Text(a.arvelId), "APM00112233445");
    EXPECT_EQ(Text(a.calbrinoxId), "[SG_host01]");
    // The value is everything after the '=', with the bracketed suffix.
    EXPECT_EQ(Text(a.logicalDeviceId), "600601601F2029001A2B [LUN 12]");
    EXPECT_EQ(Text(a.deviceWwn), "600601601F2029001A2B");
    EXPECT_EQ(Text(a.state), "alive");
    EXPECT_EQ(Text(a.policy), "CLAROpt");
    EXPECT_EQ(Text(a.queuedIos), "3");
    EXPECT_EQ(Text(a.protocol), "FC");
    EXPECT_EQ(Text(a.defaultOwner), "SP A");
    EXPECT_EQ(Text(a.currentOwner), "SP B");
    EXPECT_EQ(Text(a.arrayFailoverMode), "4");
    ASSERT_EQ(a.paths.size(), 2u);
    // "SP A0" is two words and fills two columns, which is how the row reaches nine.
    EXPECT_EQ(Columns(a.paths[0]), (std::vector<std::string>{"1", "qla2xxx", "sdc", "SP", "A0", "active", "alive", "0", "0"}));
    // The native device is the third column of the row.
    EXPECT_EQ(Text(a.paths[1].NativeDevice()), "sdd");
    EXPECT_EQ(Text(configs[1].pseudoName), "skpowerb");
    ASSERT_EQ(configs[1].paths.size(), 1u);
    EXPECT_EQ(Text(configs[1].paths[0].NativeDevice()), "sde");
}

TEST(SkarnelConfigParser, RecordBoundaries)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> lines;
        // One name per expected record, with an empty string for a record that has no pseudo name
        // line.
        std::vector<std::string> pseudoNames;
        // Runs parallel to pseudoNames; both must have the same length, as one index serves both.
        std::vector<size_t> rowCounts;
    };
    const std::vector<std::string> row = {"1 drv sdx A 1 active ok 0 0"};
    // A blank line ends a record, and a further blank line makes an empty one: after device a, the
    // first blank ends a, the second yields the empty record, and b becomes the third. A blank
    // line at the very end adds nothing. After a row, a pseudo name line also starts a new record
    // without any blank line. Unrecognised text alone still produces one empty record.
    const Case cases[] = {
        {"empty listing", {}, {}, {}},
        {"two blank lines between devices", Join({Device("a", "w1", row), {"", ""}, Device("b", "w2", row)}), {"a", "", "b"}, {1, 0, 1}},
        {"a pseudo line right after a row", Join({Device("a", "w1", row), Device("b", "w2", row)}), {"a", "b"}, {1, 1}},
        {"a blank first line", Join({{""}, Device("a", "w1", row)}), {"", "a"}, {0, 1}},
        {"a trailing blank line", Join({Device("a", "w1", row), {""}}), {"a"}, {1}},
        {"lines before a ruler stay headers", {"Pseudo name=a", "1 drv sdx A 1 active ok 0 0"}, {"a"}, {0}},
        {"the shell's error only", {"bash: kolbex: command not found"}, {""}, {0}},
    };
    for (const Case& c : cases) {
        std::vector<SkarnelConfig> configs = Parse(c.lines);
        // Ends the test on a mismatch, which keeps the indexing below within both lists.
        ASSERT_EQ(configs.size(), c.pseudoNames.size()) << c.what;
        for (size_t i = 0; i < configs.size(); ++i) {
            EXPECT_EQ(Text(configs[i].pseudoName), c.pseudoNames[i]) << c.what << " record " << i;
            EXPECT_EQ(configs[i].paths.size(), c.rowCounts[i]) << c.what << " record " << i;
        }
    }

    // The empty middle record has every member empty.
    std::vector<SkarnelConfig> configs = Parse(Join({Device("a", "w1", row), {"", ""}, Device("b", "w2", row)}));
    ASSERT_EQ(configs.size(), 3u);
    SkarnelConfig const& middle = configs[1];
    for (String const* member : {&middle.pseudoName, &middle.arvelId, &middle.calbrinoxId, &middle.logicalDeviceId,
                                 &middle.deviceWwn, &middle.state, &middle.policy, &middle.queuedIos, &middle.protocol,
                                 &middle.defaultOwner, &middle.currentOwner, &middle.arrayFailoverMode})
        EXPECT_TRUE(member->empty());

    // A null line ends a record as an empty one does.
    SkarnelConfigParser parser;
    // Feeds the parser directly because Parse() makes its strings from std::string and so can't
    // pass a default-constructed one.
    EXPECT_TRUE(parser.AddLine(String("Pseudo name=a")));
    EXPECT_TRUE(parser.AddLine(String()));
    EXPECT_TRUE(parser.AddLine(String("Pseudo name=b")));
    // Asking for the records doesn't use them up: the next line calls GetConfig() again and finds
    // the same second record.
    ASSERT_EQ(parser.GetConfig().size(), 2u);
    EXPECT_EQ(Text(parser.GetConfig()[1].pseudoName), "b");
}

// Puts the given lines under a pseudo name line and returns the single record. Without a ruler
// they are all read as headers, whatever they look like.
SkarnelConfig HeaderOnly(std::vector<std::string> lines)
{
    lines.insert(lines.begin(), "Pseudo name=p");
    std::vector<SkarnelConfig> configs = Parse(lines);
    // EXPECT and not ASSERT, because gtest's fatal assertions work only in functions returning
    // void. The next line therefore has to cope with an empty list itself.
    EXPECT_EQ(configs.size(), 1u);
    return configs.empty() ? SkarnelConfig() : configs[0];
}

TEST(SkarnelConfigParser, HeaderLines)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> lines;
        const char* state;
        // Pieces of the state line end at a semicolon, but a later key counts only with a blank
        // before it: "state=ok;policy=p1" yields the state "ok" and no policy.
        const char* policy;
        const char* queued;
        const char* protocol;
        // nullptr stands for the 5000-byte value of the last case, which the comparison below
        // builds itself.
        const char* wwn;
    };
    // Keys must start the line in exact case, so a leading blank or a lower-case letter leaves the
    // field empty. Values aren't trimmed, and a repeated key replaces the earlier value.
    const Case cases[] = {
        {"state line with a priority piece", {"state=ok; policy=p1; priority=0; queued-IOs=3"}, "ok", "p1", "3", "", ""},
        {"pieces without their blank", {"state=ok;policy=p1;queued-IOs=3;protocol=FC"}, "ok", "", "", "", ""},
        {"empty pieces", {"state=;; policy=;;"}, "", "", "", "", ""},
        {"a later key overwrites", {"Device WWN=first", "Device WWN=second"}, "", "", "", "", "second"},
        {"key in lower case", {"device WWN=x"}, "", "", "", "", ""},
        {"key after a blank", {" Device WWN=x", " state=ok"}, "", "", "", "", ""},
        {"value kept as it stands", {"Device WWN= 6006 \t"}, "", "", "", "", " 6006 \t"},
        {"a 5 KB value", {"Device WWN=" + std::string(5000, 'w')}, "", "", "", "", nullptr},
    };
    for (const Case& c : cases) {
        SkarnelConfig config = HeaderOnly(c.lines);
        EXPECT_EQ(Text(config.state), c.state) << c.what;
        EXPECT_EQ(Text(config.policy), c.policy) << c.what;
        EXPECT_EQ(Text(config.queuedIos), c.queued) << c.what;
        EXPECT_EQ(Text(config.protocol), c.protocol) << c.what;
        EXPECT_EQ(Text(config.deviceWwn), c.wwn ? std::string(c.wwn) : std::string(5000, 'w')) << c.what;
    }
}

TEST(SkarnelConfigParser, OwnerLinesStayInsideTheLine)
{
    struct Case
    {
        const char* what;
        const char* line;
        const char* defaultOwner;
        const char* currentOwner;
        const char* failover;
    };
    // A value runs up to the next marker or the end of the line, in whichever order the markers
    // come, so the reversed line still gives A, B and 1. A marker counts only when complete: if
    // the blank after "mode:" is missing, that text stays part of the current owner.
    const Case cases[] = {
        {"both markers", "Owner: default=A, current=B\tArray failover mode: 1", "A", "B", "1"},
        {"no current marker", "Owner: default=A\tArray failover mode: 1", "A", "", "1"},
        {"no failover marker", "Owner: default=A, current=B", "A", "B", ""},
        {"neither marker", "Owner: default=A", "A", "", ""},
        {"key only", "Owner: default=", "", "", ""},
        {"markers in the other order", "Owner: default=A\tArray failover mode: 1, current=B", "A", "B", "1"},
        {"markers at the very end", "Owner: default=A, current=\tArray failover mode: ", "A", "", ""},
        {"failover marker without its blank", "Owner: default=A, current=B\tArray failover mode:", "A", "B\tArray failover mode:", ""},
    };
    for (const Case& c : cases) {
        // The first line fills all three fields with "old", so a marker missing from the second
        // line has to clear its field and not keep the earlier value.
        SkarnelConfig config = HeaderOnly({"Owner: default=old, current=old\tArray failover mode: old", c.line});
        EXPECT_EQ(Text(config.defaultOwner), c.defaultOwner) << c.what;
        EXPECT_EQ(Text(config.currentOwner), c.currentOwner) << c.what;
        EXPECT_EQ(Text(config.arrayFailoverMode), c.failover) << c.what;
    }
}

TEST(SkarnelConfigParser, PathRows)
{
    const std::vector<std::string> nine = {"1", "drv", "sdx", "A", "1", "active", "ok", "0", "0"};
    // What a row with too few words becomes: nine empty columns, never the words that could be
    // read.
    const std::vector<std::string> empty(9, "");
    struct Case
    {
        const char* what;
        std::string row;
        std::vector<std::string> columns;
    };
    // The first nine words count and further ones are dropped. Trailing separators add no column.
    // Below the ruler a header key gets no special treatment as a row: "Device WWN=600601" is just
    // two words, too few for a path.
    const Case cases[] = {
        {"nine words", "1 drv sdx A 1 active ok 0 0", nine},
        {"trailing blanks", "1 drv sdx A 1 active ok 0 0   ", nine},
        {"trailing comma", "1 drv sdx A 1 active ok 0 0,", nine},
        {"mixed separators", "\t1,drv;sdx  A\r1 active ok 0 0", nine},
        {"more words", "1 drv sdx A 1 active ok 0 0 extra words", nine},
        {"eight words", "1 drv sdx A 1 active ok 0", empty},
        {"a header key in the table", "Device WWN=600601", empty},
        {"a 5 KB word", std::string(5000, 'z') + " drv sdx A 1 active ok 0 0",
         {std::string(5000, 'z'), "drv", "sdx", "A", "1", "active", "ok", "0", "0"}},
    };
    for (const Case& c : cases) {
        std::vector<SkarnelConfig> configs = Parse(Join({Device("p", "w", {c.row})}));
        ASSERT_EQ(configs.size(), 1u) << c.what;
        // A refused row still takes its place in the list, so the number of paths equals the
        // number of rows in the listing.
        ASSERT_EQ(configs[0].paths.size(), 1u) << c.what;
        EXPECT_EQ(Columns(configs[0].paths[0]), c.columns) << c.what;
    }
}

TEST(SkarnelConfigParser, SplitWords)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::vector<std::string> words;
    };
    // Separators are blank, tab, comma, semicolon, carriage return and line feed; a run of them
    // counts as one, and none yields an empty word. The literal with \x01 is written in two parts
    // because the escape would otherwise swallow the following b as a hexadecimal digit.
    const Case cases[] = {
        {"separators around a, b and c", ",;\t a\r\n,b ; c;\n", {"a", "b", "c"}},
        {"separators only", " ,;\t\r\n", {}},
        {"empty", "", {}},
        {"other control bytes belong to words", "a\x01" "b\vc d", {"a\x01" "b\vc", "d"}},
        {"quotes are plain bytes", "\"a b\"", {"\"a", "b\""}},
        {"repeated word", "x x", {"x", "x"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Words(String(c.text)), c.words) << c.what;
    }
    // A null text gives an empty list, the same as an empty one.
    EXPECT_TRUE(SplitWords(String()).empty());
}

} // namespace
} // namespace Qorva
