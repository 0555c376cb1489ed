// OracleAsmProbe: whether ASMLIB is set up, and its version.
#include "Collecting/Unix/Linux/Parse/OracleAsmProbe.h"

#include "Collecting/Unix/Linux/Parse/MissingTool.h"

namespace Qorva {

bool AsmDiskDirectoryExists(std::vector<std::string> const& lines)
{
    return !lines.empty() && lines[0] == "yes";
}

std::optional<std::string> OracleAsmVersion(std::vector<std::string> const& lines)
{
    // The shell's complaint about a missing oracleasm comes on the merged error stream, ahead
    // of awk's (empty) output: no version was printed.
    if (lines.empty() || IsToolMissingLine(lines[0], "oracleasm"))
        return std::nullopt;
    return lines[0];
}

} // namespace Qorva
