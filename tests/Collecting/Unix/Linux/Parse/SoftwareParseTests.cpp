/*
 * Feeds sample output of Linux commands and /proc files to the parsers for packages, process
 * counters, process sections and graphics cards, and compares the results with literal expected
 * values. Most tests walk a table of cases and stream the input or a case label into the failure
 * message. The process part builds up in layers: first a single stat, statm or io line, then the
 * batching of ids, then a ProcessSectionReader that is given whole sections line by line and hands
 * back rows. Section and Join build that reader's input. Cases share no state, as each one starts
 * with a fresh row, field set or reader.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Collecting/Unix/Linux/Parse/LspciGpu.h"
#include "Collecting/Unix/Linux/Parse/PackageListing.h"
#include "Collecting/Unix/Linux/Parse/ProcPidFiles.h"
#include "Collecting/Unix/Linux/Parse/ProcessSections.h"

namespace Qorva {
namespace {

using Lines = std::vector<std::string>;

// A line is usable when exactly two pieces are left after splitting at the colons and dropping
// empty ones. So "a::b" passes with a and b, "name:" fails with one piece, and "libfoo:1:2.3-4"
// fails with three. The same count turns away the shell's error text, which falls into four
// pieces.
TEST(PackageListing, NameVersionLines)
{
    struct Case
    {
        std::string line;
        bool usable;
        const char* name;
        const char* version;
    } const cases[] = {
        {"bash:4.2.46", true, "bash", "4.2.46"},
        {"myapp:1.0", true, "myapp", "1.0"},
        {"acme-agent:2.1", true, "acme-agent", "2.1"},
        // Empty pieces are dropped before counting.
        {"a::b", true, "a", "b"},
        {":a:b:", true, "a", "b"},
        // Pieces are not trimmed.
        {" my app : 1 ", true, " my app ", " 1 "},
        // A version with an epoch is not usable.
        {"libfoo:1:2.3-4", false, "", ""},
        {"nocolon", false, "", ""},
        {"name:", false, "", ""},
        {"", false, "", ""},
        {"sh: 1: rpm: not found", false, "", ""},
        {std::string(5000, 'p') + ":1", true, nullptr, "1"},
    };
    // Messages show only the first 40 characters, as one of the lines is over 5000 long.
    for (auto const& c : cases) {
        PackageRow row;
        EXPECT_EQ(ParsePackageLine(c.line, row), c.usable) << c.line.substr(0, 40);
        if (c.usable) {
            EXPECT_EQ(row.version, c.version) << c.line.substr(0, 40);
            // A null name marks the 5000-character case, where only the version is compared.
            if (c.name) {
                EXPECT_EQ(row.name, c.name) << c.line.substr(0, 40);
            }
        }
    }
}

// Dashes that follow a digit belong to the version. In "app-misc-tool-1.2.3-r1" the last dash
// comes after the 3 and is passed over, so the split falls on the one after "tool". "foo2-3" has
// only a dash after a digit and "-1.0" has nothing before its dash, so neither splits. "name-"
// does split, with an empty version.
TEST(PackageListing, GentooSplitAtTheLastDashNotAfterADigit)
{
    struct Case
    {
        const char* line;
        bool split;
        const char* name;
        const char* version;
    } const cases[] = {
        {"app-misc-tool-1.2.3-r1", true, "app-misc-tool", "1.2.3-r1"},
        {"bash-5.1_p16-r2", true, "bash", "5.1_p16-r2"},
        {"gcc-12.2.1_p20230121-r1", true, "gcc", "12.2.1_p20230121-r1"},
        {"foo2-3", false, "", ""},
        {"python-3.11", true, "python", "3.11"},
        {"name-", true, "name", ""},
        {"-1.0", false, "", ""},
        {"noversion", false, "", ""},
        {"my tool-1.0", true, "my tool", "1.0"},
        {"", false, "", ""},
    };
    for (auto const& c : cases) {
        PackageRow row;
        EXPECT_EQ(ParseGentooPackageLine(c.line, row), c.split) << c.line;
        if (c.split) {
            EXPECT_EQ(row.name, c.name) << c.line;
            EXPECT_EQ(row.version, c.version) << c.line;
        }
    }
}

// Counting from the state letter behind the last ')', the page faults are the 10th value and the
// user and system times the 12th and 13th. For the bash line that gives 7, and 150 + 25 = 175. A
// line that stops before these values, or holds a word in place of one, is refused.
TEST(ProcPidFiles, StatLines)
{
    struct Case
    {
        std::string line;
        bool read;
        // Checked for refused lines too: the pid is read first, so "25742 (a" still yields 25742,
        // while a line that does not start with a number leaves 0.
        uint32_t pid;
        // Null stands for the name of 5000 letters n, which is compared separately below.
        const char* name;
        uint64_t pageFaults;
        uint64_t cpuTime;
    } const cases[] = {
        {"42 (bash) S 1 42 42 0 42 0 500 200 7 3 150 25 0 0 20 0 1 0 100 1000 200", true, 42, "bash", 7, 175},
        {"123 (my (odd) name) S 1 123 123 0 -1 4194560 10 0 4 0 30 12 0 0 20 0 1 0", true, 123, "my (odd) name", 4, 42},
        // A process that called itself "x) R 1 1 1 1 1 1": its counters are read after the last
        // ')', not from inside its name.
        {"77 (x) R 1 1 1 1 1 1) S 1 77 77 0 -1 4194304 90 0 5 0 11 22 0 0 20 0", true, 77, "x) R 1 1 1 1 1 1", 5, 33},
        // The whole stat file of a name with line feeds and the inventory's markers.
        {"25742 (a\nDONE\nPROCSTAT) S 1 25742 25742 0 -1 4194560 10 0 6 0 7 8 0 0 20 0", true, 25742,
         "a\nDONE\nPROCSTAT", 6, 15},
        {"8 (\n) S 1 8 8 0 -1 4194560 10 0 1 0 2 3 0 0 20 0", true, 8, "\n", 1, 5},
        {"9 () S 1 9 9 0 -1 4194560 10 0 1 0 2 3 0 0 20 0", true, 9, "", 1, 5},
        // The first line of such a file alone, and lines whose parentheses do not pair.
        {"25742 (a", false, 25742, "", 0, 0},
        {"5 )sh( S 1 5 5 0 -1 4194560 10 0 3 0 1 2", false, 5, "", 0, 0},
        {"5 sh S 1 5 5 0 -1 4194560 10 0 3 0 1 2", false, 5, "", 0, 0},
        {"9 (kworker/0:1-events) I 2 0 0 0 -1 69238880 0 0 0 0 0 18 0 0 20 0", true, 9, "kworker/0:1-events", 0, 18},
        {"5 (sh) S 1 5 5 0 -1 4194560 10 0", false, 5, "", 0, 0},
        {"5 (sh) S 1 5 5 0 -1 4194560 10 0 x 0 1 2", false, 5, "", 0, 0},
        {"(sh) S 1 5 5 0 -1 4194560 10 0 1 0 1 2", false, 0, "", 0, 0},
        {"cat: /proc/5/stat: No such file or directory", false, 0, "", 0, 0},
        {"5 (" + std::string(5000, 'n') + ") S 1 5 5 0 -1 4194560 10 0 3 0 1 2", true, 5, nullptr, 3, 3},
        {"", false, 0, "", 0, 0},
    };
    for (auto const& c : cases) {
        // Must be new for each case, since a refused line leaves fields untouched and the table
        // expects their zero or empty defaults.
        PidStatFields fields;
        EXPECT_EQ(ParsePidProcStat(c.line, fields), c.read) << c.line.substr(0, 50);
        EXPECT_EQ(fields.pid, c.pid) << c.line.substr(0, 50);
        EXPECT_EQ(fields.pageFaults, c.pageFaults) << c.line.substr(0, 50);
        EXPECT_EQ(fields.userTime + fields.systemTime, c.cpuTime) << c.line.substr(0, 50);
        if (c.name) {
            EXPECT_EQ(fields.name, c.name) << c.line.substr(0, 50);
        } else {
            EXPECT_EQ(fields.name, std::string(5000, 'n'));
        }
    }
}

// Numbers are stored as they are read, but the name only once the whole line has been accepted.
// This line ends after the user time, so the system time is missing and the call fails. By then
// pid 8, 6 page faults and user time 7 are already in place, while the name "new" is not.
TEST(ProcPidFiles, BadStatLineKeepsTheNameItHadAndTheNumbersReadSoFar)
{
    PidStatFields fields;
    fields.name = "before";
    EXPECT_FALSE(ParsePidProcStat("8 (new) S 1 8 8 0 -1 4194560 10 0 6 0 7", fields));
    EXPECT_EQ(fields.name, "before");
    EXPECT_EQ(fields.pid, 8u);
    EXPECT_EQ(fields.pageFaults, 6u);
    EXPECT_EQ(fields.userTime, 7u);
}

// The memory size is the second statm number times the page size: 350 * 4096 = 1433600. Later
// numbers are not needed, but a line without a second number, or with a word as the first, gives
// no value.
TEST(ProcPidFiles, StatmAndIoLines)
{
    struct Statm
    {
        const char* line;
        bool read;
        uint64_t bytes;
    } const statms[] = {
        {"2000 350 100 20 0 300 0", true, 1433600},
        {"2000 350", true, 1433600},
        {"2000", false, 0},
        {"x 350", false, 0},
        {"", false, 0},
    };
    for (auto const& s : statms) {
        std::optional<uint64_t> const bytes = ParseProcPidStatm(s.line, 4096);
        EXPECT_EQ(bytes.has_value(), s.read) << s.line;
        EXPECT_EQ(bytes.value_or(0), s.bytes) << s.line;
    }

    // Both start at 1 so that the 0 from "write_bytes: 0" shows up as a real assignment.
    uint64_t readBytes = 1;
    uint64_t writeBytes = 1;
    // The cancelled_write_bytes line comes last on purpose: if its ending were taken for
    // write_bytes, writeBytes would end as 4096 instead of 0.
    for (const char* line : {"rchar: 900", "wchar: 800", "syscr: 3", "read_bytes: 8192", "write_bytes: 0",
                             "cancelled_write_bytes: 4096"})
        ParseProcPidIo(line, readBytes, writeBytes);
    EXPECT_EQ(readBytes, 8192u);
    EXPECT_EQ(writeBytes, 0u);
    ParseProcPidIo("write_bytes: garbage", readBytes, writeBytes);
    // The largest 64-bit value, 2^64 - 1, has to be kept exactly and not be treated as an
    // overflow.
    ParseProcPidIo("read_bytes: 18446744073709551615", readBytes, writeBytes);
    EXPECT_EQ(writeBytes, 0u);
    EXPECT_EQ(readBytes, 18446744073709551615ULL);
}

TEST(ProcessSections, BatchesOfFiveHundred)
{
    // Gives the ids "1" to the count as text, so a lost, repeated or reordered id changes the
    // expected batch.
    auto ids = [](int count) {
        Lines lines;
        for (int i = 1; i <= count; ++i)
            lines.push_back(std::to_string(i));
        return lines;
    };
    struct Case
    {
        int ids;
        std::vector<size_t> idsPerBatch;
    } const cases[] = {{0, {}}, {1, {1}}, {499, {499}}, {500, {500}}, {501, {500, 1}}, {1200, {500, 500, 200}}};
    for (auto const& c : cases) {
        std::vector<std::string> const batches = BatchProcessIds(ids(c.ids));
        ASSERT_EQ(batches.size(), c.idsPerBatch.size()) << c.ids;
        // Runs on across the batches: with 501 ids the second batch has to start at 501, not at 1
        // again.
        int next = 1;
        for (size_t b = 0; b < batches.size(); ++b) {
            // A full batch ends right after its last id, while a part-filled one keeps a trailing
            // blank. For 501 ids the first batch ends in "500" and the second is "501 ".
            bool const full = c.idsPerBatch[b] == ProcessBatchSize;
            std::string expected;
            for (size_t i = 0; i < c.idsPerBatch[b]; ++i, ++next)
                expected += std::to_string(next) + (full && i + 1 == c.idsPerBatch[b] ? "" : " ");
            EXPECT_EQ(batches[b], expected) << c.ids << " ids, batch " << b;
        }
    }
}

// One process's section as the stage-2 script prints it.
Lines Section(std::string const& stat, Lines const& io, std::string const& statm)
{
    Lines lines;
    // An empty argument leaves out the marker together with its content, which is how the cases
    // model a file that gave no output. DONE is added regardless, so even a section without a stat
    // is closed.
    if (!stat.empty()) {
        lines.push_back("PROCSTAT");
        lines.push_back(stat);
    }
    if (!io.empty()) {
        lines.push_back("PROCIO");
        lines.insert(lines.end(), io.begin(), io.end());
    }
    if (!statm.empty()) {
        lines.push_back("PROCSTATM");
        lines.push_back(statm);
    }
    lines.push_back("DONE");
    return lines;
}

// Puts sections one after another into the line list of a single batch, keeping their order.
Lines Join(std::vector<Lines> const& parts)
{
    Lines all;
    for (Lines const& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A row is made when DONE closes a section whose stat content was seen, even if that content could
// not be read. Counters from a section without a stat must not leak into the next row: the 77 read
// bytes of the vanished process appear nowhere. A continuation line loses its leading blank and is
// joined with a line feed, so "25742 (a" and " DONE" become one name instead of ending the
// section.
TEST(ProcessSections, RowsOfTheStageTwoOutput)
{
    // These two lines supply most expected rows: 11 page faults and 500 + 300 = 800 of CPU time
    // for pid 1, 22 page faults and 40 + 2 = 42 for pid 2.
    std::string const stat1 = "1 (init) S 0 1 1 0 -1 4194560 100 0 11 0 500 300 0 0 20 0";
    std::string const stat2 = "2 (db writer) S 1 2 2 0 -1 4194560 100 0 22 0 40 2 0 0 20 0";
    struct Expected
    {
        uint32_t pid;
        const char* name;
        uint64_t pageFaults;
        uint64_t cpuTime;
        // In bytes: the second statm number times the page size of 4096 given to the reader, so
        // "10 5" becomes 20480. It stays 0 when there is no statm line or it cannot be read.
        uint64_t memory;
        uint64_t readBytes;
        uint64_t writeBytes;
    };
    struct Case
    {
        const char* what;
        // The batches of a case all go to the same reader, so a section may open in one batch and
        // be closed in a later one.
        std::vector<Lines> batches;
        std::vector<Expected> rows;
        // Counts unreadable stat and statm lines. The case with 3 has two bad stats and one bad
        // statm; a missing file or stray text between sections adds nothing.
        size_t problems;
    } const cases[] = {
        {"full sections",
         {Join({Section(stat1, {"rchar: 1", "read_bytes: 8192", "write_bytes: 4096", "cancelled_write_bytes: 9"},
                        "10 5 0 0 0 0 0"),
                Section(stat2, {}, "10 2 0 0 0 0 0")})},
         {{1, "init", 11, 800, 20480, 8192, 4096}, {2, "db writer", 22, 42, 8192, 0, 0}},
         0},
        {"the state carries over between batches",
         {Join({Section(stat1, {}, "10 5")}), Lines{"PROCSTAT", stat2}, Lines{"PROCSTATM", "1 1", "DONE"}},
         {{1, "init", 11, 800, 20480, 0, 0}, {2, "db writer", 22, 42, 4096, 0, 0}},
         0},
        {"a process gone before its stat is read: no row, no values carried on",
         {Join({Section(stat1, {"read_bytes: 5"}, "1 1"), Lines{"cat: /proc/3/stat: No such file or directory", "DONE"},
                Section("", {"read_bytes: 77"}, "9 9"), Section(stat2, {}, "")})},
         {{1, "init", 11, 800, 4096, 5, 0}, {2, "db writer", 22, 42, 0, 0, 0}},
         0},
        {"a process without a stat section after a DONE makes no row",
         {Join({Section(stat1, {}, ""), Section("", {"read_bytes: 5"}, "1 1")})},
         {{1, "init", 11, 800, 0, 0, 0}},
         0},
        {"a missing file inside a section moves on",
         {Join({Lines{"PROCSTAT", stat1, "PROCIO", "cat: /proc/1/io: No such file or directory", "PROCSTATM", "3 3",
                      "DONE"}})},
         {{1, "init", 11, 800, 12288, 0, 0}},
         0},
        {"a marker in place of a file's line resynchronises at DONE",
         {Join({Lines{"PROCSTAT", "PROCIO", "read_bytes: 99", "DONE"}, Section(stat2, {}, "")})},
         {{2, "db writer", 22, 42, 0, 0, 0}},
         0},
        {"bad stat and statm lines are reported and the row still made",
         {Join({Section("7 (x) S 1", {}, "garbage"), Section(std::string(5000, '#'), {}, "")})},
         {{7, "", 0, 0, 0, 0, 0}, {0, "", 0, 0, 0, 0, 0}},
         3},
        {"names with line feeds and the markers: the continuation lines behind a blank join the stat line",
         {Join({Lines{"PROCSTAT", "25742 (a", " DONE", " PROCSTAT) S 1 25742 25742 0 -1 4194560 10 0 6 0 7 8 0 0 20 0",
                      "PROCIO", "read_bytes: 4096", "PROCSTATM", "10 1", "DONE"},
                Section(stat2, {}, "10 2"),
                Lines{"PROCSTAT", "8 (", " ) S 1 8 8 0 -1 4194560 10 0 1 0 2 3 0 0", "DONE"}, Section(stat1, {}, "")})},
         {{25742, "a\nDONE\nPROCSTAT", 6, 15, 4096, 4096, 0},
          {2, "db writer", 22, 42, 8192, 0, 0},
          {8, "\n", 1, 5, 0, 0, 0},
          {1, "init", 11, 800, 0, 0, 0}},
         0},
        {"a stat that spans lines and still does not read is one problem; blank-led lines elsewhere are no stat",
         {Join({Lines{"PROCSTAT", "7 (a", " b", "DONE", " 9 (c) S 1 9 9 0 -1 4194560 10 0 1 0 2 3"},
                Section(stat1, {" PROCIO"}, "1 1")})},
         {{7, "", 0, 0, 0, 0, 0}, {1, "init", 11, 800, 4096, 0, 0}},
         1},
        {"garbage between sections",
         {Join({Lines{"sh: 1: cannot open", "\xff\xfe"}, Section(stat1, {}, "")})},
         {{1, "init", 11, 800, 0, 0, 0}},
         0},
    };
    for (auto const& c : cases) {
        // One reader serves the whole case, because making a new one per batch would lose a
        // section that is still open at a batch's end.
        ProcessSectionReader reader(4096);
        for (Lines const& batch : c.batches)
            for (std::string const& line : batch)
                reader.AddLine(line);
        std::vector<ProcessRow> const rows = reader.TakeRows();
        // Has to stop the test on a mismatch, as the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(rows.size(), c.rows.size()) << c.what;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].pid, c.rows[i].pid) << c.what << ", row " << i;
            EXPECT_EQ(rows[i].name, c.rows[i].name) << c.what << ", row " << i;
            EXPECT_EQ(rows[i].pageFaults, c.rows[i].pageFaults) << c.what << ", row " << i;
            EXPECT_EQ(rows[i].cpuTime, c.rows[i].cpuTime) << c.what << ", row " << i;
            EXPECT_EQ(rows[i].memory, c.rows[i].memory) << c.what << ", row " << i;
            EXPECT_EQ(rows[i].readBytes, c.rows[i].readBytes) << c.what << ", row " << i;
            EXPECT_EQ(rows[i].writeBytes, c.rows[i].writeBytes) << c.what << ", row " << i;
        }
        EXPECT_EQ(reader.Problems().size(), c.problems) << c.what;
    }
}

// Only the first line decides the page size, so the "x" behind 65536 does no harm, while error
// text or no output at all gives no value.
TEST(ProcessSections, PageSizeAndOracleCount)
{
    EXPECT_EQ(ParsePageSize({"4096"}), std::optional<uint32_t>(4096));
    EXPECT_EQ(ParsePageSize({"65536", "x"}), std::optional<uint32_t>(65536));
    EXPECT_EQ(ParsePageSize({"sh: 1: getconf: not found"}), std::nullopt);
    EXPECT_EQ(ParsePageSize({}), std::nullopt);

    std::string const header = "UID          PID    PPID  C STIME TTY          TIME CMD";
    // Two of the four processes count, the ora_pmon_ and asm_pmon_ ones. The grep command also
    // contains _pmon_ but must not be counted, or a search for the monitors would find itself.
    EXPECT_EQ(CountOracleMonitors({header, "oracle    2201       1  0 09:14 ?        00:00:01 ora_pmon_ORCL",
                                   "root       812       1  0 09:10 ?        00:00:00 /usr/sbin/sshd -D",
                                   "oracle    2311       1  0 09:15 ?        00:00:00 asm_pmon_+ASM",
                                   "root      4410    4400  0 10:02 pts/0    00:00:00 grep _pmon_"}),
              2);
    EXPECT_EQ(CountOracleMonitors({header}), 0);
    EXPECT_EQ(CountOracleMonitors({}), 0);
}

// Sizes are in megabytes, so "16G]" gives 16 * 1024 = 16384. Text without a number or without a
// unit gives a plain 0, whereas a K unit, a leading blank or a number too large is also flagged as
// unexpected. 9007199254740993 fits 64 bits by itself, but times 1024 it exceeds the signed range,
// so the multiplication has to be guarded too.
TEST(LspciGpu, MemoryWindowSizes)
{
    struct Case
    {
        const char* text;
        int64_t megabytes;
        bool unexpected;
    } const cases[] = {
        {"16G]", 16384, false},
        {"256M]", 256, false},
        {"512K]", 0, true},
        {"256", 0, false},
        {"", 0, false},
        {"M]", 0, false},
        {" 256M]", 0, true},
        {"99999999999999999999M]", 0, true},
        {"9007199254740993G]", 0, true},
    };
    for (auto const& c : cases) {
        GpuMemory const memory = ParseGpuMemory(c.text);
        EXPECT_EQ(memory.megabytes, c.megabytes) << c.text;
        EXPECT_EQ(memory.unexpected, c.unexpected) << c.text;
    }
    EXPECT_EQ(GpuMemoryOfListing({}).megabytes, 0);
    EXPECT_EQ(GpuMemoryOfListing({""}).megabytes, 0);
    // With two windows listed the answer is the 8 GB one, 8 * 1024 = 8192, and not the sum of
    // 8448.
    EXPECT_EQ(GpuMemoryOfListing({"8G]", "256M]"}).megabytes, 8192);
}

// The outer blanks are dropped, then the first word becomes the vendor and the rest the model.
// That is why "Corporation" lands in the model. A single word such as "Cirrus" has no model and is
// refused.
TEST(LspciGpu, CardNamesAndListings)
{
    struct Case
    {
        const char* text;
        bool card;
        const char* vendor;
        const char* model;
    } const cases[] = {
        // As cut leaves it: one blank before the vendor.
        {" NVIDIA Corporation GK107GL [Quadro K600] (rev a1)", true, "NVIDIA", "Corporation GK107GL [Quadro K600] (rev a1)"},
        {"NVIDIA Corporation TU104GL", true, "NVIDIA", "Corporation TU104GL"},
        {" Matrox  G200eR2 ", true, "Matrox", "G200eR2"},
        {" Cirrus", false, "", ""},
        {"", false, "", ""},
    };
    for (auto const& c : cases) {
        GpuCardName card;
        EXPECT_EQ(SplitGpuCardName(c.text, card), c.card) << c.text;
        if (c.card) {
            EXPECT_EQ(card.vendor, c.vendor) << c.text;
            EXPECT_EQ(card.model, c.model) << c.text;
        }
    }
    // The address behind the empty line must not appear: reading stops there instead of skipping
    // the gap.
    EXPECT_EQ(LinesUntilEmpty({"01:00.0", "02:00.0", "", "03:00.0"}), (Lines{"01:00.0", "02:00.0"}));
    EXPECT_EQ(LinesUntilEmpty({}), Lines{});
}

} // namespace
} // namespace Qorva
