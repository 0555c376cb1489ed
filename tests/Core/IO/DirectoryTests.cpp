/*
 * Checks directory listings and the splitting and joining of paths. The listing tests fill a
 * temporary folder, open it with a pattern and read names through GetNext() until it returns
 * false, which also empties the name. A listing takes its folder from the path and only the last
 * component of its pattern, and the pattern outlives a reopening that gives none. The remaining
 * tests run tables of paths through the helpers, with the results preset to other text so that an
 * empty result must really be written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Core/Framework/Exception.h"
#include "Core/IO/Directory.h"
#include "Core/IO/Path.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

using ::Qorva::Test::TemporaryDirectory;
using ::Qorva::Test::WriteWholeFile;

using Qorva::Test::TextOrNull;

// Reads the listing to its end, so the same object gives nothing more until it is reopened. The
// names are sorted because a directory is read in no defined order.
std::vector<std::string> ListAll(Directory& directory)
{
    std::vector<std::string> names;
    String name;
    while (directory.GetNext(name))
        names.push_back(TextOrNull(name));
    EXPECT_EQ(TextOrNull(name), "") << "the name is cleared when the listing ends";
    std::sort(names.begin(), names.end());
    return names;
}

class DirectoryListing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // "[x].txt" has brackets in the name itself: they are special in a pattern only, and
        // "?.txt" leaves it out because "[x]" is three characters, not one.
        for (const char* name : {"a.txt", "b.log", "c.txt", ".hidden.txt", "[x].txt"})
            WriteWholeFile(_dir.File(name), "x");
        mkdir(_dir.File("sub.txt").c_str(), 0755);
    }
    TemporaryDirectory _dir{"dirlist"};
};

TEST_F(DirectoryListing, PatternSelectsEntriesOfEveryKindAndNeverTheDotEntries)
{
    struct Case
    {
        const char* pattern;
        std::vector<std::string> expected;
    } cases[] = {
        {nullptr, {".hidden.txt", "[x].txt", "a.txt", "b.log", "c.txt", "sub.txt"}},
        {"", {".hidden.txt", "[x].txt", "a.txt", "b.log", "c.txt", "sub.txt"}},
        // A leading dot has no special meaning, and directories are listed like files.
        {"*.txt", {".hidden.txt", "[x].txt", "a.txt", "c.txt", "sub.txt"}},
        {"?.txt", {"a.txt", "c.txt"}},
        {"[ab].*", {"a.txt", "b.log"}},
        // Only the last component of a pattern counts; the path is given separately.
        {"/var/log/*.log", {"b.log"}},
        {"logs/[c]*", {"c.txt"}},
        {"*.TXT", {}},
        {"nothing*", {}},
    };
    for (auto const& c : cases) {
        Directory directory(_dir.Path().c_str(), c.pattern);
        EXPECT_EQ(ListAll(directory), c.expected) << (c.pattern ? c.pattern : "(null)");
    }
}

TEST_F(DirectoryListing, ReopeningReplacesThePatternOnlyWhenOneIsGiven)
{
    // Without a path nothing is opened, but "*.log" is kept and serves the first reopening, which
    // passes no pattern.
    Directory directory(nullptr, "*.log");
    String name;
    EXPECT_FALSE(directory.GetNext(name)) << "nothing is open yet";

    ASSERT_EQ(directory.OpenDirectoryForReading(_dir.Path().c_str(), nullptr), 0);
    EXPECT_EQ(ListAll(directory), std::vector<std::string>{"b.log"});
    EXPECT_FALSE(directory.GetNext(name)) << "a finished listing stays finished";

    ASSERT_EQ(directory.OpenDirectoryForReading(_dir.Path().c_str(), "some/dir/a.*"), 0);
    EXPECT_EQ(ListAll(directory), std::vector<std::string>{"a.txt"});

    // Reopening reports a failure as -1, while the constructor throws for a path it cannot open.
    EXPECT_EQ(directory.OpenDirectoryForReading(_dir.File("missing").c_str(), nullptr), -1);
    EXPECT_FALSE(directory.GetNext(name));
}

TEST(Directory, EmptyDirectoryEndsAtOnceWithAnEmptyName)
{
    TemporaryDirectory dir("dirempty");
    Directory directory(dir.Path().c_str(), nullptr);
    String name("stale");
    EXPECT_FALSE(directory.GetNext(name));
    EXPECT_EQ(TextOrNull(name), "");
}

TEST(Directory, UnopenablePathThrowsNamingIt)
{
    TemporaryDirectory dir("dirmissing");
    std::string missing = dir.File("not-there");
    try {
        Directory directory(missing.c_str(), "*");
        FAIL() << "no exception";
    } catch (RuntimeException const& e) {
        EXPECT_EQ(e.getMessage().std_str(), "Failure opening directory " + missing + " for reading");
    }
    // No path at all is not an error: the object simply has nothing open.
    Directory none("", nullptr);
    String name;
    EXPECT_FALSE(none.GetNext(name));
}

TEST(Directory, SplitsPathsIntoDirectoryAndFile)
{
    struct Case
    {
        const char* path;
        const char* directory;
        const char* file;
    } cases[] = {
        {"/var/log/messages", "/var/log", "messages"},
        {"logs/*.txt", "logs", "*.txt"},
        {"*.txt", "", "*.txt"},
        {"/file", "/", "file"},
        {"a/b/", "a", "b"},
    };
    // "/file" keeps the slash as its directory, since an empty one would mean no directory, as for
    // "*.txt". A slash at the end is ignored, so "a/b/" gives "a" and "b".
    for (auto const& c : cases) {
        String directory("x");
        String file("y");
        EXPECT_TRUE(Directory::parse_directory_and_file(String(c.path), directory, file));
        EXPECT_EQ(TextOrNull(directory), c.directory) << c.path;
        EXPECT_EQ(TextOrNull(file), c.file) << c.path;
    }
}

TEST(Path, GetFilenameTakesTheTextAfterTheLastSlash)
{
    struct Case
    {
        const char* path;
        const char* name;
    } cases[] = {
        {"dir/file.txt", "file.txt"}, {"file.txt", "file.txt"}, {"/a/b/c.gz", "c.gz"},
        {"a/b", "b"},                 {"a/b/", ""},             {"/", ""},
        {"", ""},
    };
    // Here a slash at the end does count: "a/b/" has an empty filename, unlike in
    // parse_directory_and_file() above.
    for (auto const& c : cases) {
        FixedString name("previous-longer-text");
        Path::GetFilename(StaticString(c.path), name);
        EXPECT_EQ(TextOrNull(name), c.name) << c.path;
    }
}

TEST(Path, CombineJoinsWithOneSeparator)
{
    struct Case
    {
        const char* first;
        const char* second;
        const char* result;
    } cases[] = {
        {"dir", "f", "dir/f"},
        {"dir/", "f", "dir/f"},
        {"dir\\", "f", "dir\\f"},
        {"", "f", "f"},
        {"/", "etc", "/etc"},
    };
    // A backslash at the end also counts as a separator, so "dir\" gets no slash added, and an
    // empty first part adds none, which keeps "f" relative.
    for (auto const& c : cases) {
        FixedString result;
        Path::Combine(StaticString(c.first), StaticString(c.second), result);
        EXPECT_EQ(TextOrNull(result), c.result) << c.first << " + " << c.second;
    }
}

} // namespace
} // namespace Qorva
