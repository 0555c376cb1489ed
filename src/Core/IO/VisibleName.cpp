/*
 * Gives files a findable name without ever overwriting one, and works out the folders and paths
 * such names are built from. Linking and copying share one search: they try the plain name, then
 * numbered ones, and let the exclusive link or open decide whether a name is free, so no separate
 * check can go stale. Both report failure as an empty string with errno set. The path functions
 * work on text alone, except that relative paths need the working folder, which is remembered
 * under a lock.
 */
#include "Core/IO/VisibleName.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Qorva {

namespace {

int const FreeNameAttempts = 100;
size_t const CopyPieceSize = 1 << 20;

// Writes all `count` bytes; 0, or the errno of the failed write.
int WriteAll(int to, char const* data, size_t count)
{
    for (size_t done = 0; done < count;) {
        // A partial write advances done by what was taken, and the next turn offers the rest.
        ssize_t const put = ::write(to, data + done, count - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<size_t>(put);
    }
    return 0;
}

// Copies every byte of `from` into `to`, then `tail`; 0, or the errno of the failed read or write.
int CopyWhole(int from, int to, std::string const& tail)
{
    std::vector<char> piece(CopyPieceSize);
    off_t offset = 0;
    for (;;) {
        // Reading by offset starts at byte 0 wherever the descriptor stands and leaves its
        // position unmoved.
        ssize_t const got = ::pread(from, piece.data(), piece.size(), offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            break;
        if (int const error = WriteAll(to, piece.data(), static_cast<size_t>(got)); error != 0)
            return error;
        offset += got;
    }
    if (int const error = WriteAll(to, tail.data(), tail.size()); error != 0)
        return error;
    // The data is forced to disk before success is reported, so a late write error still counts as
    // a failed copy.
    return ::fsync(to) == 0 ? 0 : errno;
}

} // namespace

std::string CopyUnderFreeName(int descriptor, std::string const& folder, std::string const& name,
                              std::string const& tail)
{
    for (int i = 0; i < FreeNameAttempts; ++i) {
        std::string candidate = folder + "/" + name;
        // For "log" the names tried are "log", "log.1" and so on up to "log.99".
        if (i > 0)
            candidate.append(".").append(std::to_string(i));
        int const to = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (to < 0) {
            if (errno == EEXIST)
                continue;
            // Any error but a taken name would meet the next candidate as well, so the search
            // stops with errno from the open.
            return std::string();
        }
        int error = CopyWhole(descriptor, to, tail);
        // Closing can report a write error too, but an earlier error from the copy takes
        // precedence.
        if (::close(to) != 0 && error == 0)
            error = errno;
        if (error == 0)
            return candidate;
        // A part of the data under a name that says it holds them would mislead.
        ::unlink(candidate.c_str());
        // The unlink may have changed errno, so the cause of the failed copy is put back.
        errno = error;
        return std::string();
    }
    errno = EEXIST;
    return std::string();
}

std::string SystemTemporaryFolder()
{
    char const* named = std::getenv("TMPDIR");
    struct stat info;
    if (named != nullptr && named[0] == '/' && ::stat(named, &info) == 0 && S_ISDIR(info.st_mode))
        return named;
    return "/tmp";
}

std::string WorkingFolder()
{
    static std::mutex lock;
    static std::string known;
    std::vector<char> buffer(PATH_MAX + 1, '\0');
    bool const read = ::getcwd(buffer.data(), buffer.size()) != nullptr;
    // The system call runs before the lock is taken; the lock protects only the remembered string,
    // which is copied out while it is still held.
    std::lock_guard<std::mutex> hold(lock);
    if (read)
        known = buffer.data();
    return known;
}

std::string WholePath(std::string const& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    std::string const working = WorkingFolder();
    if (working.empty())
        return path;
    if (path.empty() || path == ".")
        return working;
    std::string relative = path;
    // Each turn drops one leading "./" with any further slashes: ".//a" becomes "a", and "././a"
    // takes two turns.
    while (relative.compare(0, 2, "./") == 0)
        relative.erase(0, relative.find_first_not_of('/', 1));
    // The root already ends in a slash, so "/" and "a" give "/a" rather than "//a".
    return working == "/" ? "/" + relative : working + "/" + relative;
}

std::string LinkUnderFreeName(std::string const& existing, std::string const& folder, std::string const& name)
{
    for (int i = 0; i < FreeNameAttempts; ++i) {
        std::string candidate = folder + "/" + name;
        if (i > 0)
            candidate.append(".").append(std::to_string(i));
        if (::link(existing.c_str(), candidate.c_str()) == 0)
            return candidate;
        // Only a taken name moves on to the next number; errno from any other failure is left for
        // the caller.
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
    // Nothing but slashes precedes the name, as in "/x", so the folder is the root.
    if (end == std::string::npos)
        return "/";
    std::string folder = path.substr(0, end + 1);
    // A folder given as "." is made absolute as "{current}/.".
    if (folder.size() > 2 && folder.compare(folder.size() - 2, 2, "/.") == 0)
        folder.resize(folder.size() - 2);
    // For "/tmp//x" the result is "/tmp", and "/a/./x" gives "/a". A folder of exactly "/." is too
    // short for the cut, which would leave it empty.
    return folder;
}

std::string LastComponent(std::string const& path)
{
    // A path ending in a slash has an empty last component.
    size_t const slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace Qorva
