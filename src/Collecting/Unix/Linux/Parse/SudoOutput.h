// Lines that sudo, not the command, puts into the output of a root step's command
// ("printf '%s\n' '<password>' | sudo -S <command>"): its warnings before the command's output
// ("sudo: unable to resolve host db01: Name or service not known", common on cloned hosts with
// a stale /etc/hosts), and, from a shell that still echoes, the wrapped command line itself with
// the password in it. Used by every sudo-wrapped step of the Linux back-end.
#pragma once

#include <cstddef>
#include <string_view>

namespace Qorva {

// A line of sudo's own ("sudo: ..."), at the start of the line or right after sudo's password
// prompt ("[sudo] password for alice: sudo: ..."; sudo warns after its prompt on the same
// line); only those before the command's first line are sudo's warnings, the caller knows which.
bool IsSudoWarning(std::string_view line);

// The text after sudo's password prompt ("[sudo] password for alice: ", the blank that ends it
// included) at the head of the line; the line itself without one.
std::string_view AfterSudoPrompt(std::string_view line);

// The echo of a sudo-wrapped command line: no tool's own output holds "sudo -S".
bool IsEchoedSudoCommand(std::string_view line);

// Where the text that follows the password begins in a line that echoes a sudo-wrapped
// command: the last "| sudo -S" (a password may hold the sequence itself, the real one comes
// after it), or npos. Only from there on may such a line reach the log.
size_t SudoCommandTail(std::string_view line);

} // namespace Qorva
