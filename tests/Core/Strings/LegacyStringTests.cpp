// Legacy string family: null versus empty, compare, search, split, trim, growth, line reading
// and the console writer's byte limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Core/Containers/SimpleList.h"
#include "Core/Framework/Exception.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Core/Strings/StringCat.h"
#include "Support/CapturingTrace.h"
#include "Support/TestStrings.h"

using namespace Qorva;

namespace {

// nullptr stands for a null string in the tables below.
String Make(const char* text)
{
    return String(text);
}

// Goes through TextOrNull so that a null token cannot pass for an empty one in the comparison.
std::vector<std::string> Tokens(SimpleList<String> const& list)
{
    std::vector<std::string> tokens;
    for (String const& s : list)
        tokens.push_back(Qorva::Test::TextOrNull(s));
    return tokens;
}

using Qorva::Test::TextOrNull;

std::string ArtifactPath(const char* name)
{
    // The directory must already exist, as nothing here creates it. File names are fixed, so each
    // run overwrites the files of the one before.
    const char* dir = std::getenv("QORVA_TEST_ARTIFACTS");
    return std::string(dir ? dir : "/tmp") + "/" + name;
}

} // namespace

TEST(LegacyString, NullAndEmptyStayDistinct)
{
    String fromNull(static_cast<const char*>(nullptr));
    String fromEmpty("");
    EXPECT_TRUE(fromNull.IsNull());
    EXPECT_TRUE(fromNull.empty());
    EXPECT_FALSE(fromEmpty.IsNull());
    EXPECT_TRUE(fromEmpty.empty());

    String copied("x");
    // The two types part ways here: an empty std::string makes a String empty but not null, while
    // it makes the FixedString below null.
    copied.Copy(std::string());
    EXPECT_FALSE(copied.IsNull());
    EXPECT_EQ(copied.GetLength(), 0);

    FixedString fixed(std::string("abc"));
    fixed.Copy(std::string());
    EXPECT_TRUE(fixed.IsNull()) << "an empty std::string releases a FixedString's buffer";
    fixed.Copy(fromEmpty);
    EXPECT_FALSE(fixed.IsNull()) << "an empty IString gives empty, non-null text";
    EXPECT_EQ(fixed.GetLength(), 0);
    fixed.Copy(fromNull);
    EXPECT_TRUE(fixed.IsNull());
}

TEST(LegacyString, CompareOrdersNullAfterEveryText)
{
    struct Case { const char* a; const char* b; int sign; };
    // Null sorts after every text, even the empty one, and a prefix sorts before the longer text.
    // The last row needs bytes compared as unsigned: 0xc3 is 195 and comes after "z" at 122, but
    // as a signed char it would be negative and come first.
    const Case cases[] = {
        {nullptr, nullptr, 0}, {nullptr, "", 1},   {"", nullptr, -1}, {"abc", "abc", 0},
        {"abc", "abd", -1},    {"b", "a", 1},      {"ab", "abc", -1}, {"\xc3\xa9", "z", 1},
    };
    for (const Case& c : cases) {
        String a = Make(c.a);
        int result = a.Compare(c.b);
        // Only the sign is part of the contract in this table, so the result is reduced to -1, 0
        // or 1.
        int sign = result < 0 ? -1 : (result > 0 ? 1 : 0);
        EXPECT_EQ(sign, c.sign) << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");
        EXPECT_EQ(a.Compare(Make(c.b)) < 0, c.sign < 0);
    }
    EXPECT_TRUE(Make("a") < Make("b"));
    EXPECT_TRUE(Make("a") == "a");
    // The form with a length does not follow the table: a null string against a text gives -1
    // here, so it sorts first.
    EXPECT_EQ(Make(nullptr).Compare("a", 1), -1);
    EXPECT_EQ(Make("abx").Compare("aby", 2), 0);
}

