// PrivateProcesses: a program run as the first process of a PID namespace of its own with its own
// /proc, so that it and everything it starts see only each other and not the machine's other
// processes (a live discovery's process inventory reads a handful of entries). Needs root.
#pragma once

#include <string>
#include <vector>

namespace Qorva::Test {

// The words to put before a program's command line. The namespace ends with its first process,
// and that process ends with the launcher (unshare stays as its parent), whatever ends either.
inline std::vector<std::string> PrivateProcessesLauncher()
{
    return {"/usr/bin/unshare", "--pid", "--fork", "--kill-child", "--mount-proc"};
}

} // namespace Qorva::Test
