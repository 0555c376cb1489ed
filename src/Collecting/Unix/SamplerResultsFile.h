// SamplerResultsFile: how a sampling loop in a Unix host's shell hands its latest results to the
// polls, which read the file at any moment, how the clean-up makes sure no loop is left to write
// one after the files are removed, and how the host cleans up by itself when its login ends
// without the collector's close (the connection lost, the ssh client or the server's session
// killed, the collector killed outright).
#pragma once

#include <string>

#include "Core/OS/Linux/LoopLease.h"

namespace Qorva {

// Shell text for one pass of a loop: `writes` append to "$outfile.new", a new file the shell
// makes itself (noclobber: never through a link planted at the name), which is then renamed
// over "$outfile" only when `writes` (joined by &&, so that their status is that of all) ended
// well. A poll reads the previous pass or this one, never a file half rewritten; a pass whose
// new file cannot be made or written whole leaves the previous results in place. The loop sets
// outfile beforehand.
std::string ReplaceResultsFileScript(std::string const& writes);

// Shell text run once the loops' jobs, led by `pids` (words the shell expands to the ids), were
// signalled: it waits until nothing of each job's process group (without job control, of the
// job's id) is left, reaping what of them were the shell's own. A loop's own children (its mv,
// the tool it reads, a redirection it opens) are not the shell's: one caught inside a system call
// by the signal finishes that call first, and a rename finished after the clean-up's rm brings
// the results file back. The wait is bounded: what is still there after about a second gets
// SIGKILL, and after twice that the clean-up goes on.
std::string AwaitJobGroupsScript(std::string const& pids);

// Tries a write to FILE.w, a file of the back-end's own next to a loop's results file FILE, made
// as the loop's own files are, and removes it again: prints nothing when the folder takes it,
// else the first line of the failure as CutFirstLineCommand does (a full file system, a quota, a
// folder that takes no new file). Asked of a loop whose file went stale.
std::string FolderWriteCommand(std::string const& file);

// Shell text that makes the file `quoted` (a quoted word) as the shell's own new file and prints
// `made`. It prints `taken` when anything stands at the name (a file, any link; a planted FIFO is
// never opened) or the make meets one (noclobber: never through a link, never into a file someone
// else made); else "refused", then the first line of the shell's complaint as CutFirstLineCommand
// gives it: a folder with no room for a new file (no free block or inode, a quota) or that takes
// none. A name that is taken is tried under another; a refused one waits for room. `keep`, when
// not empty, runs in the claiming shell as soon as the file is made, before `made` is printed.
std::string ClaimNewFileScript(std::string const& quoted, std::string const& made, std::string const& taken,
                               std::string const& keep = {});
// The first line a refused claim prints.
constexpr char const* ClaimRefused = "refused";

// Shell text that kills the jobs `jobs` expands to (words: their ids), each with all its
// processes, waits until none of them is left (AwaitJobGroupsScript) and removes `files` (quoted
// words; none when empty).
std::string EndJobsScript(std::string const& jobs, std::string const& files);

// Shell text for the top of a loop's pass. A trap cannot run when the login shell that started
// the loop is killed outright, and some shells pass no hang-up on to their jobs: a loop whose
// login shell is gone ($$, the login shell's id in any subshell of it, names no process any
// more) runs `remove`, which removes its files, removes the commands' outcome file of the login,
// and runs `end`, which ends it.
std::string LoginShellGoneScript(std::string const& remove, std::string const& end);

// The keeper of a login's loops, their lease. Every command the program types in the login
// truncates the login's outcome file ($ostivErr, RemoteShell::OutcomeSetup) as it starts, so that
// file's time of change is the program's latest word to the host, renewed at every poll at no cost
// of its own. Loops whose program has gone quiet for the lease - the program ended while a command
// of the login hung in the foreground (the login shell then holds its hang-up trap until that
// command ends, which may be never) or was stopped - must not depend on that trap. The keeper, a
// background subshell that a loop's job starts first (its standard input not the loop's pipe),
// looks every LoopLeaseTickSeconds whether the file changed since its look before, which it marks
// by rewriting `mark` (a quoted path, made here anew and never through a link), and after
// LeaseQuietTicks looks in a row that saw no change it ends what the session started there, by
// the record its shell made as it started (StartChildrenVariable): each child of the login
// shell's process it did not have then - the loops and the command that holds the foreground,
// the groups each leads and each itself; a second later KILL for any left. The jobs the user's
// start files left there are never signalled. It runs `remove`, which removes the loops' files, removes `mark`
// and the outcome file, and ends. It ends by itself once the login shell is gone (the loops then
// end at their next pass, LoginShellGoneScript), the loop's process that started it is (a loop
// whose tool ended, started again with a keeper of its own) or `mark` is (the close or the trap
// removed the loops' files), and with its loop's job: with job control it is of the job's group. The
// login's outcome file and `mark` are made before the loop starts (LeasedStartScript); a shell
// whose test cannot compare the times keeps its loops without a lease: they end with their login.
// Only a sh at its start (which tells it the process that started it), its sleep and, at the
// end, ps start a process.
// LeaseKeeperFunction defines the keeper in the login shell, with the check of its files, a
// command of its own (a loop's command is long enough without it); LeaseKeeperScript starts it
// and keeps its id in $ostivKeeper (empty when none started), which a loop that ends by itself
// ends first.
std::string LeaseKeeperFunction();
std::string LeaseKeeperScript(std::string const& mark, std::string const& remove);
constexpr char const* LeaseKeeperName = "ostivKeep";
constexpr char const* LeaseCheckName = "ostivLease";
// Shell text that runs `start`, a loop's start, only once the login has its lease's files: its
// outcome file in /tmp, made now where the login could not make it for want of room, and `mark`
// (a quoted path), made anew and never through a link. Where either cannot be made the loop is
// not started: the text prints LeaseRefused, then the first line of the shell's complaint as
// CutFirstLineCommand gives it (no room, and in which folder).
std::string LeasedStartScript(std::string const& mark, std::string const& start);
constexpr char const* LeaseRefused = "ostivLease refused";

// Arms the login shell: when it ends otherwise than by the close's own clean-up (its terminal
// hung up, which most shells meet as the end of their input, SIGHUP or SIGTERM), it runs
// RemoteShell::OutcomeCleanup, then `cleanup` once, in the background, waits for both and
// ends. The close's clean-up ends with DisarmCleanupTrap.
std::string ArmCleanupTrapScript(std::string const& cleanup);
constexpr char const* DisarmCleanupTrap = "trap - EXIT HUP TERM";

// The shell variable that keeps the job id (with job control also its process group's) of the
// loop started in `slot`; the clean-up trap ends the jobs these name, as `jobs` cannot be read
// from a trap in every shell (a POSIX shell lists none in backquotes or a pipeline).
std::string LoopJobVariable(size_t slot);
// The shell variable that keeps the id of the last process of the loop in `slot` ($! at its
// start): a subshell of the login shell, the loop's reader or the whole loop.
std::string LoopReaderVariable(size_t slot);
// The shell variable that keeps the login shell's command line as ps shows it, which its
// subshells share, for the loop in `slot`; empty when the loop shares the login shell's group
// (no job control), which is then never signalled.
std::string LoopShellVariable(size_t slot);
// Shell text that defines ostivOurs SLOT: true, with ostivP set to the group's id, when the ids
// the slot's variables keep still name its loop: the process the reader variable names is a
// child of the login shell, with the login shell's command line, in the group the job variable
// names. Nothing depends on the tool's name: a tool that runs on under another one is still
// proved and ended. A loop whose login shell is gone (its parent init) is never taken for ours:
// it ends by itself. An id the host gave to another process since, or an unset variable, is no
// loop of ours.
std::string OwnLoopFunction();
// Shell text that sets ourJobPids to the ids of the first `slots` slots that still name their
// loops (ostivOurs, which OwnLoopFunction defined earlier in the login shell), in a text of the
// same length whatever their number: only these are ever signalled.
std::string OwnLoopsScript(size_t slots);
// A command that prints "running" while the loop of `slot` is ours (OwnLoopFunction) and the
// process leading it, its tool, is there, else "gone".
// It asks the process by the id its variable keeps: a POSIX shell lists no job inside a pipeline
// or backquotes, where a check by `jobs` would find none and start the loop again beside itself.
std::string LoopRunningCommand(size_t slot);
// Shell text that ends the loop of `slot` with its whole job, when its id still names it, and
// waits until nothing of it is left: a loop started again then replaces it instead of running
// beside it.
std::string EndLoopScript(size_t slot);
// Shell text run right after a loop was started in the background as a pipeline whose first
// process leads it: keeps the id of the job's process group in the slot's job variable (unset
// when the job has ended already), $! in its reader variable and the login shell's command line
// in its shell variable.
std::string LoopLeaderScript(size_t slot);

} // namespace Qorva
