#include "Collecting/Unix/SamplerResultsFile.h"

namespace Qorva {

std::string ReplaceResultsFileScript(std::string const& writes)
{
    return "rm -f \"$outfile.new\"; if ( set -C; : > \"$outfile.new\" ) 2>/dev/null; then " + writes +
           "; mv -f \"$outfile.new\" \"$outfile\"; fi";
}

} // namespace Qorva
