/*
 * Reads a shell's answers about background jobs: whether any is running, and which process ids it
 * listed.
 */
#include "Collecting/Unix/Parse/ShellJobs.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

// The word is sought anywhere in the line, so a job whose command text contains it counts too.
bool JobsListRunning(std::vector<std::string> const& lines)
{
    for (std::string const& line : lines)
        if (string_span(line).contains("running", false))
            return true;
    return false;
}

std::vector<std::string> ParseJobPids(std::vector<std::string> const& lines)
{
    std::vector<std::string> pids;
    for (std::string const& raw : lines) {
        string_span const line = string_span(raw).trim(LineBlanks);
        // Starts false for an empty line, which would otherwise pass the digit test without a
        // single digit.
        bool digitsOnly = !line.empty();
        for (char c : line)
            digitsOnly = digitsOnly && ScanCursor::IsDigit(c);
        if (digitsOnly)
            pids.push_back(line.std_str());
    }
    return pids;
}

} // namespace Qorva
