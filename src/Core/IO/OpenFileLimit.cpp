#include "Core/IO/OpenFileLimit.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/resource.h>

namespace Qorva {

int64_t OpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    return static_cast<int64_t>(limit.rlim_cur);
}

int OpenDescriptorCount()
{
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr)
        return -1;
    int count = 0;
    while (dirent* entry = readdir(folder)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(folder);
    // The listing's own descriptor was among them.
    return count - 1;
}

int64_t OpenFilesLeft()
{
    int64_t limit = OpenFileLimit();
    int open = OpenDescriptorCount();
    if (limit < 0 || open < 0)
        return -1;
    return limit - open;
}

namespace {

std::atomic<int> g_shortages{0};
// -1: no shortage noted since the last take.
std::atomic<int64_t> g_lowestLimitAtShortage{-1};

void NoteLimitAtShortage()
{
    int64_t const limit = OpenFileLimit();
    if (limit < 0)
        return;
    int64_t seen = g_lowestLimitAtShortage.load(std::memory_order_relaxed);
    while ((seen < 0 || limit < seen) &&
           !g_lowestLimitAtShortage.compare_exchange_weak(seen, limit, std::memory_order_relaxed)) {
    }
}

} // namespace

bool IsDescriptorShortage(int error)
{
    return error == EMFILE || error == ENFILE;
}

void NoteFileError(int error)
{
    if (!IsDescriptorShortage(error))
        return;
    // The limit first: a reader that sees the count grow finds the limit of that shortage.
    int const kept = errno;
    NoteLimitAtShortage();
    errno = kept;
    g_shortages.fetch_add(1, std::memory_order_relaxed);
}

int DescriptorShortages()
{
    return g_shortages.load(std::memory_order_relaxed);
}

int64_t TakeLowestLimitAtShortages()
{
    return g_lowestLimitAtShortage.exchange(-1, std::memory_order_relaxed);
}

std::string OpenFileLimitText()
{
    int64_t limit = OpenFileLimit();
    return limit >= 0 ? std::to_string(limit) : std::string("unlimited");
}

std::string DescribeFileError(int error)
{
    NoteFileError(error);
    char buffer[256] = {};
    // The GNU strerror_r: the text may be returned instead of written to the buffer.
    std::string text = strerror_r(error, buffer, sizeof buffer);
    text += " (errno: " + std::to_string(error) + ")";
    if (IsDescriptorShortage(error)) {
        int64_t limit = OpenFileLimit();
        if (limit >= 0)
            text += "; the open-file limit (ulimit -n) is " + std::to_string(limit);
    }
    return text;
}

} // namespace Qorva
