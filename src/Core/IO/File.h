// File: local files (buffered or unbuffered back end), self-deleting temporary files and path helpers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "Core/Buffers/Buffer.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/IO/FileBase.h"
#include "Core/Strings/String.h"

namespace Qorva {

class IString;
class FixedString;
class FormatArgs;
class TimeSpan;

// Text in a wide encoding, which the text reader does not read: every reader says it the same way.
class WideTextException : public RuntimeException
{
public:
    // `encoding`: "UTF-16" or "UTF-32", a literal.
    explicit WideTextException(char const* encoding);
    char const* Encoding() const { return _encoding; }
    // "it is UTF-32 text".
    std::string Said() const;

private:
    char const* _encoding;
};

// "UTF-32" or "UTF-16" when the first bytes of a text are in that encoding (its mark, either byte
// order, or a first ASCII character in its form: UTF-8 text holds no zero byte), else nullptr.
char const* WideTextEncoding(unsigned char const* bytes, int count);

class File
{
public:
    enum IoMode { ModeNeverOpened = -1, ModeBuffered = 0, ModeUnbuffered = 1 };

    File();
    virtual ~File();

    File(File const&) = delete;
    File& operator=(File const&) = delete;

    // Opens return 0, or -1 with an Error line and OpenFailure saying why; a failed open keeps
    // any previous back end. Only a regular file is opened, and the open never waits (see
    // RegularFile.h): a FIFO, a socket or a device is refused.
    int OpenFileForReading(IString const& name);
    int OpenReadOnlyUnbufferedFile(IString const& name);
    // Why the last open for reading or CreateTempFile() failed (the file's kind, or the
    // system's words with the open-file limit for a shortage of descriptors).
    std::string const& OpenFailure() const { return _openFailure; }
    // O_RDWR|O_CREAT|O_TRUNC, mode 0664.
    int CreateUnbufferedFile(IString const& name);
    // O_RDWR|O_CREAT|O_EXCL|O_NOFOLLOW, mode 0664: never opens an existing file nor follows a
    // link planted under the name. -1 with errno kept for the caller (EEXIST is not logged).
    int CreateNewUnbufferedFile(IString const& name);
    // The same, write-only with O_APPEND: every write lands at the file's end as it is then, so
    // what another writer appended meanwhile (a crash handler's line) is never written over.
    int CreateNewAppendOnlyFile(IString const& name);
    // Adopts an open stream (standard input for the configuration reader).
    void SetFilePointer(FILE* stream, IString const& name);
    // A new file with a unique hidden name in the shared temporary directory, created
    // exclusively with mode 0600; deleted on Close unless `_deleteOnClose` is cleared.
    int CreateTempFile();
    int CreateTempFile(IString const& name);
    // As CreateTempFile(), in the given folder instead of the shared temporary directory.
    int CreateTempFileIn(IString const& folder);

    // Exchanges the two files' names, back ends and flags.
    void Swap(File& other);

    // Closes the back end (0, or -1 without one), then deletes the file when delete-on-close is
    // set; the flag is cleared so a reused File never deletes another file later.
    int Close();
    int Flush();
    bool IsEndOfFile();
    int64_t GetFileSize();
    int64_t GetPosition();
    void SeekToPosition(int64_t position);
    void SeekToBeginningOfFile();

    // 0 when every byte was written, else -1.
    int Write(void const* data, int count);
    int Write(IString const& text);
    int WriteFormatted(char const* format, FormatArgs const& args);
    // 0 with `count` bytes read (0 at the end), or -1.
    int ReadBinary(void* buffer, int size, int& count);
    // Buffered files only.
    bool ReadLine(FixedString& line);
    bool GetByte(int& value);

    // Copies from the current position to the end into `destination`.
    int CopyToFile(File& destination);
    // The rest of the file as text, at most 10 MiB; a UTF-8 mark is skipped, UTF-16 or UTF-32
    // text (either byte order, with or without its mark) throws WideTextException. -1 after a read error or
    // past 10 MiB, with the text read until then (the first 10 MiB of the file) kept.
    int ReadTextFileAsString(FixedString& text);
    // The most ReadTextFileAsString reads.
    static constexpr int MaxTextFileSize = 10485760;

    String const& GetName() const { return _name; }
    // The open descriptor, or -1 when the back end has none (closed, or a stream).
    int Descriptor() const { return _backEnd != nullptr ? _backEnd->Descriptor() : -1; }
    int GetIoMode() const { return _ioMode; }

    // Statics.
    // The folder CreateTempFile makes its files in: the chosen temporary folder, else ".".
    static String TemporaryFolder();
    static bool GetTempFilename(String& name);
    static bool GetTempFilenameIn(IString const& directory, String& name);
    // Whether the path's last component is a name GetTempFilename hands out.
    static bool IsTempFileName(IString const& path);
    static bool Exists(IString const& path);
    static bool ExistsAndIsDirectory(IString const& path);
    // 0 when the file is gone (removed now, or not there), else the errno of the failed removal
    // (a folder the program may no longer write); the path leaves the run's temporary files either way.
    static int Delete(IString const& path);
    static bool CreateFolder(IString const& path);
    // Free space in whole MiB for unprivileged users; -1 on failure.
    static int GetMB(IString const& directory);
    // MB of temporary space a collection of that duration needs for `disks` and `machines`
    // objects: 30 polls an hour, 250 bytes per stored entry, a tenth more and 10 MB on top.
    static double GetRecommendedTempStorageMB(TimeSpan const& duration, int disks, int machines);
    static bool GetCurrentDirectory(String& path);
    static String GetCurrentDirectory();
    // offset 0: whole file; > 0: from that offset to the end; < 0: the last -offset bytes.
    static bool LoadFileIntoBuffer(NeverNull<Buffer> const& buffer, IString const& path, int offset);
    static bool CheckValidFileName(IString const& name);
    // Raises RLIMIT_NOFILE (soft, hard); failure is ignored; returns `hard`.
    static int SetMaxOpenFilesLimits(int soft, int hard);

    String _name;
    FileBase* _backEnd;
    int _ioMode;
    bool _deleteOnClose;

private:
    std::string _openFailure;

    bool SetAbsoluteName(IString const& name);
    // The descriptor of a regular file opened for reading, or -1 with the Error line (the
    // buffered or the unbuffered open's words).
    int OpenRegular(IString const& name, bool buffered);
    void ReplaceBackEnd(FileBase* backEnd, int mode);
    int CreateExclusive(IString const& name, unsigned mode = 0600, bool appendOnly = false);
};

} // namespace Qorva
