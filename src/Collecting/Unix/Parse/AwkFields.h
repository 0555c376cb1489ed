// AwkFields: a line's fields as awk's default splitting gives them. The Unix back-ends run a
// tool alone, so that its exit status is its own and not that of a filter behind it, and pick
// the fields here that a filter in the host's shell picked before.
#pragma once

#include <string>
#include <vector>

namespace Qorva {

// The words between runs of blanks and tabs; none for a blank line.
std::vector<std::string> AwkFields(std::string const& line);

// The fields joined by one blank, as awk rebuilds a line after a field was assigned (an
// emptied field leaves its blanks).
std::string AwkJoin(std::vector<std::string> const& fields);

// The first line that holds `text`; null when none does.
std::string const* FirstLineWith(std::vector<std::string> const& lines, std::string const& text);

} // namespace Qorva
