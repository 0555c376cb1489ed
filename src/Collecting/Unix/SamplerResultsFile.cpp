#include "Collecting/Unix/SamplerResultsFile.h"

#include "Collecting/Unix/HostQuote.h"

#include "Core/OS/Linux/RemoteShell.h"
#include "Core/OS/Linux/ShellQuoting.h"
#include "Core/Strings/String.h"

namespace Qorva {

std::string ReplaceResultsFileScript(std::string const& writes)
{
    // Making the new file takes no room, its writes do: a pass whose writes failed (a full file
    // system, a quota) is dropped rather than renamed over the last whole one.
    return "rm -f \"$outfile.new\"; if ( set -C; : > \"$outfile.new\" ) 2>/dev/null; then if { " + writes +
           "; } 2>/dev/null; then mv -f \"$outfile.new\" \"$outfile\"; else rm -f \"$outfile.new\"; fi; fi";
}

std::string FolderWriteCommand(std::string const& file)
{
    // `cat` says why a write failed where a shell's echo may only say "I/O error".
    String const quoted = ShellQuoting::Quote(String(file + ".w"));
    std::string const probe(quoted.GetPtr(), static_cast<size_t>(quoted.GetLength()));
    return "rm -f " + probe + "; " +
           CutFirstLineCommand("{ ( set -C; : > " + probe + " ) && echo ostiv | cat >> " + probe + "; } 2>&1") +
           "; rm -f " + probe;
}

std::string ClaimNewFileScript(std::string const& quoted, std::string const& made, std::string const& taken,
                               std::string const& keep)
{
    std::string const standing = "[ -e " + quoted + " ] || [ -h " + quoted + " ]";
    return "if " + standing + "; then echo " + taken + "; elif ostivClaimWhy=`( set -C; : > " + quoted +
           " ) 2>&1`; then " + (keep.empty() ? "" : keep + "; ") + "echo " + made + "; elif " + standing + "; then echo " + taken + "; else echo " +
           ClaimRefused + "; " + CutFirstLineCommand("printf '%s\\n' \"$ostivClaimWhy\"") + "; fi";
}

std::string AwaitJobGroupsScript(std::string const& pids)
{
    // Never a `wait`: a job that outlives the TERM (a Korn shell's fresh background subshell may
    // not yet take it) would hold the login shell, and with it every later command, for good.
    // Each job is polled instead, its group with job control, its id without; one still there
    // after a second goes by KILL. `jobs` reaps what ended, which kill -0 would count as there
    // (a shell that reaps only when asked, such as dash); a shell whose sleep takes whole
    // seconds only waits longer.
    return "for ourJobPid in " + pids +
           "; do ourTries=0; while { kill -0 -$ourJobPid || kill -0 $ourJobPid; } 2>/dev/null && [ $ourTries -lt 20 "
           "]; do if [ $ourTries = 10 ]; then kill -9 -$ourJobPid $ourJobPid 2>/dev/null; fi; jobs >/dev/null 2>&1; "
           "sleep 0.1 2>/dev/null || sleep 1; ourTries=`expr $ourTries + 1`; done; done";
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
        "\"; for ourJobPid in $ourJobPids; do kill -15 -$ourJobPid $ourJobPid 2>/dev/null; done; " +
        AwaitJobGroupsScript("$ourJobPids");
    return files.empty() ? command : command + "; rm -f " + files;
}

std::string LoginShellGoneScript(std::string const& remove, std::string const& end)
{
    // A login shell killed outright ran no trap: its commands' outcome file goes with the loops'.
    return "if kill -0 $$ 2>/dev/null; then :; else " + remove + "; " + RemoteShell::OutcomeCleanup + "; " + end +
           "; fi";
}

std::string LeaseKeeperFunction()
{
    // The children the session's shell started, one per line read (its id, its group's): those
    // the login shell's process has that it did not have as the session's shell started (the
    // record, StartChildrenVariable). The user's own jobs are never among them, whatever the
    // listing shows: without the record nothing is ended. Each is looked at again in the listing
    // before it is signalled, so an id the host gave to another process meanwhile is left alone;
    // a child that leads a group takes the group along (a loop's tool and reader, the typed
    // command's pipeline), one that shares the login shell's group goes alone. $$ names the
    // login shell in every subshell of it.
    std::string const children = "UNIX95=1 ps -e -o pid= -o ppid= -o pgid= 2>/dev/null | while read ostivP ostivQ "
                                 "ostivG; do [ \"$ostivQ\" = $$ ] || continue; case \"$" +
                                 std::string(StartChildrenVariable) + " \" in *\" $ostivP \"*) continue;; esac; ";
    std::string const endChildren = "trap '' TERM; case \"${" + std::string(StartChildrenVariable) +
                                    "-}\" in x*) " + children +
                                    "[ \"$ostivP\" = \"$ostivG\" ] && kill -15 -$ostivP; kill -15 $ostivP; done "
                                    "2>/dev/null; sleep 1; " +
                                    children + "kill -9 $ostivP; done 2>/dev/null;; esac";
    // The lease's files come first, in the login shell: an outcome file the login could not make
    // (RemoteShell::OutcomeSetup keeps its name in ostivAsked) is made now that the loop's own
    // files found room, then the mark; without both the loop is not started, and the shell's
    // words say why.
    std::string const lease =
        std::string(LeaseCheckName) +
        "() { ostivLeaseWhy=; case \"${ostivErr-}\" in /tmp/*) ;; *) case \"${ostivAsked-}\" in /tmp/*) "
        "ostivLeaseWhy=`(umask 077; set -C; : >\"$ostivAsked\") 2>&1` && ostivErr=$ostivAsked && ostivAsked=;; "
        "esac;; esac; case \"${ostivErr-}\" in /tmp/*) rm -f \"$1\"; ostivLeaseWhy=`( set -C; : > \"$1\" ) 2>&1` && "
        "[ -f \"$1\" ] && [ ! -h \"$1\" ] && return 0;; esac; echo " +
        LeaseRefused + "; " + CutFirstLineCommand("printf '%s\\n' \"$ostivLeaseWhy\"") + "; return 1; }; ";
    // The mark's test: 0 when the mark is newer than the outcome file, that is no command came
    // since the look before; a test that knows no -nt fails otherwise and counts as a command.
    // Its sleep is waited for, so that a TERM (its loop's end) ends the sleep with it.
    return lease + std::string(LeaseKeeperName) +
           "() { ostivKeeper=; case \"${ostivErr-}\" in /tmp/*) ( trap '' HUP INT; [ -f \"$1\" ] && "
           "[ ! -h \"$1\" ] || exit; case \"$3\" in ''|*[!0-9]*) "
           "ostivW=$$;; *) ostivW=$3;; esac; ostivQuiet=; trap 'kill $ostivS 2>/dev/null; exit' TERM; while sleep " +
           std::to_string(LoopLeaseTickSeconds()) +
           " & ostivS=$!; wait $ostivS; do kill -0 $$ 2>/dev/null && kill -0 $ostivW 2>/dev/null && [ -f \"$1\" "
           "] || exit; [ \"$1\" -nt \"$ostivErr\" ] 2>/dev/null; case $? in 0) ostivQuiet=x$ostivQuiet;; *) "
           "ostivQuiet=;; esac; : > \"$1\"; case $ostivQuiet in " +
           std::string(static_cast<size_t>(LeaseQuietTicks), 'x') + ") " + endChildren +
           "; eval \"$2\"; rm -f \"$1\"; " + RemoteShell::OutcomeCleanup +
           "; exit;; esac; done ) </dev/null >/dev/null 2>&1 & ostivKeeper=$!;; esac; }";
}

std::string LeaseKeeperScript(std::string const& mark, std::string const& remove)
{
    String const quoted = ShellQuoting::Quote(String(remove));
    // The process that starts it, by the parent of a shell its command substitution execs.
    return std::string(LeaseKeeperName) + " " + mark + " " +
           std::string(quoted.GetPtr(), static_cast<size_t>(quoted.GetLength())) +
           " \"`exec sh -c 'echo $PPID' 2>/dev/null`\"";
}

std::string LeasedStartScript(std::string const& mark, std::string const& start)
{
    return "if " + std::string(LeaseCheckName) + " " + mark + "; then " + start + "; fi";
}

std::string ArmCleanupTrapScript(std::string const& cleanup)
{
    // Run once: the exit at its end would run it again, and a hang-up that follows the end of
    // input would cut it short. It runs in the background, where no command needs the terminal:
    // a shell with job control hands the terminal to each command it runs in the foreground, and
    // one whose terminal hung up fails at that and drops the rest of the trap. The login shell
    // waits for it (a builtin, which needs no terminal) before it ends, reaping the loops as they
    // end: the loops are known as its own only while they are its children, and a process whose
    // parent is init may be anyone's that took a loop's id.
    // It takes the place of the login's own trap, which removed the outcome's file. That file
    // goes first: no command writes to it any more, and the proof and end of every loop takes a
    // process start or two a loop, seconds on a loaded host, which it need not wait for.
    String const action("trap '' HUP TERM; trap - EXIT; { " + std::string(RemoteShell::OutcomeCleanup) + "; " +
                        cleanup + "; } >/dev/null 2>&1 & wait $! 2>/dev/null; exit");
    String const quoted = ShellQuoting::Quote(action);
    return "trap " + std::string(quoted.GetPtr(), static_cast<size_t>(quoted.GetLength())) + " EXIT HUP TERM";
}

namespace {

constexpr char const* LoopJobPrefix = "ostivLoop";
constexpr char const* LoopReaderPrefix = "ostivRead";
constexpr char const* LoopShellPrefix = "ostivArgs";

} // namespace

std::string LoopJobVariable(size_t slot)
{
    return LoopJobPrefix + std::to_string(slot);
}

std::string LoopReaderVariable(size_t slot)
{
    return LoopReaderPrefix + std::to_string(slot);
}

std::string LoopShellVariable(size_t slot)
{
    return LoopShellPrefix + std::to_string(slot);
}

std::string OwnLoopFunction()
{
    // The ids alone are no proof: once the loop's group has ended the host may give them to any
    // process, run by anyone. Nor is the tool's command line: a tool may run on under another
    // name (one that execs the binary of its platform), and a loop taken for gone would be left
    // running beside its replacement. The job's last process is a subshell of the login shell's
    // (the loop's reader, or the whole loop): a child of the login shell, with its command line,
    // in the loop's group, which is not the login shell's. While it is, the group's id names no
    // other group and its leader's id no other process. The proof runs in backquotes, where no
    // shell makes a group of its own: none of its processes can pass for the loop.
    return std::string("ostivOurs() { eval \"ostivP=\\$") + LoopJobPrefix + "$1 ostivR=\\$" + LoopReaderPrefix +
           "$1 ostivW=\\$" + LoopShellPrefix +
           "$1\"; case \"$ostivP\" in ''|*[!0-9]*) return 1;; esac; case \"$ostivR\" in ''|*[!0-9]*) return 1;; esac; "
           "[ -n \"$ostivW\" ] || return 1; ostivV=`UNIX95=1 ps -o ppid= -o pgid= -o args= -p \"$ostivR\" "
           "2>/dev/null | ( read ostivQ ostivG ostivA; [ \"$ostivQ\" = $$ ] && [ \"$ostivG\" = \"$ostivP\" ] && "
           "[ \"$ostivA\" = \"$ostivW\" ] && echo ours )`; [ \"$ostivV\" = ours ]; }";
}

std::string OwnLoopsScript(size_t slots)
{
    return "ourJobPids=; ourSlot=0; while [ $ourSlot -lt " + std::to_string(slots) +
           " ]; do if ostivOurs $ourSlot; then ourJobPids=\"$ourJobPids $ostivP\"; fi; ourSlot=`expr $ourSlot + 1`; done";
}

std::string LoopRunningCommand(size_t slot)
{
    // The loop's group is ours and its leader, the tool whatever its name, is still there. A loop
    // whose tool ended is started again, and the start ends what is left of the old one first.
    return OwnLoopFunction() + "; if ostivOurs " + std::to_string(slot) +
           " && kill -0 $ostivP 2>/dev/null; then echo running; else echo gone; fi";
}

std::string EndLoopScript(size_t slot)
{
    return OwnLoopFunction() + "; if ostivOurs " + std::to_string(slot) + "; then " + EndJobsScript("$ostivP", "") +
           "; fi";
}

std::string LoopLeaderScript(size_t slot)
{
    // With job control a pipeline's group is led by its first process; $! names its last. Without
    // it the job shares the login shell's group, which no proof may ever name: the slot keeps no
    // command line then, and its loop is never taken for ours.
    std::string const group = LoopJobVariable(slot);
    return LoopReaderVariable(slot) + "=$!; " + group + "=; for ostivP in `UNIX95=1 ps -o pgid= -p $! 2>/dev/null`; do " +
           group + "=$ostivP; done; " + LoopShellVariable(slot) +
           "=`UNIX95=1 ps -o pgid= -o args= -p $$ 2>/dev/null | ( read ostivG ostivA; [ \"$ostivG\" != \"$" + group +
           "\" ] && printf '%s\\n' \"$ostivA\" )`";
}

} // namespace Qorva
