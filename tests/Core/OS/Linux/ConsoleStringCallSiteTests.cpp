// Every place in the program that fills a console string gives it as many arguments as the string
// has fields in every language: a wrong count prints "FixedString format error" and the arguments
// run together in place of the message. The sources are read as text: a call site is a message id
// (a number, or a name the same file or its header gives a number) followed by the FormatArgs pack
// it is filled with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/StaticString.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"

using namespace Qorva;
using Qorva::Test::TextOrNull;

namespace {

struct NamedTable
{
    char const* name;
    StaticString const* table;
};

NamedTable const allTables[] = {
    {"en", LANG_en}, {"jp", LANG_jp}, {"br", LANG_br}, {"de", LANG_de}, {"es", LANG_es},
    {"fr", LANG_fr}, {"it", LANG_it}, {"zh", LANG_zh}, {"ko", LANG_ko},
};

// The fields the formatter fills: every '{' not doubled opens one, each taking one argument.
int FieldCount(std::string const& text)
{
    int fields = 0;
    for (size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at)) {
        if (text.compare(at, 2, "{{") == 0) {
            at += 2;
            continue;
        }
        ++fields;
        size_t const close = text.find('}', at + 2);
        if (close == std::string::npos)
            break;
        at = close + 1;
    }
    return fields;
}

// The text with its comments blanked (line ends kept, so offsets still give line numbers);
// string and character literals, raw ones included, are left as they are.
std::string WithoutComments(std::string const& text)
{
    std::string out = text;
    size_t i = 0;
    while (i < out.size()) {
        if (out.compare(i, 2, "//") == 0) {
            while (i < out.size() && out[i] != '\n')
                out[i++] = ' ';
        } else if (out.compare(i, 2, "/*") == 0) {
            size_t const end = std::min(out.find("*/", i + 2), out.size() - 2) + 2;
            for (; i < end; ++i)
                if (out[i] != '\n')
                    out[i] = ' ';
        } else if (out.compare(i, 2, "R\"") == 0) {
            size_t const open = out.find('(', i);
            std::string const close = ")" + out.substr(i + 2, open - i - 2) + "\"";
            i = out.find(close, open) + close.size();
        } else if (out[i] == '"' || out[i] == '\'') {
            char const quote = out[i++];
            while (i < out.size() && out[i] != quote)
                i += out[i] == '\\' ? 2 : 1;
            ++i;
        } else {
            ++i;
        }
    }
    return out;
}

// The arguments of the call whose '(' is at `open`: top-level commas, outside literals and
// nested brackets, plus one; nullopt when the call does not close.
std::optional<int> ArgumentCount(std::string const& text, size_t open)
{
    int depth = 0;
    int commas = 0;
    bool any = false;
    for (size_t i = open; i < text.size(); ++i) {
        char const c = text[i];
        if (c == '"' || c == '\'') {
            for (++i; i < text.size() && text[i] != c; i += text[i] == '\\' ? 2 : 1)
                ;
            any = true;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            if (depth++ > 0)
                any = true;
            continue;
        }
        if (c == ')' || c == ']' || c == '}') {
            if (--depth == 0)
                return any ? commas + 1 : 0;
            continue;
        }
        if (depth == 1 && c == ',')
            ++commas;
        else if (depth >= 1 && !std::isspace(static_cast<unsigned char>(c)))
            any = true;
    }
    return std::nullopt;
}

// The arguments of the call whose '(' is at `open`, as written, split at top-level commas.
std::vector<std::string> CallArguments(std::string const& text, size_t open)
{
    std::vector<std::string> arguments(1);
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        char const c = text[i];
        if (c == '"' || c == '\'') {
            size_t const start = i;
            for (++i; i < text.size() && text[i] != c; i += text[i] == '\\' ? 2 : 1)
                ;
            arguments.back() += text.substr(start, i - start + 1);
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            if (depth++ == 0)
                continue;
        } else if (c == ')' || c == ']' || c == '}') {
            if (--depth == 0)
                break;
        } else if (depth == 1 && c == ',') {
            arguments.emplace_back();
            continue;
        }
        arguments.back() += c;
    }
    for (std::string& argument : arguments) {
        size_t const start = argument.find_first_not_of(" \t\n");
        size_t const end = argument.find_last_not_of(" \t\n");
        argument = start == std::string::npos ? std::string() : argument.substr(start, end - start + 1);
    }
    return arguments;
}

