#include "Collecting/Unix/Solaris/SolarisShell.h"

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
    return "vmstat 120 | while read line; do echo $line > " + Quoted(file) + "; done & echo complete";
}

std::string DiskScriptCommand(std::string const& disk, std::string const& file)
{
    return "iostat -dxnr " + Quoted(disk) + " 120 | while read line; do read line; read line; echo $line > " +
           Quoted(file) + "; done & echo complete";
}

std::string CleanupCommand(std::vector<std::string> const& files)
{
    std::string command = "for ourJobPid in `jobs -p`; do kill $ourJobPid; done";
    if (files.empty())
        return command;
    command += "; rm -f";
    for (std::string const& file : files)
        command += " " + Quoted(file);
    return command;
}

} // namespace Qorva
