// The outside reader of performance logs (tests/FileFormats/Zelvan/read_plog.py, with the openssl
// command for the encrypted format), for every suite that checks a log the collector wrote.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Support/Subprocess.h"

namespace Qorva::Test {

// The reader's "name=value" lines in order.
struct LogSummary
{
    std::vector<std::pair<std::string, std::string>> lines;

    // The first value of the name, "" when there is none.
    std::string Get(std::string const& name) const;
    // Every value of the name, in order.
    std::vector<std::string> All(std::string const& name) const;
};

// With a document path the recovered document is written there; with a stream path the
// compressed stream as the log stores it (the encrypted layout's after decryption).
CommandResult TryReadLog(std::string const& path, std::string const& privateKeyPath = "",
                         std::string const& documentPath = "", std::string const& streamPath = "");
// Throws with the reader's reason when the file breaks a rule.
LogSummary ReadLog(std::string const& path, std::string const& privateKeyPath = "",
                   std::string const& documentPath = "", std::string const& streamPath = "");

} // namespace Qorva::Test
