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

std::string VmstatScriptCommand(std::string const& file)
{
    return "vmstat 120 | while read line; do outfile=" + Quoted(file) + "; " +
           ReplaceResultsFileScript("echo $line >> \"$outfile.new\"") + "; done & echo complete";
}

std::string DiskScriptCommand(std::string const& disk, std::string const& file)
{
    return "iostat -dxnr " + Quoted(disk) + " 120 | while read line; do read line; read line; outfile=" + Quoted(file) +
           "; " + ReplaceResultsFileScript("echo $line >> \"$outfile.new\"") + "; done & echo complete";
}

std::string CleanupCommand(std::vector<std::string> const& files)
{
    // A job is a pipeline: killing only its first process leaves the reader, which writes the
    // line still in the pipe and so brings a removed file back. The job's process group goes
    // whole (the shell runs with job control; without it the first process alone), and the
    // files go only once nothing of the jobs is left: a loop still dying would write one back.
    std::string command = "ourJobPids=`jobs -p`; for ourJobPid in $ourJobPids; do kill -- -$ourJobPid 2>/dev/null || "
                          "kill $ourJobPid; done; wait; " +
                          AwaitJobGroupsScript("$ourJobPids");
    if (files.empty())
        return command;
    command += "; rm -f";
    for (std::string const& file : files)
        command.append(" ").append(Quoted(file)).append(" ").append(Quoted(file + ".new"));
    return command;
}

} // namespace Qorva
