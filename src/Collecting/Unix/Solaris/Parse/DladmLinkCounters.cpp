/*
 * Reads received and sent byte counts from either of two text shapes. The table parser picks its
 * two fields and hands them, joined by a blank, to the single-line parser, so both shapes share
 * one number reading. Each fills a local first, which leaves the caller's counters untouched on
 * failure.
 */
#include "Collecting/Unix/Solaris/Parse/DladmLinkCounters.h"

#include "Collecting/Unix/Linux/Parse/ScanCursor.h"
#include "Collecting/Unix/Parse/AwkFields.h"

namespace Qorva {

bool ParseDladmLinkCounters(string_span line, DladmCounterForm form, DladmLinkCounters& counters)
{
    ScanCursor cursor(line);
    DladmLinkCounters read;
    if (!cursor.Unsigned64(read.receivedBytes))
        return false;
    // The blank form has no step here: reading the second count must itself get past the blank.
    if (form == DladmCounterForm::Colon && !cursor.Literal(':'))
        return false;
    if (!cursor.Unsigned64(read.sentBytes))
        return false;
    counters = read;
    return true;
}

bool ParseDladmShowLinkStats(std::vector<std::string> const& lines, DladmLinkCounters& counters)
{
    if (lines.size() < 2)
        return false;
    std::vector<std::string> const fields = AwkFields(lines[1]);
    if (fields.size() < 6)
        return false;
    // Each field whole: "12x" is no count.
    for (std::string const* field : {&fields[2], &fields[5]})
        if (field->find_first_not_of("0123456789") != std::string::npos)
            return false;
    DladmLinkCounters read;
    if (!ParseDladmLinkCounters(fields[2] + " " + fields[5], DladmCounterForm::Blank, read))
        return false;
    counters = read;
    return true;
}

} // namespace Qorva
