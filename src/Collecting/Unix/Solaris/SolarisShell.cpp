#include "Collecting/Unix/Solaris/SolarisShell.h"

#include "Collecting/Unix/LoginFiles.h"
#include "Collecting/Unix/SamplerResultsFile.h"
#include "Core/OS/Linux/ShellQuoting.h"
#include "Core/Strings/String.h"


namespace Qorva {

namespace {

std::string Std(String const& text)
{
    return text.IsNull() ? std::string() : std::string(text.GetPtr(), static_cast<size_t>(text.GetLength()));
}

} // namespace

std::string Quoted(std::string const& text)
{
    return Std(ShellQuoting::Quote(String(text)));
}

std::string QuotedIfNeeded(std::string const& text)
{
    return Std(ShellQuoting::QuoteIfNeeded(String(text)));
}

namespace {

// The number of a loop's pass, written above its line: a poll tells a line it read before from a
// new one, and a file no loop renews any more from a live one.
constexpr char const* PassCounter = "ostivPass";

// The loop in the background as a job of its own, in place of the one its slot held before. Its
// tool leads it (with job control its process group holds the reader too) and keeps the id the
// slot's variable names; the reader, a subshell of the login shell's, is what proves the job the
// login's own, whatever the tool's process is named by then (a tool may exec another binary).
// Ending the group ends the tool and the reader with it. The tool's standard error goes to
// FILE.err, a file the loop makes itself as the results file's new one is made (never through a
// link or into a file someone else made; else nowhere), and nothing of the loop writes to the
// login's terminal, where its words would land in the output of the command the program reads
// then. The job is disowned where the shell can (bash): its end is then never announced on the
// terminal, which an interactive bash does inside whatever command runs at that moment.
std::string BackgroundLoop(std::vector<std::string> const& words, std::string const& reader, std::string const& file,
                           size_t slot, uint64_t lastPass)
{
    std::string const errors = Quoted(file + ".err");
    std::string tool;
    for (std::string const& word : words)
        tool.append(tool.empty() ? "" : " ").append(QuotedIfNeeded(word));
    return EndLoopScript(slot) + "; { rm -f " + errors + "; if [ ! -h " + errors + " ] && [ ! -e " + errors +
           " ] && ( set -C; : > " + errors + " ) && [ -f " + errors + " ] && [ ! -h " + errors + " ]; then exec " +
           tool + " 2>>" + errors + "; fi; exec " + tool + "; } 2>/dev/null | { " + PassCounter + "=" +
           std::to_string(lastPass) + "; " + reader + "; } 2>/dev/null & disown $! 2>/dev/null; " +
           LoopLeaderScript(slot);
}

// The quoted names and their loops' FILE.new.
std::string FileWords(std::vector<std::string> const& files)
{
    std::string words;
    for (std::string const& file : files)
        words.append(words.empty() ? "" : " ")
            .append(Quoted(file))
            .append(" ")
            .append(Quoted(file + ".new"))
            .append(" ")
            .append(Quoted(file + ".err"))
            .append(" ")
            .append(Quoted(file + ".w"))
            .append(" ")
            .append(Quoted(file + ".k"));
    return words;
}

// The shell variable that holds every file the back-end claimed up to the vmstat loop's start
// (quoted words), and the command that removes them: the job check finds a loop by its file's
// name in the job's text, so the vmstat loop names the disks' files only through it.
constexpr char const* ClaimedVariable = "ostivClaimed";
constexpr char const* RemoveClaimed = "eval \"rm -f $ostivClaimed\"";
// The length of text one command adds to the variable: a terminal in line mode takes a line of
// at most 4095 bytes, and a host may have hundreds of disks.
constexpr size_t ClaimedChunk = 1024;
// Set in the login shell once the vmstat loop's command armed the whole clean-up.
constexpr char const* WholeCleanupArmed = "ostivArmed";
// The file a claim is making, named before the make: a hang-up that lands while the make runs
// (a shell holds a trap until the command in hand has ended) finds the file made but not yet
// kept. The name holds the login's own random token, so no other login makes it; the trap still
// removes only a plain file this user owns, never a link or another user's file planted there.
constexpr char const* PendingVariable = "ostivPending";
constexpr char const* RemovePending = "[ -f \"$ostivPending\" ] && [ ! -h \"$ostivPending\" ] && "
                                      "[ -O \"$ostivPending\" ] && rm -f \"$ostivPending\"";

// What the login's traps remove: every file kept, and the one a claim was making.
std::string RemoveLoginsFiles()
{
    return std::string(RemoveClaimed) + "; " + RemovePending;
}

// A pass of a loop's reader: gone with the login shell, it ends the tool that feeds it and every
// other member of its group first (the reader itself stays for the removal), so that no writer
// brings a removed file back.
std::string ReaderPass(std::string const& remove, std::string const& file)
{
    return LoginShellGoneScript("trap '' TERM; kill 0; " + remove, "exit") + "; outfile=" + Quoted(file) + "; " +
           PassCounter + "=`expr $" + PassCounter + " + 1`; " +
           ReplaceResultsFileScript("echo $" + std::string(PassCounter) +
                                    " >> \"$outfile.new\" && echo $line >> \"$outfile.new\"");
}

// A loop whose tool ended (its input gone, its terminal hung up) after the reader's last pass
// found the login shell still there removes its files once the login shell is gone.
std::string LoopEnd(std::string const& remove)
{
    return "; " + LoginShellGoneScript(remove, ":");
}

// Keeps a file just claimed in the login shell.
std::string KeepClaimedScript(std::string const& path)
{
    return std::string(ClaimedVariable) + "=$" + ClaimedVariable + Quoted(" " + FileWords({path})) + "; " +
           PendingVariable + "=";
}

} // namespace

// A claimed file is the login's from its make on: until the vmstat loop's command arms the whole
// clean-up, a login that ends (the collector killed during a discovery or a new login, which
// takes several round trips) removes every file it claimed so far, through the same variables,
// and so does the whole clean-up. The trap is armed before the first make; a claim made again
// at a poll, once the vmstat loop's command armed the whole clean-up, leaves that trap in place.
std::string ClaimTempFileCommand(std::string const& path)
{
    return std::string(PendingVariable) + "=" + Quoted(path) + "; [ -n \"$" + WholeCleanupArmed + "\" ] || " +
           ArmCleanupTrapScript(RemoveLoginsFiles()) + "; " +
           ClaimNewFileScript(Quoted(path), "nope", "exists", KeepClaimedScript(path));
}

std::vector<std::string> ClaimedFilesCommands(std::vector<std::string> const& claimed)
{
    std::vector<std::string> commands;
    std::string words;
    auto const flush = [&] {
        commands.push_back(std::string(ClaimedVariable) + "=" + (commands.empty() ? "" : "$" + std::string(ClaimedVariable)) +
                           Quoted(words));
        words.clear();
    };
    for (std::string const& file : claimed) {
        words += " " + FileWords({file});
        if (words.size() >= ClaimedChunk)
            flush();
    }
    if (!words.empty() || commands.empty())
        flush();
    return commands;
}

std::string VmstatScriptCommand(std::string const& file, std::string const& token, size_t claimed, size_t slot,
                                uint64_t lastPass)
{
    // The login's files: those claimed so far and, by the token their names hold, the disks'
    // claimed later.
    std::string const tokensFiles = RemoveLoginFilesCommand(token);
    std::string const loginsFiles =
        tokensFiles.empty() ? std::string(RemoveClaimed) : std::string(RemoveClaimed) + "; " + tokensFiles;
    // vmstat's first data line is its average since boot, no measurement of an interval; its
    // header lines are no measurement either.
    std::string const reader = LeaseKeeperScript(Quoted(file + ".k"), loginsFiles) +
                               "; ostivSince=1; while read line; do case $line in [0-9]*) ;; *) continue;; esac; "
                               "if [ -n \"$ostivSince\" ]; then ostivSince=; continue; fi; " +
                               ReaderPass(RemoveClaimed, file) +
                               "; done; [ -z \"$ostivKeeper\" ] || kill $ostivKeeper 2>/dev/null" +
                               LoopEnd(RemoveClaimed);
    return LeasedStartScript(Quoted(file + ".k"),
                             BackgroundLoop({"vmstat", "120"}, reader, file, slot, lastPass) + "; " +
                                 ArmCleanupTrapScript(OwnLoopsScript(claimed) + "; " +
                                                      EndJobsScript("$ourJobPids", "") + "; " + RemoveLoginsFiles()) +
                                 "; " + WholeCleanupArmed + "=1; echo complete");
}

std::string DiskScriptCommand(std::string const& disk, std::string const& file, size_t slot, uint64_t lastPass)
{
    std::string const remove = "rm -f " + FileWords({file});
    // iostat's first report is the disk's average since boot, no measurement of an interval.
    std::string const reader = "read line; read line; read line; while read line; do read line; read line; " +
                               ReaderPass(remove, file) + "; done" + LoopEnd(remove);
    return BackgroundLoop({"iostat", "-dxnr", disk, "120"}, reader, file, slot, lastPass) + "; echo complete";
}

std::string ErrorLineCommand(std::string const& file)
{
    return CutFirstLineCommand("cat " + Quoted(file + ".err") + " 2>/dev/null");
}

std::vector<std::string> CloseCleanupCommands(std::vector<std::string> const& files, std::string const& token,
                                               size_t slots)
{
    std::vector<std::string> commands = {OwnLoopFunction() + "; " + OwnLoopsScript(slots) + "; " +
                                         EndJobsScript("$ourJobPids", "")};
    std::string words;
    for (std::string const& file : files) {
        words += " " + FileWords({file});
        if (words.size() >= ClaimedChunk) {
            commands.push_back("rm -f" + words);
            words.clear();
        }
    }
    if (!words.empty())
        commands.push_back("rm -f" + words);
    std::string const tokensFiles = RemoveLoginFilesCommand(token);
    if (!tokensFiles.empty())
        commands.back() += "; " + tokensFiles;
    commands.back() += std::string("; ") + DisarmCleanupTrap;
    return commands;
}

} // namespace Qorva
