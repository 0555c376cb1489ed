// ToolRun: runs a command of a Unix host whose output is one tool's values, and tells whether
// they are values at all. The command must end with the tool's own status (the tool alone, or
// last in its pipeline, or joined to the rest with &&): a filter behind it would hide a tool
// that is missing, refused or failed, and its complaint would become a value.
#pragma once

#include <string>
#include <vector>

namespace Qorva {

class IString;
class UnixTarget;
struct CommandOutcome;

enum class ToolRun
{
    Ran,
    // The tool was missing, refused or failed: the lines are empty, and the target's
    // ToolFailures said it (once per tool and host) in the trace.
    ToolFailed,
    // Script reported failure: the runner's own error, as for any command.
    ScriptFailed,
};

// Runs `command` through a fresh shell command of the target and collects its lines; a warning
// on standard error of a tool that worked changes nothing. `outcome`, when given, receives the
// command's outcome.
ToolRun RunToolCommand(UnixTarget& target, char const* tool, IString const& command, std::vector<std::string>& lines,
                       int timeoutSeconds = 0, CommandOutcome* outcome = nullptr);

} // namespace Qorva
