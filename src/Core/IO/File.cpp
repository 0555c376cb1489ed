/*
 * Wraps one local file behind a buffered or an unbuffered back end and adds temporary files,
 * whole-file readers and path helpers. An open records the name, made absolute where possible, and
 * replaces the back end only once it has a descriptor. Reads, writes and seeks go to that back
 * end, or give a fixed result when there is none. The delete-on-close flag ties the stored name to
 * the object's life: Close, which the destructor calls, removes that file, and a failed Write
 * removes it sooner. Temporary names are drawn at random, and exclusive creation settles who gets
 * one.
 */
#include "Core/IO/File.h"
#include "Core/IO/RunTempFiles.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

#include <string>
#include <vector>

#include "Core/Crypto/CryptoRandom.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/BufferedFile.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/IO/RegularFile.h"
#include "Core/IO/UnbufferedFile.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Time/TimeSpan.h"

namespace Qorva {

namespace {

// Raised before main so that a session with many hosts, sockets and temporary files does not
// run out of descriptors; an unprivileged process with a lower hard limit keeps its limits.
int const g_openFilesLimit = File::SetMaxOpenFilesLimits(65536, 65536);

int const CopyPieceSize = 32768;
int const TextPieceSize = 65536;
int const TextGrowth = 32768;
// Bounds two nested loops: CreateTempFileIn tries to create this many files, and for each one
// GetTempFilenameIn draws up to this many names.
int const TempNameAttempts = 100;

// The hidden names of temporary files: the name starts with this.
constexpr char const* TempFilePrefix = ".Brenvale_TempFile";

String TempDirectory()
{
    // The state is held through a Shared while its folder is read. Without a state or a chosen
    // folder, temporary files go to the current directory.
    Shared<StaticState> state = StaticState::Live();
    if (state && !state->_tempDirectory.IsNull())
        return state->_tempDirectory;
    return String(".");
}

} // namespace

int File::SetMaxOpenFilesLimits(int soft, int hard)
{
    struct rlimit limits;
    limits.rlim_cur = static_cast<rlim_t>(soft);
    limits.rlim_max = static_cast<rlim_t>(hard);
    // Both limits go in one call, so when the hard limit may not be raised the soft one stays
    // unchanged as well.
    setrlimit(RLIMIT_NOFILE, &limits);
    return hard;
}

File::File() : _backEnd(nullptr), _ioMode(ModeNeverOpened), _deleteOnClose(false)
{
    (void)g_openFilesLimit;
}

File::~File()
{
    // Close also removes a delete-on-close file, so a temporary file does not outlive its File
    // object.
    Close();
    delete _backEnd;
    _backEnd = nullptr;
}

bool File::SetAbsoluteName(IString const& name)
{
    // The opens use the name as the caller gave it. The absolute form in _name serves messages and
    // the later Delete, which must still find the file after a change of the current directory.
    char const* p = name.GetPtr();
    if (p && p[0] == '/') {
        _name.Copy(name);
        return true;
    }
    String cwd;
    if (!GetCurrentDirectory(cwd)) {
        // Without the current directory the name stays relative: the kernel resolves it
        // against the same directory, never against "/".
        _name.Copy(name);
        return false;
    }
    FixedString absolute("{0,s}/{1,s}", FormatArgs(cwd, name));
    _name.Copy(absolute);
    return true;
}

void File::ReplaceBackEnd(FileBase* backEnd, int mode)
{
    // The old back end goes only here, after the new one has been built, which is why a failed
    // open leaves the previous one in place.
    delete _backEnd;
    _backEnd = backEnd;
    _ioMode = mode;
}

int File::OpenRegular(IString const& name, bool buffered)
{
    SetAbsoluteName(name);
    int fd = OpenRegularFileForReading(name.GetPtr(), _openFailure);
    if (fd >= 0)
        return fd;
    // Tracing may change errno, so the value is saved here and put back before returning.
    int const error = errno;
    // For EINVAL the words that OpenRegularFileForReading left in _openFailure explain more than
    // the number would, so they are logged instead.
    if (error == EINVAL)
        XTrace::Error("Not reading {0,s}: {1,s}.", FormatArgs(_name, String(_openFailure)));
    else if (buffered)
        XTrace::Error("Opening file '{0,s}' for reading failed with error {1,n}.", FormatArgs(_name, error));
    else
        XTrace::Error("Opening file {0,s} failed with error {1,n}", FormatArgs(name, error));
    errno = error;
    return -1;
}

int File::OpenFileForReading(IString const& name)
{
    int fd = OpenRegular(name, true);
    if (fd < 0)
        return -1;
    FILE* stream = ::fdopen(fd, "r");
    if (!stream) {
        // When fdopen fails it does not take over the descriptor, so it has to be closed here;
        // errno is saved first because close may change it.
        int const error = errno;
        ::close(fd);
        _openFailure = DescribeFileError(error);
        XTrace::Error("Opening file '{0,s}' for reading failed with error {1,n}.", FormatArgs(_name, error));
        errno = error;
        return -1;
    }
    ReplaceBackEnd(new BufferedFile(stream), ModeBuffered);
    return 0;
}

int File::OpenReadOnlyUnbufferedFile(IString const& name)
{
    int fd = OpenRegular(name, false);
    if (fd < 0)
        return -1;
    UnbufferedFile* backEnd = new UnbufferedFile(fd);
    backEnd->_name.Copy(_name);
    ReplaceBackEnd(backEnd, ModeUnbuffered);
    return 0;
}

int File::CreateUnbufferedFile(IString const& name)
{
    SetAbsoluteName(name);
    int fd = ::open(name.GetPtr() ? name.GetPtr() : "", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    if (fd < 0) {
        int const error = errno;
        NoteFileError(error);
        XTrace::Error("Creating file {0,s} failed with error {1,n}", FormatArgs(name, error));
        errno = error;
        return -1;
    }
    UnbufferedFile* backEnd = new UnbufferedFile(fd);
    backEnd->_name.Copy(_name);
    ReplaceBackEnd(backEnd, ModeUnbuffered);
    return 0;
}

// Temporary files never open an existing file or follow a planted link, and only the owner can
// read them: the output is assembled in them before it is encrypted. Returns the descriptor's
// open result: 0, or -1 with errno kept for the caller.
int File::CreateExclusive(IString const& name, unsigned mode, bool appendOnly)
{
    SetAbsoluteName(name);
    // An append-only file is opened for writing alone, so it cannot be read back through this
    // descriptor; the other files get both directions.
    int const access = appendOnly ? O_WRONLY | O_APPEND : O_RDWR;
    int fd = ::open(name.GetPtr() ? name.GetPtr() : "", access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    static_cast<mode_t>(mode));
    if (fd < 0) {
        int error = errno;
        NoteFileError(error);
        // EEXIST is left to the callers: CreateTempFileIn simply draws another name, while
        // CreateTempFile with a given name logs it itself.
        if (error != EEXIST)
            XTrace::Error("Creating file {0,s} failed with error {1,n}", FormatArgs(name, error));
        errno = error;
        return -1;
    }
    UnbufferedFile* backEnd = new UnbufferedFile(fd);
    backEnd->_name.Copy(_name);
    ReplaceBackEnd(backEnd, ModeUnbuffered);
    return 0;
}

int File::CreateNewUnbufferedFile(IString const& name)
{
    return CreateExclusive(name, 0664);
}

int File::CreateNewAppendOnlyFile(IString const& name)
{
    return CreateExclusive(name, 0664, true);
}

void File::SetFilePointer(FILE* stream, IString const& name)
{
    SetAbsoluteName(name);
    ReplaceBackEnd(new BufferedFile(stream), ModeBuffered);
}

int File::CreateTempFile()
{
    return CreateTempFileIn(TempDirectory());
}

int File::CreateTempFileIn(IString const& folder)
{
    // This text stands when the very first draw fails; a failed creation replaces it with the
    // system's reason, and success clears it.
    _openFailure = "no temporary file name could be drawn";
    for (int attempt = 0; attempt < TempNameAttempts; ++attempt) {
        String name;
        if (!GetTempFilenameIn(folder, name))
            break;
        // One Making object spans the question, the creation and the listing. Allowed() is asked
        // before the file exists, and List gets the absolute name that CreateExclusive has just
        // stored.
        RunTempFiles::Making making;
        if (!making.Allowed()) {
            _openFailure = "the run is ending";
            errno = ECANCELED;
            break;
        }
        if (CreateExclusive(name) == 0) {
            _openFailure.clear();
            _deleteOnClose = true;
            making.List(_name);
            return 0;
        }
        // Describing the error may change errno, which both the EEXIST test below and the caller
        // rely on, so it is restored afterwards.
        int const error = errno;
        _openFailure = DescribeFileError(error);
        errno = error;
        // Someone took the name between the test and the creation: draw the next one.
        if (error != EEXIST)
            break;
    }
    // Nothing was created under the name this File now holds, so closing must not delete it.
    _deleteOnClose = false;
    return -1;
}

int File::CreateTempFile(IString const& name)
{
    RunTempFiles::Making making;
    if (!making.Allowed()) {
        errno = ECANCELED;
        return -1;
    }
    if (CreateExclusive(name) != 0) {
        if (errno == EEXIST)
            XTrace::Error("Creating file {0,s} failed with error {1,n}", FormatArgs(name, EEXIST));
        return -1;
    }
    _deleteOnClose = true;
    // Only names with the temporary prefix join the run's list. A file under a caller's own name
    // is still deleted on Close, but through the flag alone.
    if (IsTempFileName(_name))
        making.List(_name);
    return 0;
}

void File::Swap(File& other)
{
    // The name and the delete flag must move together: a flag left behind would make the next
    // Close delete the other object's file.
    std::swap(_name, other._name);
    std::swap(_backEnd, other._backEnd);
    std::swap(_ioMode, other._ioMode);
    std::swap(_deleteOnClose, other._deleteOnClose);
    std::swap(_openFailure, other._openFailure);
}

int File::Close()
{
    int result = -1;
    try {
        if (_backEnd) {
            // The member is cleared before the delete, so no later call can reach a back end that
            // is being destroyed.
            FileBase* backEnd = _backEnd;
            _backEnd = nullptr;
            delete backEnd;
            result = 0;
        }
        // This runs even when there was no back end, so the file is still removed while the result
        // stays -1. The back end is closed before the name is unlinked.
        if (_deleteOnClose && !_name.IsNull())
            Delete(_name);
    } catch (...) {
        result = -1;
    }
    // A File reused for another name must never delete that one on its next Close.
    _deleteOnClose = false;
    return result;
}

int File::Flush()
{
    return _backEnd ? _backEnd->Flush() : -1;
}

bool File::IsEndOfFile()
{
    // Without a back end the file counts as at its end, so a loop that reads until then stops at
    // once.
    return _backEnd ? _backEnd->IsEndOfFile() : true;
}

int64_t File::GetFileSize()
{
    return _backEnd ? _backEnd->GetFileSize() : 0;
}

int64_t File::GetPosition()
{
    return _backEnd ? _backEnd->GetPosition() : 0;
}

void File::SeekToPosition(int64_t position)
{
    if (_backEnd)
        _backEnd->SeekToPosition(position);
}

void File::SeekToBeginningOfFile()
{
    SeekToPosition(0);
}

int File::Write(void const* data, int count)
{
    if (!_backEnd)
        return -1;
    if (_backEnd->WriteBinary(data, count) == 0)
        return 0;
    // Delete may change errno, and the caller needs the reason the write failed, so it is saved
    // across the removal.
    int const error = errno;
    if (_deleteOnClose && !_name.IsNull()) {
        // A half-written temporary file is useless; remove it now and forget the name, so a
        // later Close cannot delete a file that a new temporary file has since been given.
        Delete(_name);
        _deleteOnClose = false;
    }
    errno = error;
    return -1;
}

int File::Write(IString const& text)
{
    // Empty text succeeds before the back end is looked at, so it returns 0 even on a closed File.
    if (text.empty())
        return 0;
    return Write(text.GetPtr(), text.GetLength());
}

int File::WriteFormatted(char const* format, FormatArgs const& args)
{
    FixedString text(format, args);
    return Write(text);
}

int File::ReadBinary(void* buffer, int size, int& count)
{
    return _backEnd ? _backEnd->ReadBinary(buffer, size, count) : -1;
}

bool File::ReadLine(FixedString& line)
{
    // This also refuses a File that was never opened. Close leaves _ioMode as it was, so a closed
    // buffered file passes here and is caught by the next test.
    if (_ioMode != ModeBuffered) {
        XTrace::Error("Only buffered IO supports ReadLine()");
        return false;
    }
    if (!_backEnd) {
        XTrace::Error("File not open.");
        return false;
    }
    return _backEnd->ReadLine(line);
}

bool File::GetByte(int& value)
{
    if (!_backEnd)
        return false;
    if (_ioMode == ModeUnbuffered) {
        XTrace::Error("GetByte() only is supported with buffered IO.");
        return false;
    }
    return _backEnd->GetByte(value);
}

int File::CopyToFile(File& destination)
{
    // The copy runs in pieces of 32,768 bytes. If each read fills the buffer, 70,000 remaining
    // bytes go as 32,768, 32,768 and 4,464, and the following read of 0 ends the loop.
    Buffer piece(CopyPieceSize);
    int total = 0;
    while (true) {
        int count = 0;
        if (ReadBinary(piece._data, piece._size, count) != 0) {
            XTrace::Error("CopyToFile() failed reading from file.");
            return -1;
        }
        if (count == 0)
            break;
        if (destination.Write(piece._data, count) != 0) {
            XTrace::Error("CopyToFile() failed writing to destination.");
            return -1;
        }
        total += count;
    }
    XTrace::Info("Bytes copied to file: {0,n}", FormatArgs(total));
    destination.Flush();
    return 0;
}

// Only the pointer is kept, so the encoding's text must outlive the exception, as the literals
// returned by WideTextEncoding do.
WideTextException::WideTextException(char const* encoding)
    : RuntimeException("Read text from UNICODE file not yet supported on linux."), _encoding(encoding)
{
}

std::string WideTextException::Said() const
{
    return std::string("it is ") + _encoding + " text";
}

char const* WideTextEncoding(unsigned char const* bytes, int count)
{
    // Zero is left out so that a run of zero bytes is not taken for a wide character.
    auto ascii = [](unsigned char byte) { return byte != 0 && byte < 0x80; };
    // UTF-32 first: its little-endian mark begins as UTF-16's does.
    if (count >= 4) {
        bool const markLittle = bytes[0] == 0xFF && bytes[1] == 0xFE && bytes[2] == 0 && bytes[3] == 0;
        bool const markBig = bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0xFE && bytes[3] == 0xFF;
        // Without a mark, a single ASCII character is enough: "A" is 41 00 00 00 in little-endian
        // order and 00 00 00 41 in big-endian order.
        bool const little = ascii(bytes[0]) && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
        bool const big = bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && ascii(bytes[3]);
        if (markLittle || markBig || little || big)
            return "UTF-32";
    }
    if (count >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)))
        return "UTF-16";
    // The first two characters, as XML and most text start.
    if (count < 4)
        return nullptr;
    // UTF-16 without a mark needs two ASCII characters: "<?" is 3C 00 3F 00 in little-endian order
    // and 00 3C 00 3F in big-endian order. A text that starts with other characters and has no
    // mark gives nullptr.
    bool const littleEndian = ascii(bytes[0]) && bytes[1] == 0 && ascii(bytes[2]) && bytes[3] == 0;
    bool const bigEndian = bytes[0] == 0 && ascii(bytes[1]) && bytes[2] == 0 && ascii(bytes[3]);
    return littleEndian || bigEndian ? "UTF-16" : nullptr;
}