// Helpers that take a message id as a parameter and fill the string with arguments of their own:
// each call names the id, and the helper's own fill reads only its parameter.
struct Forwarder
{
    char const* file;
    char const* function;
    // The id expression inside the helper.
    char const* parameter;
    // Of the id among a call's arguments.
    size_t position;
    // The arguments the helper fills the string with, by the call's arguments.
    int (*arguments)(std::vector<std::string> const& call);
};

Forwarder const forwarders[] = {
    {"SpecialModes.cpp", "LogAndPrintMessage", "message", 0, [](std::vector<std::string> const&) { return 1; }},
    {"SpecialModes.cpp", "AskLine", "prompt", 1, [](std::vector<std::string> const&) { return 0; }},
    {"LinuxSysStatsDisk.cpp", "ReportUnreadable", "message", 0, [](std::vector<std::string> const&) { return 2; }},
    {"StrelvoPerformance.cpp", "RaiseTempFileError", "message", 0,
     [](std::vector<std::string> const& call) { return call.size() > 1 && call[1] == "true" ? 1 : 0; }},
};

std::string ReadFile(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The message ids a file names: "MsgX = 273", "MessageX = 12", "XMessage = 5", in an enum or a
// constant.
std::map<std::string, int> NamedIds(std::string const& text)
{
    static std::regex const named(R"(\b((?:Msg|Message)\w*|\w+Message)\s*=\s*(\d+)\b)");
    std::map<std::string, int> ids;
    for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it)
        ids[(*it)[1]] = std::stoi((*it)[2]);
    return ids;
}

struct CallSite
{
    std::string where;
    int id;
    int arguments;
};

// A fill whose id the scan cannot read.
struct Unread
{
    std::string file;
    std::string id;
    std::string shown;
};

class SourceTree
{
public:
    explicit SourceTree(std::filesystem::path const& root)
    {
        for (auto const& entry : std::filesystem::recursive_directory_iterator(root)) {
            std::string const extension = entry.path().extension().string();
            if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h"))
                _files[entry.path()] = WithoutComments(ReadFile(entry.path()));
        }
    }

