#include "Core/IO/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/Framework/XTrace.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"

namespace Qorva {

std::string NonRegularKind(mode_t mode)
{
    if (S_ISREG(mode))
        return std::string();
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISDIR(mode))
        return "a directory";
    return "a special file";
}

std::string NonRegularKindAt(char const* path)
{
    struct stat info;
    if (path == nullptr || ::stat(path, &info) != 0)
        return std::string();
    return NonRegularKind(info.st_mode);
}

bool LeaveOutIfNotRegular(char const* path, std::string* kind)
{
    std::string const found = NonRegularKindAt(path);
    if (found.empty())
        return false;
    XTrace::Info("Leaving out {0,s}: it is {1,s}, not a regular file.", FormatArgs(StaticString(path), String(found)));
    if (kind != nullptr)
        *kind = found;
    return true;
}

int OpenRegularFileForReading(char const* path, std::string& cause)
{
    cause.clear();
    // O_NOCTTY: a terminal swapped in must not become the program's controlling terminal.
    int fd = ::open(path != nullptr ? path : "", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        int const error = errno;
        // A socket is refused by open() itself (ENXIO): its kind says more than the error.
        std::string const kind = error == ENXIO ? NonRegularKindAt(path) : std::string();
        cause = kind.empty() ? DescribeFileError(error) : "it is " + kind + ", not a regular file";
        errno = kind.empty() ? error : EINVAL;
        return -1;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        int const error = errno;
        ::close(fd);
        cause = DescribeFileError(error);
        errno = error;
        return -1;
    }
    std::string const kind = NonRegularKind(info.st_mode);
    if (!kind.empty()) {
        ::close(fd);
        cause = "it is " + kind + ", not a regular file";
        errno = EINVAL;
        return -1;
    }
    // Non-blocking has no meaning for a regular file's reads, but a few special regular files
    // honour it: they read as they always did.
    int const flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace Qorva
