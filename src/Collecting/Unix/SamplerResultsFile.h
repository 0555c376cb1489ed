// SamplerResultsFile: how a sampling loop in a Unix host's shell hands its latest results to the
// polls, which read the file at any moment.
#pragma once

#include <string>

namespace Qorva {

// Shell text for one pass of a loop: `writes` append to "$outfile.new", a new file the shell
// makes itself (noclobber: never through a link planted at the name), which is then renamed
// over "$outfile". A poll reads the previous pass or this one, never a file half rewritten; a
// pass whose new file cannot be made leaves the previous results in place. The loop sets
// outfile beforehand.
std::string ReplaceResultsFileScript(std::string const& writes);

} // namespace Qorva
