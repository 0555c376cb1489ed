// VisibleName: a second, visible name for a file the run made under a hidden temporary name, so
// that what a failed run keeps can be found by its user. No byte is copied: a full disk is often
// why the run failed.
#pragma once

#include <string>

namespace Qorva {

// Links `existing` as `folder`/`name`, or `name`.1 to `name`.99 when that is taken; never
// replaces a file. The path linked, or empty with errno saying why (EXDEV when the folder is on
// another file system than the file, EROFS, ENOENT for a folder that is gone...).
std::string LinkUnderFreeName(std::string const& existing, std::string const& folder, std::string const& name);

// Writes the bytes of the open file `descriptor`, from its start, into a new file `folder`/`name`,
// or `name`.1 to `name`.99 when that is taken: mode 0600, created exclusively, never through a
// link, synced before it counts. For a file whose name is gone with its folder, which no link can
// reach any more, or for one that `tail` (written after its bytes) completes. The path written,
// or empty with errno saying why (nothing is left then).
std::string CopyUnderFreeName(int descriptor, std::string const& folder, std::string const& name,
                              std::string const& tail = std::string());

// Where the system keeps temporary files: $TMPDIR when it is an absolute path to a folder, else /tmp.
std::string SystemTemporaryFolder();

// The folder the program runs in, as an absolute path. Read whenever it can be and remembered, so
// that it is still known by its whole path once it has been removed (the system no longer tells
// it then). Empty when it was never read.
std::string WorkingFolder();
// The path made absolute against the working folder ("." is the working folder itself); unchanged
// when it is absolute already or no working folder is known.
std::string WholePath(std::string const& path);

// The folder part of a path ("." for a bare name) and its last component.
std::string FolderOf(std::string const& path);
std::string LastComponent(std::string const& path);

} // namespace Qorva
