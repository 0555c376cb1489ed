// RemoteShellOutcome: the frame that brings a command's exit status and the first line of its
// standard error back apart from its output, and the reading of those lines in a reply. Text in,
// text out: the remote shell does the typing and the reading.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Core/OS/Linux/ShellCommandBase.h"

namespace Qorva::RemoteShellOutcome {

// Defined once in each shell that carries the outcome, after the user's aliases and functions
// are gone (their bodies would take an alias in force when they are read): ostivB prints the
// begin marker of its token, ostivE the status of what ran just before it, the first line of its
// standard error and the end marker. Each is given the token, so that no command's variable can
// change a marker. Builtins alone print them: no process a
// command on the host. printf, not echo, prints the error line, as some echoes take backslashes
// as escapes. A shell that never ran the outcome's set-up (a shell su started) sends standard
// error to /dev/null. A command that failed and left the file empty may have had its words
// refused (a /tmp with no free block takes the file but not its text): the file is then asked
// for a byte, and where it refuses, the lost marker carries the shell's words why.
inline constexpr const char* Definitions =
    "ostivB() { echo \"<qorva\"\"data $1>\"; }; "
    "ostivE() { ostivR=$?; echo \"<qorva\"\"status $1>$ostivR\"; if [ -s \"$ostivErr\" ]; then "
    "IFS= read -r ostivL <\"$ostivErr\"; printf '%s\\n' \"<qorva\"\"error $1>$ostivL\"; "
    "elif [ \"$ostivR\" != 0 ] && [ \"$ostivErr\" != /dev/null ]; then "
    "ostivL=`{ printf x >>\"$ostivErr\"; } 2>&1` || printf '%s\\n' \"<qorva\"\"lost $1>$ostivL\"; fi; "
    "echo \"</qorva\"\"data $1>\"; }; : \"${ostivErr:=/dev/null}\"";

// "{0}" stands for the token, "{1}" for the command: a few bytes a command beyond the command, as
// the markers come from the Definitions. The command runs in a group of the login shell itself
// (a subshell would lose the variables and functions it sets, and its background loops would
// have another parent), and on lines of its own, so that a command ending in ';' or '&', holding
// line feeds or ending in a comment still parses. Its standard error goes to the login's file.
// The redirection neither fails nor keeps the command from running where a login's own settings
// turned noclobber on (">|"). The typed text holds no marker: the terminal's echo of it never
// reads as one.
inline constexpr const char* FrameText = "ostivB {0};{ {1}\n} 2>|\"$ostivErr\";ostivE {0}\n";

// FrameText for the token and the command, filled in one pass: a command holding "{0}" stays as
// it is.
std::string Frame(std::string_view token, std::string_view command);

// Reads the status marker line and the error marker line of the token from the reply's text
// after its begin marker line (up to its end marker). True with the outcome and the length of the
// command's standard output (up to the status marker, which its last line may run into); false
// when the status marker is missing or not followed by a number and its line end: a garbled
// reply is never a status.
bool Read(std::string_view reply, std::string_view token, CommandOutcome& outcome, size_t& outputLength);

} // namespace Qorva::RemoteShellOutcome
