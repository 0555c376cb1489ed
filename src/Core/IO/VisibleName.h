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

// The folder part of a path ("." for a bare name) and its last component.
std::string FolderOf(std::string const& path);
std::string LastComponent(std::string const& path);

} // namespace Qorva
