#include "FileFormats/Config/PrivateFileReplace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/String.h"

namespace Qorva {

namespace {

// The new file's descriptor; removes the file unless it was renamed into place.
class NewFile
{
public:
    explicit NewFile(std::string const& target) : _path(target + ".XXXXXX")
    {
        // mkostemp creates with O_EXCL (no link is followed) and mode 0600.
        _fd = mkostemp(_path.data(), O_CLOEXEC);
        _createError = _fd < 0 ? errno : 0;
        if (_fd < 0)
            _path.clear();
    }
    ~NewFile()
    {
        if (_fd >= 0)
            ::close(_fd);
        if (!_path.empty())
            ::unlink(_path.c_str());
    }
    NewFile(NewFile const&) = delete;
    NewFile& operator=(NewFile const&) = delete;

    bool Created() const { return _fd >= 0; }
    int CreateError() const { return _createError; }
    std::string const& Path() const { return _path; }

    // 0, or the errno of the failed write, sync or close.
    int WriteAndClose(char const* bytes, size_t count)
    {
        size_t done = 0;
        while (done < count) {
            ssize_t n = ::write(_fd, bytes + done, count - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n < 0 ? errno : EIO;
            done += static_cast<size_t>(n);
        }
        // The rename must never put an unwritten file in place of a good one.
        if (::fsync(_fd) != 0)
            return errno;
        int fd = _fd;
        _fd = -1;
        return ::close(fd) != 0 ? errno : 0;
    }

    // The file now lives under the target's name: nothing to remove any more.
    void Kept() { _path.clear(); }

private:
    std::string _path;
    int _fd;
    int _createError;
};

std::string Std(IString const& text)
{
    return text.IsNull() ? std::string() : std::string(text.GetPtr(), static_cast<size_t>(text.GetLength()));
}

} // namespace

bool ReplaceFilePrivately(IString const& path, IString const& text)
{
    std::string target = Std(path);
    NewFile file(target);
    if (!file.Created()) {
        XTrace::Error("Creating file {0,s} failed with error {1,n}", FormatArgs(path, file.CreateError()));
        XTrace::Error("Failed to open {0,s} file for writing.", FormatArgs(path));
        return false;
    }
    int error = file.WriteAndClose(text.GetPtr(), text.IsNull() ? 0 : static_cast<size_t>(text.GetLength()));
    if (error != 0) {
        XTrace::Error("Writing file {0,s} failed with error {1,n}", FormatArgs(String(file.Path()), error));
    } else if (std::rename(file.Path().c_str(), target.c_str()) != 0) {
        error = errno;
        XTrace::Error("Renaming {0,s} to {1,s} failed with error {2,n}", FormatArgs(String(file.Path()), path, error));
    } else {
        file.Kept();
        return true;
    }
    XTrace::Error("Failed to save {0,s}; the previous file is kept.", FormatArgs(path));
    return false;
}

} // namespace Qorva
