// The legacy formatter: placeholder forms, strictness and its one error text, buffer reuse,
// and the locale of the f and finv types.
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <string>
#include <thread>

#include "Core/Strings/CLocaleStackLock.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Core/Strings/format_argument.h"
#include "Core/Strings/string_span.h"
#include "Support/TestStrings.h"

using namespace Qorva;

namespace {

const StaticString A("a");
const StaticString B("b");
const StaticString X("x");
const StaticString Abc("abc");
// A default-made String is null, not empty. The "[{0,s,3}]" row below expects "[]" for it, so a
// null text takes no padding even when a width is given.
const String NullText;
// This is only the fixed start of the error text. The expected text goes on with the format as
// given, then "  arguments: " and the arguments run together without a separator.
const std::string Error = "FixedString format error.  Argument count mismatch.  ";

std::string Render(const char* format, const FormatArgs& args)
{
    FixedString out(format, args);
    return Qorva::Test::TextOrNull(out);
}

// Makes the environment name a German locale for the f type, and puts it back.
class GermanEnvironment
{
public:
    GermanEnvironment()
    {
        const char* old = std::getenv("LC_ALL");
        // Kept apart from the saved text because an unset variable and one set to an empty string
        // need different restoring.
        _had = old != nullptr;
        // Copied before setenv runs, since setenv may invalidate the pointer that getenv returned.
        _old = old ? old : "";
        setenv("LC_ALL", "de_DE.UTF-8", 1);
    }
    ~GermanEnvironment()
    {
        if (_had)
            setenv("LC_ALL", _old.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

    static bool Available()
    {
        // newlocale builds a locale object without installing it, so the probe leaves the process
        // and thread locales alone. It returns zero when the system lacks the locale.
        locale_t probe = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
        if (probe == static_cast<locale_t>(0))
            return false;
        freelocale(probe);
        return true;
    }

private:
    bool _had;
    std::string _old;
};

} // namespace

TEST(LegacyFormatter, PlaceholderForms)
{
    struct Case { const char* format; FormatArgs args; std::string expected; };
    // Texts pad on the right and numbers on the left, and a width never cuts. A doubled opening
    // brace becomes one but closing braces are copied as they stand, so "{{{0,s}}}" gives "{", "x"
    // and "}}". Empty pieces between commas are skipped, pieces after the width of a text are
    // ignored, and a lone brace at the end vanishes. Without a precision, finv shows no decimals,
    // so 2.5 becomes "2". Zero padding does not apply to nan, which gets spaces.
    const Case cases[] = {
        {"{0,s}", FormatArgs(Abc), "abc"},
        {"{0,s,5}|", FormatArgs(Abc), "abc  |"},
        {"{0,s,2}", FormatArgs(Abc), "abc"},
        {"[{0,s,3}]", FormatArgs(NullText), "[]"},
        {"{0,n,5}", FormatArgs(42), "   42"},
        {"{0,n,05}", FormatArgs(42), "00042"},
        {"{0,s}:{1,n,02}", FormatArgs(A, 7), "a:07"},
        {"{0,x}", FormatArgs(255), "ff"},
        {"{0,x,2}", FormatArgs(5), " 5"},
        {"{0,x,04}", FormatArgs(0xabu), "00ab"},
        {"{0,u}", FormatArgs(-1), "4294967295"},
        {"{0,n}", FormatArgs(-1), "-1"},
        {"{0,n64}", FormatArgs(INT64_MIN), "-9223372036854775808"},
        {"{0,u64}", FormatArgs(UINT64_MAX), "18446744073709551615"},
        {"{0,x64,16}", FormatArgs(0xdeadbeefcafeULL), "    deadbeefcafe"},
        {"{0,finv,0,2}", FormatArgs(1.5), "1.50"},
        {"{0,finv,8,2}", FormatArgs(1.5), "    1.50"},
        {"{0,finv,08,2}", FormatArgs(-1.5), "-0001.50"},
        {"{0,finv}", FormatArgs(2.5), "2"},
        {"{0,finv,06}", FormatArgs(std::nan("")), "   nan"},
        {"{0,finv,6}", FormatArgs(-INFINITY), "  -inf"},
        {"{0,n,05}", FormatArgs(-42), "-0042"},
        {"{0,f}", FormatArgs(1.26), "1"},
        {"{{{0,s}}}", FormatArgs(X), "{x}}"},
        {"{1,s} {0,s}", FormatArgs(A, B), "b a"},
        {"{ 0,s}", FormatArgs(X), "x"},
        {"{,,0,,s,,}", FormatArgs(X), "x"},
        {"{0,s,3,9,extra}", FormatArgs(X), "x  "},
        {"tail{", FormatArgs(), "tail"},
        {"no placeholders", FormatArgs(), "no placeholders"},
        {"", FormatArgs(A, B), ""},
        {"{0,n}-{1,n,02}-{2,n,02} {3,n,02}:{4,n,02}:{5,n,02}", FormatArgs(2024, 3, 9, 7, 5, 0), "2024-03-09 07:05:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Render(c.format, c.args), c.expected) << c.format;
}

TEST(LegacyFormatter, LargeRenderingsGrowTheBuffer)
{
    EXPECT_EQ(Render("{0,s,300}", FormatArgs(X)), "x" + std::string(299, ' '));
    std::string huge = Render("{0,finv}", FormatArgs(1e300));
    // 1e300 has 301 digits before the point, and the default precision adds none after it.
    EXPECT_EQ(huge.size(), 301u);
    EXPECT_EQ(huge.substr(0, 3), "100");
    String longText(std::string(5000, 'q'));
    EXPECT_EQ(Render("<{0,s}>", FormatArgs(longText)), "<" + std::string(5000, 'q') + ">");
    std::string many;
    // Each pair renders as one brace, so 400 format characters must give 200.
    for (int i = 0; i < 200; ++i)
        many += "{{";
    EXPECT_EQ(Render(many.c_str(), FormatArgs()), std::string(200, '{'));
}

TEST(LegacyFormatter, EveryMisuseGivesTheOneErrorText)
{
    // A null pointer to a string is listed as "NULL" in the error text, while a null String such
    // as NullText adds nothing to the list.
    const StaticString* nullText = nullptr;
    struct Case { const char* format; FormatArgs args; std::string arguments; };
    // The type must fit the argument exactly: an int needs n and an int64_t needs n64, and neither
    // stands in for the other. The number of arguments must match too, so a spare argument fails
    // like a lacking one. The argument list has its own number style: the int -1 appears as
    // 4294967295 and 2.6 as "3".
    const Case cases[] = {
        {"{0}", FormatArgs(A), "a"},
        {"{0,S}", FormatArgs(A), "a"},
        {"{0, s}", FormatArgs(A), "a"},
        {"{0,s", FormatArgs(A), "a"},
        {"{0,s} {1,s}", FormatArgs(A), "a"},
        {"{0,s}", FormatArgs(A, B), "ab"},
        {"{0,n}", FormatArgs(A), "a"},
        {"{0,s}", FormatArgs(5), "5"},
        {"{0,n}", FormatArgs(int64_t{7}), "7"},
        {"{0,n64}", FormatArgs(7), "7"},
        {"{0,f}", FormatArgs(7), "7"},
        {"{0,s}", FormatArgs(nullText), "NULL"},
        {"{0,s} {1,s}", FormatArgs(2.6, NullText), "3"},
        {"{0,s}", FormatArgs(-1), "4294967295"},
        {"{0,s}", FormatArgs(UINT64_MAX), "18446744073709551615"},
        {"{0,s} {1,s,2}", FormatArgs(A, B, X), "abx"},
        {"{}", FormatArgs(A), "a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Render(c.format, c.args), Error + c.format + "  arguments: " + c.arguments) << c.format;

    // This probes the limit on the text between the braces. "0,s" with 125 commas is 128
    // characters and is refused; with 124 it is 127 and still renders.
    std::string tooLong = "{0,s" + std::string(125, ',') + "}";
    EXPECT_EQ(Render(tooLong.c_str(), FormatArgs(A)), Error + tooLong + "  arguments: a");
    std::string longest = "{0,s" + std::string(124, ',') + "}";
    EXPECT_EQ(Render(longest.c_str(), FormatArgs(A)), "a");
}

TEST(LegacyFormatter, RepeatedIndexGivesNoTextNotTheBuffersEarlierText)
{
    // Two placeholders and two arguments agree in number, but the second argument is never used.
    // The result is empty text and not the error text.
    EXPECT_EQ(Render("{0,s} {0,s}", FormatArgs(A, B)), "");

    String password("hunter2-secret");
    FixedString reused;
    reused.Format("{0,s}", FormatArgs(password));
    ASSERT_STREQ(reused.GetPtr(), "hunter2-secret");
    // The buffer still holds the earlier text here, so the failed call must set the length to zero
    // without releasing the buffer.
    reused.Format("{0,s} {0,s}", FormatArgs(A, B));
    EXPECT_FALSE(reused.IsNull());
    EXPECT_EQ(reused.GetLength(), 0);
}

TEST(LegacyFormatter, FormatAndArgumentsMayBeTheTargetItself)
{
    FixedString target(std::string("abc"));
    // The second placeholder is never closed, so the call ends in the error text, which must still
    // quote the target's former text "abc" as the argument.
    target.Format("x{0,s}y{0,s", FormatArgs(target));
    EXPECT_STREQ(target.GetPtr(), (Error + "x{0,s}y{0,s  arguments: abc").c_str());

    FixedString self(std::string("[{0,s}]"));
    self.Format(self, FormatArgs(Abc));
    EXPECT_STREQ(self.GetPtr(), "[abc]");

    FixedString arg(std::string("abc"));
    arg.Format("<{0,s}>", FormatArgs(arg));
    EXPECT_STREQ(arg.GetPtr(), "<abc>");
}

TEST(LegacyFormatter, FixedWidthConversionText)
{
    FixedString out;
    // The result is a printf conversion and not a rendered number: the flag adds the zero, then
    // come the width and the conversion letters.
    FixedString::FormatFixedWidth(out, "d", 5, true);
    EXPECT_STREQ(out.GetPtr(), "%05d");
    FixedString::FormatFixedWidth(out, "llx", 12, false);
    EXPECT_STREQ(out.GetPtr(), "%12llx");
}

// The f type follows the user's locale; nothing else may: not finv, not parsing, not another
// thread, and the process-wide locale is never switched.
TEST(LegacyFormatter, UserLocaleStaysOnTheRenderingThread)
{
    ASSERT_TRUE(GermanEnvironment::Available()) << "locale de_DE.UTF-8 is missing: run scripts/install-deps";
    // Set before the parser thread starts and restored after it is joined, because changing the
    // environment while another thread reads it is a data race.
    GermanEnvironment german;
    // A null second argument only asks for the current name. It is copied because a later
    // setlocale call may overwrite the returned text.
    std::string processLocale = std::setlocale(LC_ALL, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int> wrongParses{0};
    std::atomic<int> parses{0};
    std::thread parser([&] {
        while (!stop.load()) {
            // Under a comma locale "1.5" would stop parsing at the point and give 1, so a locale
            // leaking from the rendering thread shows up here.
            if (string_span("1.5").parse_double() != 1.5)
                ++wrongParses;
            double scanned = 0;
            {
                // The block ends the lock before the finv rendering below, which therefore has to
                // keep its point without that help.
                CLocaleStackLock cLocale;
                if (std::sscanf("2.25", "%lf", &scanned) != 1 || scanned != 2.25)
                    ++wrongParses;
            }
            FixedString inv("{0,finv,0,2}", FormatArgs(1.5));
            if (std::string(inv.GetPtr()) != "1.50")
                ++wrongParses;
            ++parses;
        }
    });

    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(Render("{0,f,0,1}", FormatArgs(1.26)), "1,3");
        ASSERT_EQ(Render("{0,finv,0,1}", FormatArgs(1.26)), "1.3");
        // Both types in one format show that the locale switch covers a single placeholder. 1234.5
        // becomes "1234,50", seven characters, so width 8 adds one space.
        ASSERT_EQ(Render("{0,f,8,2}|{1,finv,0,2}", FormatArgs(1234.5, 1234.5)), " 1234,50|1234.50");
    }
    // The renderings could finish before the parser thread has done much, so wait until it has
    // completed at least 100 rounds.
    while (parses.load() < 100)
        std::this_thread::yield();
    stop = true;
    parser.join();

    EXPECT_EQ(wrongParses.load(), 0);
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), processLocale);
    EXPECT_EQ(string_span("{0,4,1}").format(1.26).std_str(), " 1.3") << "log texts keep the point";
    char printed[32];
    std::snprintf(printed, sizeof(printed), "%.1f", 1.5);
    EXPECT_STREQ(printed, "1.5") << "the formatting thread is back in its own locale";
}

TEST(LegacyFormatter, UnknownEnvironmentLocaleFallsBackToC)
{
    const char* old = std::getenv("LC_ALL");
    std::string saved = old ? old : "";
    setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    EXPECT_EQ(Render("{0,f,0,1}", FormatArgs(1.26)), "1.3");
    // The old pointer serves only as a flag for whether the variable was set; its text comes from
    // the copy taken before setenv.
    if (old)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}
