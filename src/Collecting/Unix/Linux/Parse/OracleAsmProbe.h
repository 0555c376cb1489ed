// OracleAsmProbe: the two answers of the ASMLIB probe (IsOracleAsmInstalled): "if [ -d
// /dev/oracleasm/disks ]; then echo yes; else echo no; fi" and "oracleasm -V | awk '{ print $3
// }'", whose first line is the version of the application "Oracle ASM".
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Qorva {

// The first line is exactly "yes".
bool AsmDiskDirectoryExists(std::vector<std::string> const& lines);

// The first line, as it is (possibly empty); none without a line, or when the line is the
// shell's message that oracleasm is not there.
std::optional<std::string> OracleAsmVersion(std::vector<std::string> const& lines);

} // namespace Qorva
