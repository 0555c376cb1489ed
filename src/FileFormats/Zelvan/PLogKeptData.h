// PLogKeptData: what a session whose log was not made leaves for its user. Each of the two session
// files (the entries and the machines and devices) gets a visible name beside where the log was to
// go, else in its own folder; failing both it stays under its hidden name. A file whose folder is
// gone is written out from the descriptor still open, beside the log or else in the system's
// temporary folder. Either way it is taken off the run's temporary files, so that the end of the
// program leaves it where this says.
#pragma once

#include <string>

namespace Qorva {

class File;

struct PLogKeptFile
{
    // Where the file is; empty when it is not kept.
    std::string path;
    // Why it is not beside the log, or not kept at all; empty when it is beside the log.
    std::string problem;
};

struct PLogKeptData
{
    PLogKeptFile entries;
    PLogKeptFile inventory;
    // The collected entries that none of the kept files holds, in words ("the last 3 collected
    // entries, ..."); empty when every one is kept.
    std::string entriesMissing;
    // True once a keep was asked for.
    bool asked = false;
};

// Keeps the session file (closed first) under "{log name}{ending}". `made`: whether the file was
// made and is this session's; a file never made is reported as such.
PLogKeptFile KeepSessionFile(File& file, bool made, std::string const& logName, char const* ending);

} // namespace Qorva