    // Each fill of a console string whose id can be read here; `unread` gets the ones whose
    // id is an expression the sources do not name.
    std::vector<CallSite> CallSites(std::vector<std::string>& unread) const
    {
        std::vector<CallSite> sites;
        for (auto const& [path, text] : _files) {
            // Most files fill no console string: the patterns below are read only where one may be.
            bool const fills = text.find("Strings::Table") != std::string::npos ||
                               text.find("PrintMessage") != std::string::npos ||
                               text.find("PrintReport") != std::string::npos ||
                               std::any_of(std::begin(forwarders), std::end(forwarders), [&](Forwarder const& f) {
                                   return text.find(f.function) != std::string::npos;
                               });
            if (!fills)
                continue;
            std::map<std::string, int> ids = NamedIds(text);
            std::filesystem::path header = path;
            header.replace_extension(".h");
            if (auto found = _files.find(header); found != _files.end())
                ids.merge(NamedIds(found->second));
            std::vector<Unread> found;
            Collect(path, text, ids, sites, found);
            for (Unread const& fill : found) {
                bool const forwarded = std::any_of(std::begin(forwarders), std::end(forwarders), [&](Forwarder const& f) {
                    return fill.file == f.file && fill.id == f.parameter;
                });
                if (!forwarded)
                    unread.push_back(fill.shown);
            }
            CollectForwarded(path, text, ids, sites);
        }
        return sites;
    }

private:
    static std::string Where(std::filesystem::path const& path, std::string const& text, size_t at)
    {
        return path.filename().string() + ":" +
               std::to_string(1 + std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
    }

    // The argument count of the FormatArgs pack right after `at` (past blanks and one ','), or
    // nullopt when none follows.
    static std::optional<int> PackAfter(std::string const& text, size_t at)
    {
        static std::regex const pack(R"(^\s*,\s*FormatArgs\s*\()");
        std::smatch match;
        std::string const rest = text.substr(at, 200);
        if (!std::regex_search(rest, match, pack))
            return std::nullopt;
        return ArgumentCount(text, at + static_cast<size_t>(match.length(0)) - 1);
    }

    static void Collect(std::filesystem::path const& path, std::string const& text,
                        std::map<std::string, int> const& ids, std::vector<CallSite>& sites,
                        std::vector<Unread>& unread)
    {
        // Strings::Table[id] with its pack, or none: a string printed or passed on as it is has
        // no arguments.
        static std::regex const tableEntry(R"(Strings::Table\s*\[\s*([^\]]+?)\s*\])");
        for (std::sregex_iterator it(text.begin(), text.end(), tableEntry), end; it != end; ++it) {
            size_t const after = static_cast<size_t>(it->position(0) + it->length(0));
            std::string const id = (*it)[1];
            // The bytes taken by hand (as the crash handler fills its one field): no fill.
            if (text.compare(after, 8, ".GetPtr(") == 0)
                continue;
            std::optional<int> const arguments = PackAfter(text, after);
            std::vector<int> const numbers = IdsOf(id, ids, text);
            for (int number : numbers)
                sites.push_back({Where(path, text, after), number, arguments.value_or(0)});
            if (numbers.empty() && arguments)
                unread.push_back({path.filename().string(), id, Where(path, text, after) + " Strings::Table[" + id + "]"});
        }
        // A helper given the id and the pack (PrintMessage(MsgX, FormatArgs(...)), a report
        // posted with both): the id by its name or as an expression of the caller's.
        static std::regex const helperCall(R"(\b(PrintMessage|PrintReport)\s*\(\s*([^,()]+?)\s*[,)])");
        for (std::sregex_iterator it(text.begin(), text.end(), helperCall), end; it != end; ++it) {
            std::string const id = (*it)[2];
            size_t const after = static_cast<size_t>(it->position(2) + it->length(2));
            // The helpers' own definitions take `int index`.
            if (id.rfind("int ", 0) == 0)
                continue;
            std::optional<int> const arguments = PackAfter(text, after);
            std::vector<int> const numbers = IdsOf(id, ids, text);
            for (int number : numbers)
                sites.push_back({Where(path, text, after), number, arguments.value_or(0)});
            if (numbers.empty())
                unread.push_back(
                    {path.filename().string(), id, Where(path, text, after) + " " + std::string((*it)[1]) + "(" + id + ")"});
        }
    }

    // Each call of a forwarding helper, against the fill the helper makes.
    static void CollectForwarded(std::filesystem::path const& path, std::string const& text,
                                 std::map<std::string, int> const& ids, std::vector<CallSite>& sites)
    {
        for (Forwarder const& forwarder : forwarders) {
            if (text.find(forwarder.function) == std::string::npos)
                continue;
            std::regex const call(std::string("\\b") + forwarder.function + "\\s*\\(");
            for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
                size_t const open = static_cast<size_t>(it->position(0) + it->length(0)) - 1;
                std::vector<std::string> const arguments = CallArguments(text, open);
                if (arguments.size() <= forwarder.position)
                    continue;
                std::string const& id = arguments[forwarder.position];
                // The helper's own definition and declaration.
                if (id.find(' ') != std::string::npos && id.rfind("int ", 0) == 0)
                    continue;
                for (int number : IdsOf(id, ids, text))
                    sites.push_back({Where(path, text, open), number, forwarder.arguments(arguments)});
            }
        }
    }

