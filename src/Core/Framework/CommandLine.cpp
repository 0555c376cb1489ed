/*
 * Reads the process's own argument list from procfs and looks switches up in such a list.
 * GetArgsByName does the matching and the other lookups by name are built on it, so they share its
 * rules: element 0 is skipped, results keep the order of the list, and an absent switch gives an
 * empty result or false.
 */
#include "Core/Framework/CommandLine.h"

#include <cctype>
#include <fstream>
#include <iterator>

namespace Qorva {

namespace {

char Lower(char c)
{
    // tolower is undefined for a negative value other than EOF, which a plain char above 127 can
    // be.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// With caseSensitive false only `arg` is folded here, so `name` must already be in lower case, as
// GetArgsByName makes it.
bool Matches(std::string const& arg, std::string const& name, bool caseSensitive)
{
    size_t prefix = 0;
    if (arg.compare(0, 1, "/") == 0)
        prefix = 1;
    else if (arg.compare(0, 2, "--") == 0)
        prefix = 2;
    else if (arg.compare(0, 1, "-") == 0)
        prefix = 1;
    // The prefix was found in `arg`, so it is no longer than `arg` and the subtraction cannot
    // wrap.
    if (arg.size() - prefix < name.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = arg[prefix + i];
        if (!caseSensitive)
            c = Lower(c);
        if (c != name[i])
            return false;
    }
    size_t end = prefix + name.size();
    // For the name "port", "--port=80" has prefix 2 and end 6, where the "=" stands, so it
    // matches; "--ports" has an "s" there and does not.
    return end == arg.size() || arg[end] == '=';
}

} // namespace

std::vector<std::string> CommandLineParams()
{
    std::vector<std::string> args;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    if (!in)
        return args;
    // The whole file: an argument may hold a line feed (or any byte but NUL), and a value cut at
    // one would name another file than the one the user gave.
    std::string const text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string piece;
    for (char c : text) {
        // An empty argument is kept as an empty element, so later positions do not shift.
        if (c == '\0') {
            args.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (!piece.empty())
        args.push_back(piece);
    return args;
}

std::vector<std::string> GetArgsByName(std::vector<std::string> const& args, std::string const& name,
                                       bool caseSensitive)
{
    std::vector<std::string> found;
    if (args.size() < 2)
        return found;
    std::string wanted = name;
    if (!caseSensitive)
        for (char& c : wanted)
            c = Lower(c);
    for (size_t i = 1; i < args.size(); ++i)
        if (Matches(args[i], wanted, caseSensitive))
            found.push_back(args[i]);
    return found;
}

std::string GetArgByName(std::vector<std::string> const& args, std::string const& name, bool caseSensitive)
{
    std::vector<std::string> found = GetArgsByName(args, name, caseSensitive);
    // When a switch is repeated, the first one wins.
    return found.empty() ? std::string() : found.front();
}

bool ContainsArg(std::vector<std::string> const& args, std::string const& name, bool caseSensitive)
{
    return !GetArgsByName(args, name, caseSensitive).empty();
}

std::string GetArgValue(std::string const& arg)
{
    size_t eq = arg.find('=');
    // "a=b=c" gives "b=c". "a" and "a=" both give an empty text; only ContainsArg tells an absent
    // switch from one without a value.
    return eq == std::string::npos ? std::string() : arg.substr(eq + 1);
}

std::string GetArgValue(std::vector<std::string> const& args, std::string const& name, bool caseSensitive)
{
    return GetArgValue(GetArgByName(args, name, caseSensitive));
}

std::vector<std::string> GetArgValues(std::vector<std::string> const& args, std::string const& name, bool caseSensitive)
{
    std::vector<std::string> values;
    for (std::string const& arg : GetArgsByName(args, name, caseSensitive))
        values.push_back(GetArgValue(arg));
    return values;
}

} // namespace Qorva
