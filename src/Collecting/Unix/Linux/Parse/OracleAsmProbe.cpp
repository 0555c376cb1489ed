// OracleAsmProbe: whether ASMLIB is set up, and its version.
#include "Collecting/Unix/Linux/Parse/OracleAsmProbe.h"

namespace Qorva {

bool AsmDiskDirectoryExists(std::vector<std::string> const& lines)
{
    return !lines.empty() && lines[0] == "yes";
}

std::optional<std::string> OracleAsmVersion(std::vector<std::string> const& lines)
{
    if (lines.empty())
        return std::nullopt;
    return lines[0];
}

} // namespace Qorva
