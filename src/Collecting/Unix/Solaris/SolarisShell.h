// SolarisShell: the command lines the Solaris back-end sends that carry a name taken from the
// host's own output (disks, pools, Veritas devices, interfaces) or one of its temp files. Every
// such name goes in through ShellQuoting, so an ordinary name gives the usual 'name' and a
// hostile one stays one word.
#pragma once

#include <string>
#include <vector>

namespace Qorva {

// The name between single quotes (each ' written as '\'').
std::string Quoted(std::string const& text);
// Unchanged when it holds only characters no shell treats specially, else Quoted.
std::string QuotedIfNeeded(std::string const& text);

// Claims the temp file name: prints "nope" when this shell created it, "exists" otherwise (a
// name in use, any link, or a path that cannot be created). The existence tests come first
// so that a planted FIFO is never opened (the open would block the shell).
std::string ClaimTempFileCommand(std::string const& path);
// The two loops write each line to FILE.new and rename it over FILE: a poll never meets the
// file emptied for the next line.
// The host's vmstat loop: the file keeps vmstat's latest line.
std::string VmstatScriptCommand(std::string const& file);
// A disk's iostat loop: the file keeps the disk's data line of the latest report.
std::string DiskScriptCommand(std::string const& disk, std::string const& file);
// Kills the shell's jobs, each with all its processes, waits until none of them is left, and
// removes the given temp files with their loops' FILE.new (only these: another collector's files
// on the host are left alone).
std::string CleanupCommand(std::vector<std::string> const& files);

} // namespace Qorva
