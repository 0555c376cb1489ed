/*
 * Carries an output file through Create, the writes, Finish and Publish, with failures coming back
 * as errno values. Two fields hold the progress: an open _fd means the file can still be written,
 * while _fd at -1 with a non-empty _temporaryName means it is closed and waits for its rename.
 * Publish refuses while the descriptor is open, so Finish has to come first. Discard brings the
 * object back to its empty state from any step, and both Create and the destructor rely on that.
 */
#include "Core/IO/StagedFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "Core/Buffers/Buffer.h"
#include "Core/Crypto/CryptoRandom.h"
#include "Core/IO/File.h"
#include "Core/Strings/AsciiCharacters.h"
#include "Core/IO/OpenFileLimit.h"

namespace Qorva {

namespace {

int const CreateAttempts = 16;
int const CopyPieceSize = 65536;

std::string Text(IString const& text)
{
    return text.IsNull() ? std::string() : std::string(text.GetPtr(), static_cast<size_t>(text.GetLength()));
}

// The folder part with its slash ("" for a bare name) and the file part of a path.
void SplitPath(std::string const& path, std::string& folder, std::string& name)
{
    size_t slash = path.rfind('/');
    // The slash stays with the folder so that the two parts can be joined without adding one:
    // "out/data.bin" gives "out/" and "data.bin", and "/x" gives "/" and "x".
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomSuffix()
{
    unsigned char bytes[6] = {};
    if (DrawKernelRandom(bytes, sizeof bytes) != 0)
    {
        // Uniqueness, not secrecy, is what matters here: O_EXCL settles any collision, and a
        // finished output is never lost for want of a random name.
        static unsigned counter = 0;
        // The process id separates processes and the counter separates calls within one process.
        unsigned value = static_cast<unsigned>(getpid()) ^ (++counter * 2654435761u);
        for (unsigned char& byte : bytes)
        {
            byte = static_cast<unsigned char>(value);
            value = value * 1103515245u + 12345u;
        }
    }
    std::string suffix;
    for (unsigned char byte : bytes)
    {
        // Two characters for each of the six bytes make a suffix of twelve.
        suffix.push_back(LowerHexDigit(byte, true));
        suffix.push_back(LowerHexDigit(byte, false));
    }
    return suffix;
}

int PublishWithoutReplacing(char const* from, char const* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    int error = errno;
    // Only these two errors lead to the fallback; EEXIST, for one, goes straight back to the
    // caller.
    if (error != EINVAL && error != ENOSYS)
        return error;
    // A file system without the exclusive rename: a hard link fails as well on an existing name.
    if (::link(from, to) != 0)
        return errno;
    ::unlink(from);
    return 0;
}

} // namespace

StagedFile::StagedFile(IString const& finalName) : _finalName(finalName), _fd(-1), _published(false) {}

StagedFile::~StagedFile()
{
    Discard();
}

int StagedFile::Create(unsigned mode)
{
    // Calling Create again gives up an unfinished earlier file instead of leaking its descriptor
    // and leaving it on disk.
    Discard();
    std::string folder;
    std::string name;
    SplitPath(Text(_finalName), folder, name);
    int error = EEXIST;
    // Only a name collision is worth another random suffix; an error such as EACCES ends the loop
    // at once.
    for (int attempt = 0; attempt < CreateAttempts && error == EEXIST; ++attempt)
    {
        std::string candidate = folder + "." + name + "." + RandomSuffix();
        _fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
        if (_fd >= 0)
        {
            // The name is recorded only after the open succeeded, so Discard can never unlink a
            // file that this object did not create.
            _temporaryName = candidate;
            _published = false;
            return 0;
        }
        error = errno;
    }
    NoteFileError(error);
    return error;
}

namespace {

// All `count` bytes, at `offset` when it is given, else at the file's position: 0 or the error.
int WriteWhole(int fd, void const* data, size_t count, int64_t offset)
{
    char const* bytes = static_cast<char const*>(data);
    size_t done = 0;
    while (done < count)
    {
        // A negative offset selects the file's own position. Otherwise each retry continues past
        // what was written: with offset 100 and 30 bytes done, the next pwrite starts at 130.
        ssize_t n = offset < 0 ? ::write(fd, bytes + done, count - done)
                               : ::pwrite(fd, bytes + done, count - done,
                                          static_cast<off_t>(offset + static_cast<int64_t>(done)));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that moves nothing sets no errno, so EIO stands in for it and ends the loop.
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

} // namespace

int StagedFile::Write(void const* data, size_t count)
{
    return _fd < 0 ? EBADF : WriteWhole(_fd, data, count, -1);
}

int StagedFile::WriteAt(int64_t offset, void const* data, size_t count)
{
    return _fd < 0 ? EBADF : WriteWhole(_fd, data, count, offset);
}

int StagedFile::Write(IString const& text)
{
    return text.empty() ? 0 : Write(text.GetPtr(), static_cast<size_t>(text.GetLength()));
}

int StagedFile::CopyFrom(File& source)
{
    Buffer piece(CopyPieceSize);
    for (;;)
    {
        int count = 0;
        if (source.ReadBinary(piece._data, CopyPieceSize, count) != 0)
            return EIO;
        // A successful read of zero bytes is the end of the source.
        if (count == 0)
            return 0;
        int error = Write(piece._data, static_cast<size_t>(count));
        if (error != 0)
            return error;
    }
}

int StagedFile::Finish()
{
    if (_fd < 0)
        return EBADF;
    int error = ::fsync(_fd) != 0 ? errno : 0;
    int fd = _fd;
    // The descriptor is forgotten before the close, whatever its result: closing the number again
    // could hit a file opened since. As _fd is -1 after a failure too, the caller must go on to
    // Publish only when this returned 0.
    _fd = -1;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    return error;
}

int StagedFile::Publish(bool replace)
{
    if (_fd >= 0 || _temporaryName.empty())
        return EBADF;
    std::string target = Text(_finalName);
    int error = replace ? (std::rename(_temporaryName.c_str(), target.c_str()) == 0 ? 0 : errno)
                        : PublishWithoutReplacing(_temporaryName.c_str(), target.c_str());
    if (error == 0)
    {
        // With the name cleared, a later Discard has nothing to unlink, and a second Publish
        // answers EBADF.
        _published = true;
        _temporaryName.clear();
    }
    return error;
}

void StagedFile::Discard()
{
    if (_fd >= 0)
    {
        ::close(_fd);
        _fd = -1;
    }
    if (!_published && !_temporaryName.empty())
        ::unlink(_temporaryName.c_str());
    _temporaryName.clear();
}

} // namespace Qorva
