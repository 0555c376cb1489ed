// Runs short Python scripts that make test fixtures (gzip streams, zip archives, JSON text).
#pragma once

#include <string>
#include <unistd.h>
#include <vector>

#include "Support/Subprocess.h"

namespace Qorva::Test {

// The system interpreter when there is one: version-manager shims cost a second per start.
inline std::string Python3()
{
    return access("/usr/bin/python3", X_OK) == 0 ? std::string("/usr/bin/python3") : FindProgram("python3");
}

// The script's standard output; throws with its output when it fails.
inline std::string RunPython(std::string const& script, std::vector<std::string> const& args = {},
                             std::string_view input = {})
{
    std::vector<std::string> argv = {Python3(), "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommandOrThrow(argv, input);
}

} // namespace Qorva::Test