int File::ReadTextFileAsString(FixedString& text)
{
    std::vector<unsigned char> piece(TextPieceSize);
    std::string collected;
    int64_t totalRead = 0;
    int skipped = 0;
    // The encoding is judged on the first piece alone, since a mark counts only at the start and
    // later bytes may look like one by chance.
    bool first = true;
    int result = 0;
    while (true) {
        int count = 0;
        if (ReadBinary(piece.data(), TextPieceSize, count) != 0) {
            XTrace::Error("ReadTextFileAsString() reading error");
            result = -1;
            break;
        }
        if (count == 0)
            break;
        totalRead += count;
        int skip = 0;
        // A UTF-8 mark settles the encoding, so the wide test runs only without one. The exception
        // leaves the caller's text untouched, because it is written only after the loop.
        if (first && count > 2 && piece[0] == 0xEF && piece[1] == 0xBB && piece[2] == 0xBF)
            skip = 3;
        else if (char const* encoding = first ? WideTextEncoding(piece.data(), count) : nullptr)
            throw WideTextException(encoding);
        first = false;
        skipped += skip;
        collected.append(reinterpret_cast<char const*>(piece.data()) + skip, static_cast<size_t>(count - skip));
        // The limit counts bytes of the file, mark included, and exactly 10,485,760 is still
        // accepted. After a skipped mark the cut below keeps 10,485,757 bytes, which with the 3 of
        // the mark make up the limit.
        if (totalRead > MaxTextFileSize) {
            XTrace::Error("Text file exceeded maximum allowable size.");
            // Callers search what was read, so the first 10 MiB of the file stay theirs.
            collected.resize(static_cast<size_t>(MaxTextFileSize - skipped));
            result = -1;
            break;
        }
    }
    // The text's storage grows in steps of 32,768 bytes, keeping room for the terminator.
    int capacity = text.GetCapacity();
    int needed = static_cast<int>(collected.size()) + 1;
    // With a capacity of 100 and 40,000 bytes of text, 40,001 are needed; two steps give 65,636,
    // so Expand is asked for 65,536 more.
    int grown = capacity;
    while (grown < needed)
        grown += TextGrowth;
    if (grown > capacity)
        text.Expand(grown - capacity);
    if (collected.empty())
        text.Copy(StaticString::EmptyString);
    else
        text.Copy(collected);
    return result;
}

