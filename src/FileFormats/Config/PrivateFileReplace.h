// Replacing a file that may hold passwords: never readable by others, never through a link, and
// never left half-written.
#pragma once

namespace Qorva {

class IString;

// Writes `text` as the whole new content of `path`: into a new file created exclusively beside
// it with mode 0600 (a link planted under any name is never followed), synced and closed, then
// renamed over the old file. True once renamed. On any failure the old file stays as it was,
// the new one is removed and Error lines say what failed ("Failed to open {0,s} file for
// writing." when the new file cannot be created).
bool ReplaceFilePrivately(IString const& path, IString const& text);

} // namespace Qorva
