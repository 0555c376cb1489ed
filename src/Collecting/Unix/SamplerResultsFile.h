// SamplerResultsFile: how a sampling loop in a Unix host's shell hands its latest results to the
// polls, which read the file at any moment, and how the clean-up makes sure no loop is left to
// write one after the files are removed.
#pragma once

#include <string>

namespace Qorva {

// Shell text for one pass of a loop: `writes` append to "$outfile.new", a new file the shell
// makes itself (noclobber: never through a link planted at the name), which is then renamed
// over "$outfile". A poll reads the previous pass or this one, never a file half rewritten; a
// pass whose new file cannot be made leaves the previous results in place. The loop sets
// outfile beforehand.
std::string ReplaceResultsFileScript(std::string const& writes);

// Shell text run once the loops' jobs, led by `pids` (words the shell expands to the ids), were
// signalled and the shell has waited for its own processes of them: it waits until nothing of
// each job's process group is left. A loop's own children (its mv, the tool it reads, a
// redirection it opens) are not the shell's: one caught inside a system call by the signal
// finishes that call first, and a rename finished after the clean-up's rm brings the results
// file back. The wait is bounded: what is still there after about a second gets SIGKILL, and
// after twice that the clean-up goes on. A shell without job control has no such groups and
// does not wait.
std::string AwaitJobGroupsScript(std::string const& pids);

} // namespace Qorva
