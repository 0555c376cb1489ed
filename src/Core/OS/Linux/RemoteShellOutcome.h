// RemoteShellOutcome: the frame that brings a command's exit status and the first line of its
// standard error back apart from its output, and the reading of those lines in a reply. Text in,
// text out: the remote shell does the typing and the reading.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Core/OS/Linux/ShellCommandBase.h"

namespace Qorva::RemoteShellOutcome {

// "{0}" and "{2}" stand for the token, "{1}" for the command. The command runs in a group of the
// login shell itself (a subshell would lose the variables and functions it sets, and its
// background loops would have another parent), and on lines of its own, so that a command ending
// in ';' or '&', holding line feeds or ending in a comment still parses. Its standard error goes
// to the login's file, and the group's status and that file's first line are printed by builtins
// alone: no process a command on the host. printf, not echo, prints the line, as some echoes take
// backslashes as escapes. The redirection neither fails nor keeps the command from running where
// a login's own settings turned noclobber on (">|"), nor where the file's name is lost (a shell
// that never ran the set-up: standard error then goes to /dev/null).
inline constexpr const char* FrameText =
    "echo \"<qorva\"\"data {0}>\"; { {1}\n} 2>|\"${ostivErr:-/dev/null}\"; echo \"<qorva\"\"status {2}>$?\"; "
    "if [ -s \"${ostivErr:-/dev/null}\" ]; then IFS= read -r ostivE <\"$ostivErr\"; "
    "printf '%s\\n' \"<qorva\"\"error {2}>$ostivE\"; fi; echo \"</qorva\"\"data {2}>\";\n";

// FrameText for the token and the command, filled in one pass: a command holding "{2}" stays as
// it is.
std::string Frame(std::string_view token, std::string_view command);

// Reads the status marker line and the error marker line of the token from the reply's text
// after its begin marker line (up to its end marker). True with the outcome and the length of the
// command's standard output (up to the status marker, which its last line may run into); false
// when the status marker is missing or not followed by a number and its line end: a garbled
// reply is never a status.
bool Read(std::string_view reply, std::string_view token, CommandOutcome& outcome, size_t& outputLength);

} // namespace Qorva::RemoteShellOutcome
