/*
 * A command goes from script to lines to judgement in a fixed order: the outcome is read once the
 * shell's lines are drained, and a tool judged failed has its lines thrown away, so only
 * ToolRun::Ran comes with values.
 */
#include "Collecting/Unix/ToolRun.h"

#include <memory>

#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/Strings/String.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

ToolRun RunToolCommand(UnixTarget& target, char const* tool, IString const& command, std::vector<std::string>& lines,
                       int timeoutSeconds, CommandOutcome* outcome)
{
    // Emptied before the script runs, so a ScriptFailed return never leaves an earlier command's
    // lines behind.
    lines.clear();
    std::unique_ptr<ShellCommandBase> shell(target.AllocShellCommandBase().Release());
    if (shell->Script(command, timeoutSeconds, readresponse_default) != 0)
        return ToolRun::ScriptFailed;
    String line;
    while (shell->GetNextLine(line))
        lines.emplace_back(line.IsNull() ? std::string()
                                         : std::string(line.GetPtr(), static_cast<size_t>(line.GetLength())));
    CommandOutcome const& result = shell->LastOutcome();
    if (outcome != nullptr)
        *outcome = result;
    // With no tool name the outcome is not judged, and the lines stand as they came.
    if (tool == nullptr)
        return ToolRun::Ran;
    if (!target.toolFailures.Judge(target._hostName, tool, result))
        return ToolRun::Ran;
    lines.clear();
    return ToolRun::ToolFailed;
}

} // namespace Qorva
