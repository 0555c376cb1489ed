// Runs short Python scripts that make test fixtures (gzip streams, zip archives, JSON text).
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Support/Subprocess.h"

namespace Qorva::Test {

// The system interpreter when there is one: version-manager shims cost a second per start.
inline std::string Python3()
{
    return access("/usr/bin/python3", X_OK) == 0 ? std::string("/usr/bin/python3") : FindProgram("python3");
}

// The bound of an outside reader of a whole log or package: only a reader that hangs reaches
// it, as one of thousands of entries can take minutes on a loaded machine.
inline constexpr std::chrono::minutes ReaderWait{10};

// The script's standard output; throws with its output when it fails. Bounded as an outside
// reader: a script that digests a whole fixture of thousands of files took over a minute on a
// loaded machine.
inline std::string RunPython(std::string const& script, std::vector<std::string> const& args = {},
                             std::string_view input = {})
{
    std::vector<std::string> argv = {Python3(), "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommandOrThrow(argv, input, ReaderWait);
}

// A file below the tests folder: under $QORVA_TEST_SOURCE when ctest set it, else under the
// folder the program was built from.
inline std::string TestSourceFile(std::string const& relative, std::string const& builtFrom)
{
    char const* source = std::getenv("QORVA_TEST_SOURCE");
    std::string root = source != nullptr && *source != '\0' ? source : builtFrom;
    return root + "/" + relative;
}

// The "name=value" lines of an outside reader's output, in order; other lines are skipped.
inline std::vector<std::pair<std::string, std::string>> NameValueLines(std::string const& text)
{
    std::vector<std::pair<std::string, std::string>> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        size_t equals = line.find('=');
        if (equals != std::string::npos)
            lines.emplace_back(line.substr(0, equals), line.substr(equals + 1));
        start = end + 1;
    }
    return lines;
}

} // namespace Qorva::Test
