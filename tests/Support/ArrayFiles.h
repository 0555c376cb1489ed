// ArrayFiles: the array and backup-product files of the file targets (Ferrow zips, Kelm
// configurations, Brondi databases, Tarvo telemetry), made per test by array_files.py.
#pragma once

#include <string>

namespace Qorva::Test {

// Makes the files a JSON list describes (see array_files.py) under `directory`; throws with the
// script's output when it fails.
void MakeArrayFiles(std::string const& directory, std::string const& specJson);

// A JSON string literal of the text.
inline std::string Quoted(std::string const& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace Qorva::Test
