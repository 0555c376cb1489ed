/*
 * Tests the message tables of nine languages and the two ways of choosing the current one:
 * Strings::Initialize, which reads LANG, and Strings::Override, which takes a code. The choosing
 * tests first set Strings::Table to a table other than the expected one, then make the call and
 * compare both the table and the trace lines. The content tests read the tables by entry number
 * and mostly take English as the reference, down to building format arguments from its
 * placeholders. Strings::Table and LANG belong to the whole process, so the fixture saves both
 * before a test and restores them after it.
 */
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Support/CapturingTrace.h"
#include "Support/TestStrings.h"

using namespace Qorva;
using Qorva::Test::ScopedStaticState;

namespace {

struct NamedTable
{
    const char* name;
    const StaticString* table;
};

// The loops over all languages and the names in failures depend on this list: a table left out
// would escape those loops, and Name would not recognise it.
const NamedTable allTables[] = {
    {"en", LANG_en}, {"jp", LANG_jp}, {"br", LANG_br}, {"de", LANG_de}, {"es", LANG_es},
    {"fr", LANG_fr}, {"it", LANG_it}, {"zh", LANG_zh}, {"ko", LANG_ko},
};

// Failures name the table rather than print its address.
std::string Name(const StaticString* table)
{
    // Compares addresses, not contents, so two tables with the same texts would still be told
    // apart.
    for (NamedTable const& t : allTables)
        if (t.table == table)
            return t.name;
    return "<not a message table>";
}

using Qorva::Test::TextOrNull;

// Puts back LANG and the current table, so every test starts where the program starts.
class MessageTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _savedTable = Strings::Table;
        // The value is copied because a later setenv or unsetenv may invalidate the pointer that
        // getenv returned.
        if (const char* lang = std::getenv("LANG"))
            _savedLang = lang;
    }
    void TearDown() override
    {
        Strings::Table = _savedTable;
        if (_savedLang)
            setenv("LANG", _savedLang->c_str(), 1);
        else
            unsetenv("LANG");
    }

    static void SetLang(const char* value)
    {
        if (value)
            setenv("LANG", value, 1);
        else
            unsetenv("LANG");
    }

private:
    const StaticString* _savedTable = nullptr;
    // No value means LANG was unset, which differs from LANG set to an empty string; TearDown
    // restores either state.
    std::optional<std::string> _savedLang;
};

} // namespace

TEST_F(MessageTableTest, TableIsEnglishUntilALanguageIsChosen)
{
    // Nothing is chosen here, so in a process that ran other tests first this holds only because
    // their TearDown put the table back.
    EXPECT_EQ(Name(Strings::Table), Name(LANG_en));
}

// The prefix includes the underscore and its case: "de_DE.UTF-8" selects German, while "de",
// "DE_de" and "xde_DE" fall back to English. For "en" the table is the same as for "en_US.UTF-8",
// and only the trace line shows that it was a fallback.
TEST_F(MessageTableTest, LangPrefixChoosesTheTable)
{
    const char* noLang = "[ERROR] No LANG environment variable set.  Defaulting to english.";
    struct Case
    {
        const char* lang; // null: unset
        const StaticString* expected;
        std::string line;
    } const cases[] = {
        {nullptr, LANG_en, noLang},
        {"C", LANG_en, "[ERROR] Language C not supported.  Defaulting to english."},
        {"POSIX", LANG_en, "[ERROR] Language POSIX not supported.  Defaulting to english."},
        {"", LANG_en, "[ERROR] Language  not supported.  Defaulting to english."},
        {"en_US.UTF-8", LANG_en, "[INFO ] Language set to English."},
        {"jp_JP", LANG_jp, "[INFO ] Language set to Japanese."},
        // The Japanese table answers only to "jp_", not to the usual "ja_".
        {"ja_JP.UTF-8", LANG_en, "[ERROR] Language ja_JP.UTF-8 not supported.  Defaulting to english."},
        {"zh_CN.UTF-8", LANG_zh, "[INFO ] Language set to Chinese."},
        {"it_IT", LANG_it, "[INFO ] Language set to Italian."},
        {"fr_FR.UTF-8", LANG_fr, "[INFO ] Language set to French."},
        {"es_ES", LANG_es, "[INFO ] Language set to Spanish."},
        {"de_DE.UTF-8", LANG_de, "[INFO ] Language set to German."},
        {"br_x", LANG_br, "[INFO ] Language set to Portuguese."},
        {"pt_BR.UTF-8", LANG_br, "[INFO ] Language set to Portuguese."},
        {"ko_KR.UTF-8", LANG_ko, "[INFO ] Language set to Korean."},
        {"en", LANG_en, "[ERROR] Language en not supported.  Defaulting to english."},
        {"de", LANG_en, "[ERROR] Language de not supported.  Defaulting to english."},
        {"DE_de", LANG_en, "[ERROR] Language DE_de not supported.  Defaulting to english."},
        {"xde_DE", LANG_en, "[ERROR] Language xde_DE not supported.  Defaulting to english."},
    };
    ScopedStaticState state;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.lang ? c.lang : "(unset)");
        SetLang(c.lang);
        // Start elsewhere, so that a fallback that leaves the table alone shows.
        Strings::Table = c.expected == LANG_ko ? LANG_de : LANG_ko;
        // One trace serves all cases, so lines from the previous case must go before the next
        // call.
        state.Trace().Clear();

        Strings::Initialize();

        EXPECT_EQ(Name(Strings::Table), Name(c.expected));
        // Comparing the whole list demands exactly one line, so a missing or an additional message
        // fails too.
        EXPECT_EQ(state.Trace().Texts(), std::vector<std::string>{c.line});
    }
}

