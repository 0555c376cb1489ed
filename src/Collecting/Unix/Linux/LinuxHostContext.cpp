// LinuxHostContext: files and commands of a Linux host for the inventory and the machine poll.
#include "Collecting/Unix/Linux/LinuxHostContext.h"

#include <memory>

#include "Collecting/Unix/Linux/Parse/SudoOutput.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/OS/Linux/ShellFileBase.h"
#include "Core/OS/Linux/ShellQuoting.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/String.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

// The command's lines as RunHostCommand gives them; the runner is left to the caller for its
// outcome.
bool RunAndCollect(LinuxHostContext& host, ShellCommandBase& command, IString const& text, CommandPrivilege privilege,
                   std::vector<std::string>& lines);

// sudo -S writes its prompt on standard error without a line feed: the tool's own words follow it.
CommandOutcome WithoutSudoPrompt(CommandOutcome outcome)
{
    // A shorter rest means a prompt was cut off. The rest is a view, so it is copied into a new
    // string before the line it may point into is replaced.
    std::string_view const rest = AfterSudoPrompt(outcome.firstErrorLine);
    if (rest.size() != outcome.firstErrorLine.size())
        outcome.firstErrorLine = std::string(rest);
    return outcome;
}

} // namespace

// An outcome that did not fail returns before toolFailures is touched, so this call does not
// record a success; RunHostTool uses Judge for that.
bool NoteToolFailure(UnixTarget& target, char const* tool, CommandOutcome const& outcome)
{
    if (!outcome.Failed())
        return false;
    return target.toolFailures.Note(target.GetDisplayName(), tool, WithoutSudoPrompt(outcome));
}

// Also catches a tool that reports no failure but printed nothing and complained on standard
// error. The caller says through anyOutput whether it received any lines.
bool NoteSilentToolFailure(UnixTarget& target, char const* tool, CommandOutcome const& outcome, bool anyOutput)
{
    if (NoteToolFailure(target, tool, outcome))
        return true;
    // The prompt goes before the test for an empty line; otherwise a sudo run with no output and
    // no complaint would be reported for its prompt alone.
    CommandOutcome const cleaned = WithoutSudoPrompt(outcome);
    if (!outcome.known || anyOutput || cleaned.firstErrorLine.empty())
        return false;
    String const said = ShellQuoting::Visible(String(cleaned.firstErrorLine.c_str()));
    // With the error line "Permission denied" the reason reads: no output, saying 'Permission
    // denied'.
    std::string const why = "no output, saying '" + std::string(said.GetPtr(), static_cast<size_t>(said.GetLength())) + "'";
    target.toolFailures.Say(target.GetDisplayName(), tool, why.c_str());
    return true;
}

// Tells three cases apart: the script could not be run, the tool failed, or it ran. In the first
// two lines comes back empty; in the first the failure record is not consulted either.
ToolRun RunHostTool(LinuxHostContext& host, char const* tool, IString const& text, CommandPrivilege privilege,
                    std::vector<std::string>& lines)
{
    lines.clear();
    std::unique_ptr<ShellCommandBase> command(host.target.AllocShellCommandBase().Release());
    if (!RunAndCollect(host, *command, text, privilege, lines))
        return ToolRun::ScriptFailed;
    // A tool that works again is said again should it fail later, as on the other back-ends.
    if (!host.target.toolFailures.Judge(host.target.GetDisplayName(), tool, WithoutSudoPrompt(command->LastOutcome())))
        return ToolRun::Ran;
    // Output of a failed tool is dropped so that callers do not parse its partial or error text as
    // data.
    lines.clear();
    return ToolRun::ToolFailed;
}

// Unlike RunHostTool, this does not judge the tool: true means the script was run and its lines
// read, even if the tool itself failed. Callers who need to know pass `outcome`, which is filled
// on a false return too.
bool RunHostCommand(LinuxHostContext& host, IString const& text, CommandPrivilege privilege,
                    std::vector<std::string>& lines, CommandOutcome* outcome)
{
    lines.clear();
    std::unique_ptr<ShellCommandBase> command(host.target.AllocShellCommandBase().Release());
    bool const ran = RunAndCollect(host, *command, text, privilege, lines);
    if (outcome != nullptr)
        *outcome = command->LastOutcome();
    return ran;
}

namespace {

// Expects lines to be empty on entry, as both callers ensure, because its emptiness marks the
// start of the output. A script that cannot be run returns false before any line is added.
bool RunAndCollect(LinuxHostContext& host, ShellCommandBase& command, IString const& text, CommandPrivilege privilege,
                   std::vector<std::string>& lines)
{
    int result;
    if (privilege != CommandPrivilege::AsLoginUser) {
        FixedString wrapped;
        host.sudo.FormatSudoCommand(wrapped, text);
        result = command.Script(wrapped, 0, readresponse_default);
    } else {
        result = command.Script(text, 0, readresponse_default);
    }
    if (result != 0)
        return false;
    String line;
    while (command.GetNextLine(line)) {
        // A skipped line is not stored, so lines stays empty and the next one is still treated as
        // the first.
        if (privilege != CommandPrivilege::AsLoginUser && host.sudo.SkipSudoLine(line, lines.empty()))
            continue;
        // Only the first line kept can have the prompt in front of it, and it is trimmed only for
        // WithSudo.
        if (lines.empty() && privilege == CommandPrivilege::WithSudo)
            host.sudo.TrimSudoFirstLine(line);
        lines.emplace_back(line.GetPtr(), static_cast<size_t>(line.GetLength()));
    }
    return true;
}

} // namespace

// False means the file could not be opened; an empty file or a callback that stops early still
// gives true. The same String is reused for each line, so a callback that needs the text later
// must copy it, as GetLinuxCpuInfo does.
bool ReadHostFile(UnixTarget& target, char const* path, std::function<bool(String const&)> const& onLine)
{
    std::unique_ptr<ShellFileBase> file(target.AllocShellFileBase().Release());
    String const name(path);
    if (!file->DoesExistWithReadAccess(name) || file->Open(name) != 0)
        return false;
    String line;
    while (file->ReadLine(line))
        if (!onLine(line))
            break;
    return true;
}

} // namespace Qorva