String File::TemporaryFolder()
{
    return TempDirectory();
}

bool File::GetTempFilename(String& name)
{
    return GetTempFilenameIn(TempDirectory(), name);
}

bool File::GetTempFilenameIn(IString const& directory, String& name)
{
    for (int attempt = 0; attempt < TempNameAttempts; ++attempt) {
        uint32_t number = 0;
        // The next draw would fail the same way: one Error line, not a hundred.
        if (!DrawRandomInt32(number))
            break;
        // Zero is not used as a number; drawing it costs one attempt.
        if (number == 0)
            continue;
        // The attempt number ends the name, so candidates of one call differ even if a number
        // repeats. The doubled slash is harmless, as the kernel reads it as one.
        FixedString candidate("{0,s}//{1,s}{2,x}.{3,u}",
                              FormatArgs(directory, StaticString(TempFilePrefix), number, attempt));
        // This test only saves useless attempts. Another process can take the name right after it,
        // so a caller has to create the file exclusively, as CreateTempFileIn does.
        if (!Exists(candidate)) {
            name.Copy(candidate);
            return true;
        }
    }
    XTrace::Error("Failed to create a unique temporary file name in the directory '{0,s}'.", FormatArgs(directory));
    return false;
}

bool File::IsTempFileName(IString const& path)
{
    if (path.IsNull())
        return false;
    char const* text = path.GetPtr();
    // Only the part after the last slash counts, so a file inside a folder with such a name does
    // not match, and neither does a path that ends in a slash.
    char const* last = std::strrchr(text, '/');
    last = last == nullptr ? text : last + 1;
    return std::strncmp(last, TempFilePrefix, std::strlen(TempFilePrefix)) == 0;
}

