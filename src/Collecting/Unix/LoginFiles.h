// LoginFiles: the names of a login's files in a Unix host's /tmp - its loops' results and the
// listings a discovery reads through a file. Each holds the login's token between dots
// ("/tmp/ostiv.KIND.TOKEN.N.tmp", "/tmp/ostiv.N.TOKEN.tmp") and ends in ".tmp", with the names
// made from it after that (FILE.new, FILE.err, FILE.k): the keeper of the login's lease, the
// login's traps and the close remove them all by the token, and the next login's sweep
// (ErrorFileSweep::LoopFilesCommand) takes each ".tmp" name with those made from it for one file.
#pragma once

#include <string>

namespace Qorva {

// A fresh token of LoginTokenDigits hex digits from the process's random source; false when none
// can be drawn (never a fixed one).
inline constexpr size_t LoginTokenDigits = 8;
bool DrawLoginFilesToken(std::string& token);

// Shell text that removes every file of the token in /tmp; empty for a token that is not
// LoginTokenDigits hex digits (no pattern of its own).
std::string RemoveLoginFilesCommand(std::string const& token);

} // namespace Qorva
