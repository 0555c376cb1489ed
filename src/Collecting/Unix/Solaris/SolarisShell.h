// SolarisShell: the command lines the Solaris back-end sends that carry a name taken from the
// host's own output (disks, pools, Veritas devices, interfaces) or one of its temp files. Every
// such name goes in through ShellQuoting, so an ordinary name gives the usual 'name' and a
// hostile one stays one word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Collecting/Unix/HostQuote.h"
#include "Collecting/Unix/SamplerResultsFile.h"

namespace Qorva {

// The name between single quotes (each ' written as '\'').
std::string Quoted(std::string const& text);
// Unchanged when it holds only characters no shell treats specially, else Quoted.
std::string QuotedIfNeeded(std::string const& text);

// Claims the temp file name (ClaimNewFileScript): prints "nope" when this shell created it,
// "exists" for a name in use or any link, or ClaimRefused and the shell's complaint when the
// folder takes no new file (no room). The existence tests come first so that a planted FIFO is
// never opened (the open would block the shell). A name claimed is the login shell's from its
// make on, with a trap armed before the make that removes it should the login end before the
// vmstat loop's command arms the whole clean-up, a hang-up during the make included.
std::string ClaimTempFileCommand(std::string const& path);
// The two loops write each line to FILE.new and rename it over FILE: a poll never meets the
// file emptied for the next line. FILE holds two lines: the number of the loop's pass (counting on
// from `lastPass`, the last one the polls read, so that a loop started again never writes a
// number they read before), then the tool's line. A tool's first report, its average since boot, is never written:
// the file stays as it was until the first report of an interval. Each runs as a job of its own
// led by its tool, whose group id the shell keeps in the variable of its slot (LoopJobVariable:
// the index of its file among the back-end's current ones), with the id of its reader, which
// proves the job the login's own whatever the tool's name by then (OwnLoopFunction); a loop
// started in a slot first ends the one the slot held, when the ids still name it. The tool's standard error goes to
// FILE.err (ErrorLineCommand reads it), nothing of the loop to the login's terminal. Each ends by itself, with its tool
// and removing its files, once the login shell is gone; the vmstat loop keeps their lease (LeaseKeeperScript). The
// commands that keep `claimed`, every file the back-end claimed so far, in the login shell for the vmstat loop (each
// short enough for a terminal's line).
std::vector<std::string> ClaimedFilesCommands(std::vector<std::string> const& claimed);
// The host's vmstat loop: the file keeps vmstat's latest line. Once its login shell is gone it
// removes every file ClaimedFilesCommands kept (a disk whose loop has not started yet has its
// file already); the command arms the login shell's clean-up trap for those files and for the
// loops of the `claimed` slots. Its job starts the keeper of every loop's lease, FILE.k its mark,
// whose end removes those files and every other one whose name holds the login's `token` (the
// disks claimed later; none when it is empty). The loop starts only once the lease's files are
// made (LeasedStartScript): else the command prints LeaseRefused and the shell's words.
std::string VmstatScriptCommand(std::string const& file, std::string const& token, size_t claimed, size_t slot,
                                uint64_t lastPass = 0);
// A disk's iostat loop: the file keeps the disk's data line of the latest report.
std::string DiskScriptCommand(std::string const& disk, std::string const& file, size_t slot, uint64_t lastPass = 0);
// Prints the length of the first line the tool of FILE's loop wrote on its standard error, then
// the line cut to QuoteLimit; nothing when it wrote none.
std::string ErrorLineCommand(std::string const& file);
// The close's clean-up, in commands short enough for a terminal's line: kills the loops of the
// first `slots` slots whose ids still name them, each with all its processes, waits until none of them is left, removes
// the given temp files with their loops' FILE.new, FILE.err, FILE.w and FILE.k and every other file of the login's
// `token` (LoginFiles; only these: another collector's files on the host are left alone), and disarms the login
// shell's trap. The loops are found by the ids the shell gave them: a POSIX shell lists no job in backquotes.
std::vector<std::string> CloseCleanupCommands(std::vector<std::string> const& files, std::string const& token,
                                               size_t slots);

} // namespace Qorva