bool File::Exists(IString const& path)
{
    if (path.IsNull())
        return false;
    struct stat info;
    // stat follows links, so a link whose target is gone counts as not existing, although
    // exclusive creation under its name fails with EEXIST.
    return ::stat(path.GetPtr(), &info) == 0;
}

bool File::ExistsAndIsDirectory(IString const& path)
{
    if (path.IsNull())
        return false;
    struct stat info;
    return ::stat(path.GetPtr(), &info) == 0 && S_ISDIR(info.st_mode);
}

int File::Delete(IString const& path)
{
    if (path.IsNull())
        return 0;
    // A file that is already gone counts as deleted. errno is read here, before Remove below has a
    // chance to change it.
    int const error = ::unlink(path.GetPtr()) == 0 || errno == ENOENT ? 0 : errno;
    RunTempFiles::Remove(path);
    return error;
}

bool File::CreateFolder(IString const& path)
{
    // mkdir makes only the last component, so the parent must exist, and a folder that is already
    // there counts as a failure. The process umask may narrow the mode.
    if (!path.IsNull() && ::mkdir(path.GetPtr(), 0775) == 0)
        return true;
    XTrace::Error("Failed to create directory \"{0,s}\".  Errno={1,n}", FormatArgs(path, errno));
    return false;
}

