#include "Collecting/Unix/SamplerResultsFile.h"

#include "Core/OS/Linux/ShellQuoting.h"
#include "Core/Strings/String.h"

namespace Qorva {

std::string ReplaceResultsFileScript(std::string const& writes)
{
    return "rm -f \"$outfile.new\"; if ( set -C; : > \"$outfile.new\" ) 2>/dev/null; then " + writes +
           "; mv -f \"$outfile.new\" \"$outfile\"; fi";
}

std::string AwaitJobGroupsScript(std::string const& pids)
{
    // kill -0 answers for a member not yet reaped too, so a short sleep is usual; a shell whose
    // sleep takes whole seconds only sleeps longer.
    return "for ourJobPid in " + pids +
           "; do ourTries=0; while kill -0 -$ourJobPid 2>/dev/null && [ $ourTries -lt 20 ]; do "
           "if [ $ourTries = 10 ]; then kill -9 -$ourJobPid 2>/dev/null; fi; sleep 0.1 2>/dev/null || sleep 1; "
           "ourTries=`expr $ourTries + 1`; done; done";
}

std::string EndJobsScript(std::string const& jobs, std::string const& files)
{
    // A job is a pipeline: killing only its first process leaves the reader, which writes the
    // line still in the pipe and so brings a removed file back. The job's process group goes
    // whole (the shell runs with job control; without it the first process alone: the id is
    // signalled as well, which needs no "--" that some shells' kill lacks), and the
    // files go only once nothing of the jobs is left: a loop still dying would write one back.
    std::string const command =
        "ourJobPids=\"" + jobs +
        "\"; for ourJobPid in $ourJobPids; do kill -15 -$ourJobPid $ourJobPid 2>/dev/null; done; "
        "[ -z \"$ourJobPids\" ] || wait $ourJobPids; " +
        AwaitJobGroupsScript("$ourJobPids");
    return files.empty() ? command : command + "; rm -f " + files;
}

std::string LoginShellGoneScript(std::string const& remove, std::string const& end)
{
    return "if kill -0 $$ 2>/dev/null; then :; else " + remove + "; " + end + "; fi";
}

std::string ArmCleanupTrapScript(std::string const& cleanup)
{
    // Run once: the exit at its end would run it again, and a hang-up that follows the end of
    // input would cut it short. It runs in the background, where no command needs the terminal:
    // a shell with job control hands the terminal to each command it runs in the foreground, and
    // one whose terminal hung up fails at that and drops the rest of the trap. The loops are no
    // children of the clean-up, so its wait for them returns at once and the wait for their
    // groups to empty does the waiting.
    String const action("trap '' HUP TERM; trap - EXIT; { " + cleanup + "; } >/dev/null 2>&1 & exit");
    String const quoted = ShellQuoting::Quote(action);
    return "trap " + std::string(quoted.GetPtr(), static_cast<size_t>(quoted.GetLength())) + " EXIT HUP TERM";
}

namespace {

constexpr char const* LoopJobPrefix = "ostivLoop";

} // namespace

std::string LoopJobVariable(size_t slot)
{
    return LoopJobPrefix + std::to_string(slot);
}

std::string LoopJobsScript(size_t slots)
{
    return "ourJobPids=; ourSlot=0; while [ $ourSlot -lt " + std::to_string(slots) +
           " ]; do eval \"ourJobPids=\\\"\\$ourJobPids \\$" + LoopJobPrefix +
           "$ourSlot\\\"\"; ourSlot=`expr $ourSlot + 1`; done";
}

std::string LoopRunningCommand(size_t slot)
{
    // An unset variable leaves kill without an id: an error, so "gone".
    return "if kill -0 $" + LoopJobVariable(slot) + " 2>/dev/null; then echo running; else echo gone; fi";
}

std::string EndLoopScript(size_t slot)
{
    std::string const pid = "$" + LoopJobVariable(slot);
    return "if kill -0 " + pid + " 2>/dev/null; then " + EndJobsScript(pid, "") + "; fi";
}

} // namespace Qorva
