#include "Core/IO/VisibleName.h"

#include <cerrno>
#include <unistd.h>

namespace Qorva {

namespace {

int const FreeNameAttempts = 100;

} // namespace

std::string LinkUnderFreeName(std::string const& existing, std::string const& folder, std::string const& name)
{
    for (int i = 0; i < FreeNameAttempts; ++i) {
        std::string candidate = folder + "/" + name;
        if (i > 0)
            candidate.append(".").append(std::to_string(i));
        if (::link(existing.c_str(), candidate.c_str()) == 0)
            return candidate;
        if (errno != EEXIST)
            return std::string();
    }
    errno = EEXIST;
    return std::string();
}

std::string FolderOf(std::string const& path)
{
    size_t const slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // Temporary names are made as "{folder}//{name}": the folder is shown without the doubled slash.
    size_t const end = path.find_last_not_of('/', slash);
    if (end == std::string::npos)
        return "/";
    std::string folder = path.substr(0, end + 1);
    // A folder given as "." is made absolute as "{current}/.".
    if (folder.size() > 2 && folder.compare(folder.size() - 2, 2, "/.") == 0)
        folder.resize(folder.size() - 2);
    return folder;
}

std::string LastComponent(std::string const& path)
{
    size_t const slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace Qorva