int File::GetMB(IString const& directory)
{
    struct statvfs64 info;
    if (directory.IsNull() || statvfs64(directory.GetPtr(), &info) != 0) {
        XTrace::Error("Failed to get the available free disk space for directory '{0,s}', error = {1,n}.",
                      FormatArgs(directory, errno));
        return -1;
    }
    // The free count is in units of f_frsize, and widening before the product avoids overflow.
    // With 4,096-byte units and 1,000,000 of them free, 4,096,000,000 bytes shifted by 20 give
    // 3,906.
    unsigned long long bytes = static_cast<unsigned long long>(info.f_frsize) * info.f_bavail;
    return static_cast<int>(bytes >> 20);
}

double File::GetRecommendedTempStorageMB(TimeSpan const& duration, int disks, int machines)
{
    double hours = duration.TotalHours();
    // For 24 hours, 10 disks and 2 machines there are 7,200 + 1,440 = 8,640 entries, or 2,160,000
    // bytes; that is about 2.06 MB, 2.27 with the tenth, and 12.27 in the end.
    return (disks * hours * 30 + machines * hours * 30) * 250 / 1048576 * 1.1 + 10;
}

bool File::GetCurrentDirectory(String& path)
{
    size_t size = 1024;
    // ERANGE means the buffer was too small, so it doubles on each attempt, from 1,024 bytes up to
    // 524,288 on the tenth.
    for (int attempt = 0; attempt < 10; ++attempt, size *= 2) {
        std::vector<char> buffer(size, '\0');
        if (::getcwd(buffer.data(), size)) {
            path.Copy(buffer.data());
            XTrace::Info("Current directory is \"{0,s}\"", FormatArgs(path));
            return true;
        }
        int error = errno;
        if (error != ERANGE) {
            // An unreadable or removed working directory is a failure: an empty path here
            // would turn every relative name into one under "/".
            XTrace::Error("getcwd failed with error {0,n}.", FormatArgs(error));
            return false;
        }
    }
    XTrace::Error("getcwd requires too large a buffer.");
    return false;
}

