// ArrayFiles: the array and backup-product files of the file targets (Ferrow zips, Kelm
// configurations, Brondi databases, Tarvo telemetry), made per test by array_files.py.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "Support/PythonScript.h"

namespace Qorva::Test {

// Makes the files a JSON list describes (see array_files.py) under `directory`; throws with the
// script's output when it fails.
inline void MakeArrayFiles(std::string const& directory, std::string const& specJson)
{
    // Set by ctest for every test program.
    char const* tests = std::getenv("QORVA_TEST_SOURCE");
    if (tests == nullptr)
        throw std::runtime_error("QORVA_TEST_SOURCE is not set: run the test through ctest");
    RunCommandOrThrow({Python3(), std::string(tests) + "/Support/array_files.py", directory}, specJson);
}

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