// Unlike the LANG lookup, this takes the bare code: "de" works and "de_DE" does not. An accepted
// code writes no trace, and a refused one leaves the current table in place instead of going back
// to English.
TEST_F(MessageTableTest, OverrideTakesOnlyExactCodes)
{
    struct Case
    {
        const char* code;
        const StaticString* expected; // null: unsupported, the table stays
    } const cases[] = {
        {"en", LANG_en}, {"jp", LANG_jp}, {"br", LANG_br}, {"pt", LANG_br}, {"de", LANG_de},
        {"es", LANG_es}, {"fr", LANG_fr}, {"it", LANG_it}, {"zh", LANG_zh}, {"ko", LANG_ko},
        {"EN", nullptr}, {"de_DE", nullptr}, {"ja", nullptr}, {"e", nullptr}, {"", nullptr},
    };
    ScopedStaticState state;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.code);
        // The start must differ from the expected table, or a call that did nothing would pass. It
        // is French, except when French is expected, and then Italian.
        const StaticString* before = c.expected == LANG_fr ? LANG_it : LANG_fr;
        Strings::Table = before;
        state.Trace().Clear();

        Strings::Override(StaticString(c.code));

        if (c.expected) {
            EXPECT_EQ(Name(Strings::Table), Name(c.expected));
            EXPECT_TRUE(state.Trace().Texts().empty());
        } else {
            EXPECT_EQ(Name(Strings::Table), Name(before));
            EXPECT_EQ(state.Trace().Texts(),
                      std::vector<std::string>{"[ERROR] Language " + std::string(c.code) + " not supported."});
        }
    }
}

TEST_F(MessageTableTest, AnswerWordsOfEachLanguage)
{
    struct Case
    {
        const StaticString* table;
        const char* yes;
        const char* y;
        const char* no;
        const char* n;
    } const cases[] = {
        {LANG_en, "yes", "y", "no", "n"},   {LANG_jp, "はい", "y", "いいえ", "n"},
        {LANG_br, "sim", "s", "não", "n"},  {LANG_de, "ja", "j", "nein", "n"},
        {LANG_es, "sí", "s", "no", "n"},    {LANG_fr, "oui", "o", "non", "n"},
        {LANG_it, "sì", "s", "no", "n"},    {LANG_zh, "是", "y", "否", "n"},
        {LANG_ko, "예", "y", "아니오", "n"},
    };
    // The entries do not follow the order of the columns: 165 and 166 hold the word for no and its
    // letter, 167 and 168 the word for yes and its letter.
    for (Case const& c : cases) {
        SCOPED_TRACE(c.yes);
        EXPECT_EQ(TextOrNull(c.table[167]), c.yes);
        EXPECT_EQ(TextOrNull(c.table[168]), c.y);
        EXPECT_EQ(TextOrNull(c.table[165]), c.no);
        EXPECT_EQ(TextOrNull(c.table[166]), c.n);
    }
}

TEST_F(MessageTableTest, FileNamesLayoutsAndBlankEntriesAreTheSameEverywhere)
{
    EXPECT_EQ(TextOrNull(LANG_en[24]), "Brenvale_TroubleshootingTrace.txt");
    EXPECT_EQ(TextOrNull(LANG_en[40]), "Brenvale_Configuration.xml");
    EXPECT_EQ(TextOrNull(LANG_de[35]), "Laufwerk           Lese-E/As pro Sek.     Schreib-E/As pro Sek.    Lese-Latenz  "
                                 "Schreib-Latenz\n");

    // Entries 24 and 40 were compared with literal names in English above, so equality with
    // English extends that check to all the tables.
    const int identical[] = {24, 25, 40, 43, 32, 34, 109, 126, 159, 166, 177};
    const int blank[] = {12, 13, 27, 111, 177};
    for (NamedTable const& t : allTables) {
        SCOPED_TRACE(t.name);
        // A blank entry is an empty text and not a null string, so this covers the blank indexes
        // as well.
        for (int i = 0; i < Strings::Count; ++i)
            EXPECT_FALSE(t.table[i].IsNull()) << "entry " << i;
        for (int i : identical)
            EXPECT_EQ(TextOrNull(t.table[i]), TextOrNull(LANG_en[i])) << "entry " << i;
        for (int i : blank)
            EXPECT_EQ(TextOrNull(t.table[i]), "") << "entry " << i;
    }
}