    // The ids an id expression can take: a number, a name, "cond ? A : B" (each branch), or a
    // local variable set from one of those in the same file; empty when it is none of them.
    static std::vector<int> IdsOf(std::string const& id, std::map<std::string, int> const& ids,
                                  std::string const& text, int depth = 0)
    {
        std::string const trimmed = Trimmed(id);
        if (!trimmed.empty() && std::all_of(trimmed.begin(), trimmed.end(),
                                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return {std::stoi(trimmed)};
        if (auto const found = ids.find(trimmed); found != ids.end())
            return {found->second};
        size_t const question = trimmed.find('?');
        size_t const colon = question == std::string::npos ? question : trimmed.find(':', question);
        if (colon != std::string::npos) {
            std::vector<int> both = IdsOf(trimmed.substr(question + 1, colon - question - 1), ids, text, depth);
            std::vector<int> const other = IdsOf(trimmed.substr(colon + 1), ids, text, depth);
            if (both.empty() || other.empty())
                return {};
            both.insert(both.end(), other.begin(), other.end());
            return both;
        }
        static std::regex const name(R"(^[A-Za-z_]\w*$)");
        if (depth > 0 || !std::regex_match(trimmed, name))
            return {};
        std::regex const local("\\bint\\s+(?:const\\s+)?" + trimmed + "\\s*=\\s*([^;]+);");
        std::smatch match;
        if (!std::regex_search(text, match, local))
            return {};
        return IdsOf(match[1], ids, text, depth + 1);
    }

    static std::string Trimmed(std::string const& text)
    {
        size_t const start = text.find_first_not_of(" \t\n");
        size_t const end = text.find_last_not_of(" \t\n");
        return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
    }

    std::map<std::filesystem::path, std::string> _files;
};

std::filesystem::path SourceRoot()
{
    char const* tests = std::getenv("QORVA_TEST_SOURCE");
    return std::filesystem::path(tests != nullptr ? tests : "") / ".." / "src";
}

} // namespace

TEST(ConsoleStringCallSiteTest, TheScanReadsPacksAndIdsAsTheCompilerDoes)
{
    struct Row
    {
        char const* source;
        int id;
        int arguments;
    };
    Row const rows[] = {
        {"FixedString(Strings::Table[76], FormatArgs(ShownAddress(url)));", 76, 1},
        {"TerminalMessage(Strings::Table[MsgX],\n    FormatArgs(a, f(b, c), \"x, y\", ','))", 273, 4},
        {"PrintReport(MsgX, FormatArgs(_from, _target, _how));", 273, 3},
        {"PrintMessage(MsgX, FormatArgs());", 273, 0},
        {"PrintMessage(MsgX);", 273, 0},
        {"GetYesOrNo(Strings::Table[12]) // , FormatArgs(a)\n", 12, 0},
        {"SendError(code, Strings::Table[9], /* note */ FormatArgs(v[1], g<int>(2)));", 9, 2},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.source);
        Qorva::Test::TemporaryDirectory folder("console-scan");
        std::ofstream(folder.File("Site.cpp")) << "enum { MsgX = 273 };\n" << row.source << "\n";
        std::vector<std::string> unread;
        std::vector<CallSite> const sites = SourceTree(folder.Path()).CallSites(unread);
        ASSERT_EQ(sites.size(), 1u);
        EXPECT_EQ(sites[0].id, row.id);
        EXPECT_EQ(sites[0].arguments, row.arguments);
        EXPECT_TRUE(unread.empty());
    }
}

TEST(ConsoleStringCallSiteTest, EveryConsoleStringIsFilledWithAsManyArgumentsAsItHasFieldsInEveryLanguage)
{
    ASSERT_NE(std::getenv("QORVA_TEST_SOURCE"), nullptr) << "run under ctest, which names the source tree";
    std::vector<std::string> unread;
    std::vector<CallSite> const sites = SourceTree(SourceRoot()).CallSites(unread);
    ASSERT_FALSE(sites.empty());
    for (CallSite const& site : sites) {
        SCOPED_TRACE(site.where + " message " + std::to_string(site.id));
        ASSERT_GE(site.id, 0);
        ASSERT_LT(site.id, Strings::Count);
        for (NamedTable const& table : allTables)
            EXPECT_EQ(FieldCount(TextOrNull(table.table[site.id])), site.arguments) << table.name;
    }
    // An id the scan cannot read is a fill no test counts: name it where the string is filled.
    EXPECT_TRUE(unread.empty()) << testing::PrintToString(unread);
}
