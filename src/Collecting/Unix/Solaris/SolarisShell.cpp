#include "Collecting/Unix/Solaris/SolarisShell.h"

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

std::string ClaimTempFileCommand(std::string const& path)
{
    std::string const name = Quoted(path);
    return "if [ ! -e " + name + " ] && [ ! -h " + name + " ] && ( set -C; : > " + name +
           " ) 2>/dev/null; then echo nope; else echo exists; fi";
}

namespace {

// The number of a loop's pass, written above its line: a poll tells a line it read before from a
// new one, and a file no loop renews any more from a live one.
constexpr char const* PassCounter = "ostivPass";

// The loop in the background as a job of its own, in place of the one its slot held before: one
// process leads it (with job control its process group holds the tool and the reader too), and
// its id is kept for the clean-up trap.
std::string BackgroundLoop(std::string const& loop, size_t slot)
{
    return EndLoopScript(slot) + "; { " + PassCounter + "=0; " + loop + "; } & " + LoopJobVariable(slot) + "=$!";
}

// The quoted names and their loops' FILE.new.
std::string FileWords(std::vector<std::string> const& files)
{
    std::string words;
    for (std::string const& file : files)
        words.append(words.empty() ? "" : " ").append(Quoted(file)).append(" ").append(Quoted(file + ".new"));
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

// A pass of a loop's reader: gone with the login shell, it ends the tool that feeds it and every
// other member of its group first (the reader itself stays for the removal), so that no writer
// brings a removed file back.
std::string ReaderPass(std::string const& remove, std::string const& file)
{
    return LoginShellGoneScript("trap '' TERM; kill 0; " + remove, "exit") + "; outfile=" + Quoted(file) + "; " +
           PassCounter + "=`expr $" + PassCounter + " + 1`; " +
           ReplaceResultsFileScript("echo $" + std::string(PassCounter) +
                                    " >> \"$outfile.new\"; echo $line >> \"$outfile.new\"");
}

// A loop whose tool ended (its input gone, its terminal hung up) after the reader's last pass
// found the login shell still there removes its files once the login shell is gone.
std::string LoopEnd(std::string const& remove)
{
    return "; " + LoginShellGoneScript(remove, ":");
}

} // namespace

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

std::string VmstatScriptCommand(std::string const& file, size_t claimed, size_t slot)
{
    return BackgroundLoop("vmstat 120 | while read line; do " + ReaderPass(RemoveClaimed, file) + "; done" +
                              LoopEnd(RemoveClaimed),
                          slot) +
           "; " + ArmCleanupTrapScript(LoopJobsScript(claimed) + "; " + EndJobsScript("$ourJobPids", "") + "; " +
                                       RemoveClaimed) +
           "; echo complete";
}

std::string DiskScriptCommand(std::string const& disk, std::string const& file, size_t slot)
{
    std::string const remove = "rm -f " + FileWords({file});
    return BackgroundLoop("iostat -dxnr " + Quoted(disk) + " 120 | while read line; do read line; read line; " +
                              ReaderPass(remove, file) + "; done" + LoopEnd(remove),
                          slot) +
           "; echo complete";
}

std::vector<std::string> CloseCleanupCommands(std::vector<std::string> const& files, size_t slots)
{
    std::vector<std::string> commands = {LoopJobsScript(slots) + "; " + EndJobsScript("$ourJobPids", "")};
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
    commands.back() += std::string("; ") + DisarmCleanupTrap;
    return commands;
}

} // namespace Qorva