TEST(LegacyString, FindTable)
{
    struct Case { const char* text; const char* pattern; int offset; int expected; };
    // The result counts from the start of the text and not from the offset: "bc" in "abcabc" from
    // 2 is found at 4. An empty pattern is found in "abc" but not in an empty text. An offset at
    // or past the end is a plain miss, and so is a null on either side.
    const Case cases[] = {
        {"abc", "", 0, 0},        {"", "", 0, -1},         {"abcabc", "bc", 2, 4}, {"abcabc", "bc", 0, 1},
        {"abc", "c", 3, -1},      {"abc", "c", 9, -1},     {"abc", nullptr, 0, -1}, {nullptr, "a", 0, -1},
        {"abc", "x", 0, -1},      {"abc", "abcd", 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Make(c.text).Find(c.pattern, c.offset), c.expected)
            << (c.text ? c.text : "null") << " / " << (c.pattern ? c.pattern : "null") << " @" << c.offset;
    EXPECT_TRUE(Make("hello").Contains("ll"));
    EXPECT_FALSE(Make("hello").Contains(nullptr));
}

TEST(LegacyString, NegativeFindOffsetThrowsInsteadOfReadingBeforeTheText)
{
    // Only a negative offset throws; the table above has offset 9 in a three-byte text returning
    // -1.
    EXPECT_THROW(Make("abc").Find("a", -1), IndexOutOfRangeException);
}

TEST(LegacyString, CaseInsensitiveEqualityAndAffixes)
{
    EXPECT_TRUE(Make("ABC").EqualsCaseInsensitive(Make("abc")));
    EXPECT_TRUE(Make(nullptr).EqualsCaseInsensitive(Make(nullptr)));
    EXPECT_FALSE(Make(nullptr).EqualsCaseInsensitive(Make("")));
    EXPECT_TRUE(Make(nullptr).EqualsCaseInsensitive(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(Make("a").EqualsCaseInsensitive(static_cast<const char*>(nullptr)));
    // With a count, only that many leading characters are compared, so the differing tails do not
    // matter.
    EXPECT_TRUE(Make("ABCdef").EqualsCaseInsensitive("abcXYZ", 3));

    struct Case { const char* text; const char* other; bool begins; bool ends; };
    // An empty affix fits every text that is not null, while a null affix fits none. Unlike the
    // equality checks above, these comparisons respect case.
    const Case cases[] = {
        {"abc", "", true, true},   {nullptr, "", false, false}, {"abc", "ab", true, false},
        {"abc", "bc", false, true}, {"abc", "abcd", false, false}, {"abc", "ABC", false, false},
        {"abc", nullptr, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Make(c.text).BeginsWith(Make(c.other)), c.begins) << (c.text ? c.text : "null") << "/" << (c.other ? c.other : "null");
        EXPECT_EQ(Make(c.text).EndsWith(Make(c.other)), c.ends) << (c.text ? c.text : "null") << "/" << (c.other ? c.other : "null");
    }
}

TEST(LegacyString, NumericAndEmailChecks)
{
    struct Numeric { const char* text; bool expected; };
    // Only digits count, so a sign, a point or a leading space makes the text fail, as does having
    // no characters at all.
    for (const Numeric& c : {Numeric{"", false}, Numeric{"-1", false}, Numeric{"1.0", false}, Numeric{" 1", false},
                             Numeric{"007", true}, Numeric{nullptr, false}})
        EXPECT_EQ(Make(c.text).IsNumericString(), c.expected) << (c.text ? c.text : "null");

    struct Email { const char* text; bool expected; };
    const Email emails[] = {
        {"user@example.com", true},  {"a@b", false},          {".a.@b.c", true},       {"a..b@c.d", false},
        {"a@b..c", false},           {"\"a b\"@c.d", true},   {"\"ab@c.d", false},     {"a@.b", true},
        {"a@b.c.", true},            {"a@b.", false},         {"a@b@c.d", false},      {"a b@c.d", false},
        {"@b.c", true},              {"a@b_c.d", false},      {"first.last+tag@mail.example.org", true},
        {"abc", false},              {"", false},
    };
    for (const Email& c : emails)
        EXPECT_EQ(Make(c.text).IsValidEmailAddressFormat(), c.expected) << c.text;
}

TEST(LegacyString, SplitTable)
{
    struct Case { const char* text; const char* separator; bool dropEmpty; bool trim; std::vector<std::string> expected; };
    // Trimming comes before the check for empty tokens: in " a , , b " the middle token is one
    // space, becomes empty and is then dropped. A separator at the end yields a last empty token,
    // yet an empty or null text yields no tokens at all. A null separator leaves the text whole.
    const Case cases[] = {
        {"a,,b", ",", false, false, {"a", "", "b"}},
        {"a,,b", ",", true, false, {"a", "b"}},
        {" a , b ", ",", false, true, {"a", "b"}},
        {" a , , b ", ",", true, true, {"a", "b"}},
        {"a,b,", ",", false, false, {"a", "b", ""}},
        {"a::b::c", "::", false, false, {"a", "b", "c"}},
        {"abc", ",", false, false, {"abc"}},
        {"abc", nullptr, false, false, {"abc"}},
        // An empty separator must not spin: the text is one token.
        {"abc", "", false, false, {"abc"}},
        {"", ",", false, false, {}},
        {nullptr, ",", false, false, {}},
    };
    for (const Case& c : cases) {
        String text = Make(c.text);
        EXPECT_EQ(Tokens(text.Split(c.separator, c.dropEmpty, c.trim)), c.expected)
            << (c.text ? c.text : "null") << " at " << (c.separator ? c.separator : "null");
    }
    String text("x|y");
    EXPECT_EQ(Tokens(text.Split(std::string("|"))), (std::vector<std::string>{"x", "y"}));
}

TEST(LegacyString, TrimmingTable)
{
    String s;
    // SubstringTrim strips line breaks at the ends of the range but keeps spaces. The range covers
    // all eight bytes: two, then " ab ", then two.
    EXPECT_EQ(TextOrNull(s.SubstringTrim(Make("\r\n ab \r\n"), 0, 8)), " ab ");
    // The length 9 is needed because a plain literal would end at its zero byte. The range runs
    // from the line break to the end, but the result stops at that zero.
    EXPECT_EQ(TextOrNull(s.SubstringTrim(String(std::string("xy\r\nab\0cd", 9)), 2, 7)), "ab");
    EXPECT_EQ(TextOrNull(s.TrimAndTrunc(Make("  abc  "), 2)), "ab");
    EXPECT_EQ(TextOrNull(s.TrimAndTrunc(Make("  abc  "), 4)), "abc");
    // The text is trimmed, cut and trimmed again: "a bc" cut to two characters is "a ", which ends
    // as "a".
    EXPECT_EQ(TextOrNull(s.TrimAndTrunc(Make("  a bc"), 2)), "a");
    EXPECT_EQ(TextOrNull(s.Trim(Make(" \t x y\r\n\v\f"))), "x y");
    EXPECT_EQ(TextOrNull(s.Trim(Make(" \t "))), "");
    // Trimming blanks away leaves the receiver empty but not null; only a null source makes it
    // null.
    EXPECT_FALSE(s.IsNull());
    EXPECT_EQ(TextOrNull(s.Trim(Make(nullptr))), "<null>");

    String inPlace("  left ");
    // The forms without an argument work on the string itself, so TrimRight below starts from
    // "left ".
    EXPECT_EQ(TextOrNull(inPlace.TrimLeft()), "left ");
    EXPECT_EQ(TextOrNull(inPlace.TrimRight()), "left");
    String blanks("   ");
    EXPECT_EQ(TextOrNull(blanks.TrimLeft()), "   ") << "an all-whitespace string is left alone by TrimLeft";
    EXPECT_EQ(TextOrNull(blanks.Trim()), "");
}

TEST(LegacyString, OutOfRangeRangesThrowInsteadOfReadingOutside)
{
    String s("keep");
    String source("abc");
    struct Range { int start; int count; };
    // Each range breaks a different bound of the three-byte source: the end, a negative start, a
    // negative count, and a start past the end even with nothing to take. In the last one, 1 +
    // 0x7fffffff overflows an int, so a check that simply adds the two could wrap and let it
    // through.
    for (const Range& r : {Range{2, 5}, Range{-1, 1}, Range{0, -1}, Range{4, 0}, Range{1, 0x7fffffff}}) {
        EXPECT_THROW(s.Substring(source, r.start, r.count), IndexOutOfRangeException) << r.start << "," << r.count;
        EXPECT_THROW(s.SubstringTrim(source, r.start, r.count), IndexOutOfRangeException) << r.start << "," << r.count;
        EXPECT_THROW(s.Copy("abc", r.start, r.count), IndexOutOfRangeException) << r.start << "," << r.count;
    }
    EXPECT_EQ(TextOrNull(s), "keep") << "a rejected range leaves the string as it was";
    EXPECT_EQ(TextOrNull(s.Substring(source, 1, 2)), "bc");
    // A start equal to the length is allowed as long as the count is zero, and gives empty text.
    EXPECT_EQ(TextOrNull(s.Substring(source, 3, 0)), "");
    s.Copy("abcdef", 2, 3);
    EXPECT_EQ(TextOrNull(s), "cde");
    // A null source gives a null string before any range is judged, so the count of 5 does not
    // throw.
    s.Copy(nullptr, 0, 5);
    EXPECT_TRUE(s.IsNull());
    // Construction from a std::string follows the rules of substr instead: a start past the end
    // throws the standard exception, and a count that is too large is clipped.
    EXPECT_THROW(String(std::string("abc"), 4, 1), std::out_of_range);
    EXPECT_EQ(TextOrNull(String(std::string("abcdef"), 2, 100)), "cdef");
}

TEST(LegacyString, AppendAdoptAndUpper)
{
    String s;
    s.Append(nullptr);
    EXPECT_TRUE(s.IsNull());
    s.Append("ab");
    s.Append("cd");
    EXPECT_EQ(TextOrNull(s), "abcd");

    String other;
    // Adopt moves the text over, so the source is left null and not merely empty.
    other.Adopt(s);
    EXPECT_EQ(TextOrNull(other), "abcd");
    EXPECT_TRUE(s.IsNull());

    String upper;
    // Only ASCII letters change; the two bytes of the accented letter must pass through as they
    // are.
    upper.CopyToUpper(Make("mIx\xc3\xa9 9z"));
    EXPECT_EQ(TextOrNull(upper), "MIX\xc3\xa9 9Z");
    other.clear();
    EXPECT_TRUE(other.IsNull());
}

TEST(LegacyString, FixedStringBufferOperations)
{
    FixedString f(8);
    EXPECT_FALSE(f.IsNull());
    EXPECT_EQ(f.GetLength(), 0);
    f.Append(Make("abcd"));
    f.Append(Make("efgh"));
    EXPECT_EQ(TextOrNull(f), "abcdefgh");
    // Eight characters need a ninth byte for the closing zero, so the buffer must have outgrown
    // the 8 asked for.
    EXPECT_GE(f.GetCapacity(), 9);
    f.Replace('c', 'X');
    EXPECT_EQ(TextOrNull(f), "abXdefgh");
    f.Expand(10);
    EXPECT_EQ(TextOrNull(f), "abXdefgh");
    // Zero empties the text but keeps the buffer, so the string does not become null.
    f.Zero();
    EXPECT_EQ(f.GetLength(), 0);
    EXPECT_FALSE(f.IsNull());
    EXPECT_EQ(FixedString(0).GetCapacity(), 64);

    FixedString self(std::string("ab"));
    // The source is the very buffer being extended, so the append must take the original two
    // characters and not follow its own output.
    self.Append(self);
    EXPECT_EQ(TextOrNull(self), "abab");
}

TEST(LegacyString, StringCatGrowsByDoubling)
{
    StringCat cat;
    EXPECT_EQ(cat.GetCapacity(), 64);
    cat.Append(std::string(63, 'a').c_str());
    // Growth comes one byte before it is strictly needed: 63 characters and the closing zero would
    // just fit into 64, yet the capacity doubles. Likewise 4 below holds two characters, and the
    // third takes it to 8.
    EXPECT_EQ(cat.GetCapacity(), 128);
    EXPECT_EQ(cat.GetLength(), 63);

    StringCat small(4);
    small.Append('a');
    small.Append('b');
    EXPECT_EQ(small.GetCapacity(), 4);
    small.Append('c');
    EXPECT_EQ(small.GetCapacity(), 8);
    // A zero character, a null pointer and a null String each add nothing, so the text stays
    // "abc".
    small.Append('\0');
    small.Append(static_cast<const char*>(nullptr));
    small.Append(Make(nullptr));
    EXPECT_EQ(TextOrNull(small), "abc");
    small.Append(small);
    EXPECT_EQ(TextOrNull(small), "abcabc");

    StringCat formatted;
    formatted.Append("n={0,n};", FormatArgs(5));
    // A failed format appends its error text after what is already there; the earlier "n=5;" must
    // survive.
    formatted.Append("{0,n}", FormatArgs(Make("x")));
    EXPECT_EQ(TextOrNull(formatted), "n=5;FixedString format error.  Argument count mismatch.  {0,n}  arguments: x");
    formatted.Clear();
    EXPECT_EQ(formatted.GetLength(), 0);
    EXPECT_FALSE(formatted.IsNull());
}

TEST(LegacyString, ReadLineKeepsCarriageReturnAndSplitsLongLines)
{
    std::string path = ArtifactPath("readline-input.txt");
    std::string longLine(300, 'L');
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(("abc\r\n" + longLine + "\nlast").c_str(), file);
    std::fclose(file);
    // ReadLine takes no file and reads stdin, so stdin itself is pointed at the input. This lasts
    // for the whole process.
    ASSERT_NE(std::freopen(path.c_str(), "r", stdin), nullptr);

    FixedString line;
    ASSERT_TRUE(line.ReadLine());
    EXPECT_EQ(line.GetCapacity(), 256);
    EXPECT_EQ(TextOrNull(line), "abc\r");
    ASSERT_TRUE(line.ReadLine());
    // A capacity of 256 leaves 255 characters beside the closing zero, so the line of 300 arrives
    // as 255 and then 45. The newline is not kept.
    EXPECT_EQ(TextOrNull(line), std::string(255, 'L'));
    ASSERT_TRUE(line.ReadLine());
    EXPECT_EQ(TextOrNull(line), std::string(45, 'L'));
    ASSERT_TRUE(line.ReadLine());
    // The last line has no newline and still counts as read; only the call after it reports the
    // end.
    EXPECT_EQ(TextOrNull(line), "last");
    EXPECT_FALSE(line.ReadLine());
}

namespace {

// Runs the body in a child whose fd 1 is the given file, so the process-wide byte counter
// starts from zero and the test's own output is not touched.
int RunWithStdoutTo(const std::string& path, void (*body)())
{
    // The parent sees only the exit code: 90 when the redirection fails, 0 when the body returns,
    // or a code the body chose itself. A child ended by a signal gives -1. The body is a plain
    // function pointer, so the lambdas passed in cannot capture anything.
    pid_t child = fork();
    if (child == 0) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0)
            _exit(90);
        body();
        // _exit skips the exit handlers and the flushing of stdio buffers, so output inherited
        // from the parent is not written a second time.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

off_t FileSize(const std::string& path)
{
    struct stat info {};
    // -1 stands for a file that cannot be examined and matches none of the expected sizes.
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

} // namespace

TEST(ConsoleWriter, WritesUpToExactlyTheLimitThenDropsEverything)
{
    std::string path = ArtifactPath("stdout-limit.txt");
    ASSERT_EQ(RunWithStdoutTo(path, [] {
                  String(std::string(10485759, 'a')).StandardOut();
                  String("b").StandardOut();   // total exactly 10,485,760: written
                  String("c").StandardOut();   // one byte over: dropped
                  String(static_cast<const char*>(nullptr)).StandardOut();
                  String("").StandardOut();
              }),
              0);
    EXPECT_EQ(FileSize(path), 10485760);
    FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    // The size alone cannot tell which one-byte text got in; the last byte shows that it was "b".
    std::fseek(file, -1, SEEK_END);
    EXPECT_EQ(std::fgetc(file), 'b');
    std::fclose(file);

    // A text that would cross the limit is dropped whole, and so is everything after it.
    ASSERT_EQ(RunWithStdoutTo(path, [] {
                  // 760 bytes are left after this text, so the next one of 1000 does not fit. The
                  // single "c" would fit, but must be dropped as well.
                  String(std::string(10485000, 'a')).StandardOut();
                  String(std::string(1000, 'b')).StandardOut();
                  String("c").StandardOut();
              }),
              0);
    EXPECT_EQ(FileSize(path), 10485000);
}

TEST(ConsoleWriter, ConcurrentTextsNeverInterleave)
{
    std::string path = ArtifactPath("stdout-threads.txt");
    ASSERT_EQ(RunWithStdoutTo(path, [] {
                  // Four threads writing 50 lines of 4001 bytes make 800,200 bytes, well below the
                  // limit, so a missing line cannot be blamed on it.
                  std::vector<std::thread> threads;
                  for (char c : {'x', 'y', 'z', 'w'})
                      threads.emplace_back([c] {
                          String line(std::string(4000, c) + "\n");
                          for (int i = 0; i < 50; ++i)
                              line.StandardOut();
                      });
                  // The joins must come before the body returns, because the child exits right
                  // after it and would cut off threads still writing.
                  for (std::thread& t : threads)
                      t.join();
              }),
              0);
    FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    // Larger than a line of 4001 bytes, so fgets returns each one whole and the size check is
    // meaningful.
    char buffer[8192];
    int lines = 0;
    while (std::fgets(buffer, sizeof(buffer), file)) {
        std::string line(buffer);
        ASSERT_EQ(line.size(), 4001u);
        // The first byte that differs from the line's first must be the newline at 4000.
        EXPECT_EQ(line.find_first_not_of(line[0]), 4000u) << "a line mixes two writers";
        ++lines;
    }
    std::fclose(file);
    EXPECT_EQ(lines, 200);
}

TEST(ConsoleWriter, FailedWriteIsLogged)
{
    std::string path = ArtifactPath("stdout-failed.txt");
    ASSERT_EQ(RunWithStdoutTo(path, [] {
                  // The trace is captured inside the child, where the parent cannot read it, so
                  // the outcome travels back as exit code 91 or 92.
                  Qorva::Test::ScopedStaticState state;
                  // Each write to /dev/full fails as if the disk were full. It replaces the file
                  // that the helper had put on fd 1.
                  int full = ::open("/dev/full", O_WRONLY);
                  if (full < 0 || dup2(full, 1) < 0)
                      _exit(91);
                  String("lost").StandardOut();
                  // The entry may arrive after StandardOut returns, so it is polled for up to 500
                  // times 10 ms, about five seconds.
                  for (int i = 0; i < 500 && !state.Trace().Contains("Write to STDOUT failed."); ++i)
                      usleep(10000);
                  if (!state.Trace().Contains("[ERROR] Write to STDOUT failed."))
                      _exit(92);
              }),
              0);
}
