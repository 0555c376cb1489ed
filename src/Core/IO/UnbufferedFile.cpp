/*
 * Implements the file interface directly on a descriptor, with no buffer of its own, so each read
 * or write goes to the system and the position is the one the kernel keeps. Size and end-of-file
 * queries move that position and put it back, so they must not run while another user of the same
 * descriptor reads or writes. Read and write failures are traced and returned as -1 with errno
 * kept for the caller.
 */
#include "Core/IO/UnbufferedFile.h"

#include <cerrno>
#include <unistd.h>

#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

namespace {

off64_t SeekLogged(int fd, off64_t offset, int whence)
{
    off64_t result = lseek64(fd, offset, whence);
    if (result < 0)
        XTrace::Error("lseek64() failed error={0,n}", FormatArgs(errno));
    return result;
}

} // namespace

UnbufferedFile::UnbufferedFile(int descriptor) : _fd(descriptor) {}

UnbufferedFile::~UnbufferedFile()
{
    Close();
}

int UnbufferedFile::Close()
{
    // The state check makes a repeated call harmless, which matters because the destructor calls
    // Close even after an explicit one.
    if (_state == StateClosed)
        return StateClosed;
    _state = StateClosed;
    if (_fd != -1) {
        ::close(_fd);
        _fd = -1;
    }
    return StateClosed;
}

int64_t UnbufferedFile::GetFileSize()
{
    // The size is found by seeking to the end, so the current position is saved first and restored
    // afterwards. A failure of any of the three seeks gives 0, the same answer as for an empty
    // file.
    off64_t position = SeekLogged(_fd, 0, SEEK_CUR);
    if (position < 0)
        return 0;
    off64_t end = SeekLogged(_fd, 0, SEEK_END);
    if (end < 0)
        return 0;
    if (SeekLogged(_fd, position, SEEK_SET) < 0)
        return 0;
    return end;
}

int64_t UnbufferedFile::GetPosition()
{
    return SeekLogged(_fd, 0, SEEK_CUR);
}

void UnbufferedFile::SeekToPosition(int64_t position)
{
    SeekLogged(_fd, position, SEEK_SET);
}

bool UnbufferedFile::IsEndOfFile()
{
    off64_t position = lseek64(_fd, 0, SEEK_CUR);
    off64_t end = lseek64(_fd, 0, SEEK_END);
    // When the two are equal the descriptor already stands where it was, so only the other case
    // has to seek back.
    if (position == end)
        return true;
    lseek64(_fd, position, SEEK_SET);
    return false;
}

int UnbufferedFile::WriteBinary(void const* data, int count)
{
    unsigned char const* p = static_cast<unsigned char const*>(data);
    int done = 0;
    while (done < count) {
        // A short write continues from the first unwritten byte: 40 of 100 bytes done leaves 60 to
        // write from p + 40.
        ssize_t n = ::write(_fd, p + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that moves nothing would otherwise be retried for ever. The caller names
            // the cause from errno: the trace line must not change it.
            int const error = n < 0 ? errno : EIO;
            // The trace shows 0 for a write that moved nothing, while the caller finds EIO in
            // errno.
            XTrace::Error("write() failed errno={0,n}", FormatArgs(n < 0 ? error : 0));
            errno = error;
            return -1;
        }
        done += static_cast<int>(n);
    }
    return 0;
}

int UnbufferedFile::ReadBinary(void* buffer, int size, int& count)
{
    if (size < 0)
        return -1;
    ssize_t n;
    do
        n = ::read(_fd, buffer, static_cast<size_t>(size));
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        int const error = errno;
        XTrace::Error("read() failed with error {0,n}", FormatArgs(error));
        // Kept for the caller, which names the cause.
        errno = error;
        return -1;
    }
    // One read may deliver less than size, and 0 means the end of the file. On failure count keeps
    // its old value, so callers must test the result first.
    count = static_cast<int>(n);
    return 0;
}

} // namespace Qorva
