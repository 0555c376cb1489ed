/*
 * Splits a line into awk-like fields, joins fields back into a line, and finds the first line
 * holding a text.
 */
#include "Collecting/Unix/Parse/AwkFields.h"

namespace Qorva {

std::vector<std::string> AwkFields(std::string const& line)
{
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < line.size()) {
        size_t const start = line.find_first_not_of(" \t", at);
        if (start == std::string::npos)
            break;
        size_t const end = line.find_first_of(" \t", start);
        // Runs of separators yield no empty fields: two blanks, "a", a tab and "b" give just "a"
        // and "b".
        fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        at = end == std::string::npos ? line.size() : end;
    }
    return fields;
}

std::string AwkJoin(std::vector<std::string> const& fields)
{
    std::string line;
    // An empty field still gets its separator, so "a", "" and "c" join with two blanks.
    for (size_t i = 0; i < fields.size(); ++i)
        line.append(i == 0 ? "" : " ").append(fields[i]);
    return line;
}

// The pointer refers into lines and is valid only while that vector lives unchanged.
std::string const* FirstLineWith(std::vector<std::string> const& lines, std::string const& text)
{
    for (std::string const& line : lines)
        if (line.find(text) != std::string::npos)
            return &line;
    return nullptr;
}

} // namespace Qorva
