#include "Collecting/Unix/SamplerResultsFile.h"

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

} // namespace Qorva