namespace {

// The placeholder texts ("{1,f,11,1}") of a format, sorted: the order may differ between languages.
std::vector<std::string> Placeholders(std::string const& text)
{
    std::vector<std::string> found;
    for (std::size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at)) {
        // A doubled brace is skipped as a pair; moving on by one would take its second brace for
        // the start of a placeholder. In "{{{0,s}" the scan jumps from 0 to 2 and finds "{0,s}".
        if (text.compare(at, 2, "{{") == 0) {
            at += 2;
            continue;
        }
        std::size_t end = text.find('}', at);
        if (end == std::string::npos)
            break;
        found.push_back(text.substr(at, end - at + 1));
        at = end + 1;
    }
    // Sorting keeps duplicates, so a translation that uses a placeholder once where English uses
    // it twice still differs.
    std::sort(found.begin(), found.end());
    return found;
}

// Expands to args[0], args[1] and so on, unchecked, so the sequence must not be longer than the
// vector.
template <std::size_t... I>
FormatArgs Pack(std::vector<FormatArgument> const& args, std::index_sequence<I...>)
{
    return FormatArgs(args[I]...);
}

// The vector's size is known only at run time, while the number of constructor arguments is fixed
// at compile time, so each size from 0 to 8 has its own case.
FormatArgs Pack(std::vector<FormatArgument> const& args)
{
    switch (args.size()) {
    case 0: return FormatArgs();
    case 1: return Pack(args, std::make_index_sequence<1>());
    case 2: return Pack(args, std::make_index_sequence<2>());
    case 3: return Pack(args, std::make_index_sequence<3>());
    case 4: return Pack(args, std::make_index_sequence<4>());
    case 5: return Pack(args, std::make_index_sequence<5>());
    case 6: return Pack(args, std::make_index_sequence<6>());
    case 7: return Pack(args, std::make_index_sequence<7>());
    case 8: return Pack(args, std::make_index_sequence<8>());
    }
    ADD_FAILURE() << "more arguments than this test packs: " << args.size();
    return FormatArgs();
}

} // namespace

// One argument list, made from the English placeholders, must format every language's entry.
TEST_F(MessageTableTest, EveryEntryFormatsWithTheEnglishArguments)
{
    const StaticString text("text");
    for (int i = 0; i < Strings::Count; ++i) {
        std::string english = TextOrNull(LANG_en[i]);
        std::vector<FormatArgument> args;
        for (std::string const& found : Placeholders(english)) {
            // "{index,type,...}"
            std::size_t comma = found.find(',');
            std::size_t index = std::stoul(found.substr(1, comma - 1));
            // For "{1,f,11,1}" the first comma is at 2, giving index 1, and the next at 4, giving
            // type "f". In "{0,s}" the closing brace ends the type.
            std::string type = found.substr(comma + 1, found.find_first_of(",}", comma + 1) - comma - 1);
            // Placeholders can skip numbers or repeat them: index 2 alone makes three arguments,
            // the first two default-constructed, and a repeated index overwrites its slot.
            if (args.size() <= index)
                args.resize(index + 1);
            // The 64-bit types get a long long and the shorter integer types an int. Any type not
            // named here gets a double, so a new non-floating type needs its own branch.
            if (type == "s")
                args[index] = FormatArgument(text);
            else if (type == "n" || type == "u" || type == "x")
                args[index] = FormatArgument(42);
            else if (type == "n64" || type == "u64" || type == "x64")
                args[index] = FormatArgument(static_cast<long long>(42));
            else
                args[index] = FormatArgument(1.5);
        }
        FormatArgs pack = Pack(args);

        for (NamedTable const& t : allTables) {
            SCOPED_TRACE(std::string(t.name) + " entry " + std::to_string(i));
            std::string translated = TextOrNull(t.table[i]);
            // Whole placeholder texts are compared, so a translation may reorder them but not
            // change an index, type, width or precision.
            EXPECT_EQ(Placeholders(translated), Placeholders(english));

            FixedString result(t.table[i], pack);
            std::string formatted = TextOrNull(result);
            // A formatting failure is looked for as text inside the result.
            EXPECT_EQ(formatted.find("FixedString format error."), std::string::npos) << formatted;
            // Entries that are blank in English may format to nothing.
            if (!english.empty()) {
                EXPECT_FALSE(formatted.empty());
            }
        }
    }
}