String File::GetCurrentDirectory()
{
    String path;
    if (!GetCurrentDirectory(path))
        return String("");
    return path;
}

bool File::LoadFileIntoBuffer(NeverNull<Buffer> const& buffer, IString const& path, int offset)
{
    File file;
    if (file.OpenFileForReading(path) != 0) {
        XTrace::Error("Failed to open file '{0,s}'", FormatArgs(path));
        return false;
    }
    int64_t size64 = file.GetFileSize();
    // Lengths and offsets here are int, so a larger file is refused before the narrowing below
    // could change its size.
    if (size64 < 0 || size64 > INT_MAX) {
        XTrace::Error("Failed to read file '{0,s}'", FormatArgs(path));
        return false;
    }
    int size = static_cast<int>(size64);
    // Offsets outside the file are clamped: past the end loads nothing, before the start the whole file.
    int start = 0;
    // For a file of 100 bytes, offset 30 loads the last 70 and 150 loads none, while -30 starts at
    // 70 and loads 30, and -150 loads all 100.
    if (offset > 0)
        start = offset < size ? offset : size;
    else if (offset < 0)
        start = -offset < size ? size + offset : 0;
    int length = size - start;
    if (start > 0)
        file.SeekToPosition(start);
    // The buffer is resized even for a length of 0, so an empty range succeeds without a read.
    buffer->Reallocate(length);
    if (length > 0) {
        int count = 0;
        if (file.ReadBinary(buffer->_data, length, count) != 0) {
            XTrace::Error("Failed to read file '{0,s}'", FormatArgs(path));
            return false;
        }
    }
    return true;
}

bool File::CheckValidFileName(IString const& name)
{
    if (name.empty())
        return false;
    // An existing path is judged by its kind alone and is not opened or changed; only a directory
    // is refused.
    if (Exists(name))
        return !ExistsAndIsDirectory(name);
    // A name that is free is tested by really creating the file. The probe's destructor deletes it
    // again on return, so nothing stays behind.
    File probe;
    return probe.CreateTempFile(name) == 0;
}

} // namespace Qorva
