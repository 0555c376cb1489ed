#include "FileFormats/Zelvan/ManifestFile.h"

#include <algorithm>
#include <cerrno>

#include "Core/Framework/Exception.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/FileReadAhead.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/IO/Path.h"
#include "Core/IO/RegularFile.h"
#include "Core/IO/RunTempFiles.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "FileFormats/Zelvan/IntegrityDigest.h"
#include "FileFormats/Zelvan/QorvaManifestProgress.h"

namespace Qorva {

namespace {

int const StorePieceSize = 16384;
int const MinHashPieceSize = 65536;
int const HashPieceSize = 1048576;
int const AppendPieceSize = 1048576;
char const* const OutOfRangeText = "fileType for ManifestFile is out of range.";

bool IsCancelled(volatile bool* cancel)
{
    return cancel != nullptr && *cancel;
}

// Compared as unsigned, as the table lookup itself: a negative code would read before the table.
bool IsFileTypeInRange(int fileType)
{
    return static_cast<unsigned>(fileType) < static_cast<unsigned>(ZelvanManifest::FileTypeCount);
}

// A compressed entry's name says that its stored bytes are a gzip stream.
String CompressedName(IString const& storedName)
{
    StaticString gz(".gz");
    if (storedName.EndsWith(gz))
        return String(storedName);
    return String(FixedString("{0,s}.gz", FormatArgs(storedName)));
}

} // namespace

ZelvanManifest::ManifestFile::ManifestFile(IString const& path, IString const& storedName, int fileType)
    : _storedName(storedName), _fileType(fileType), _ownsSource(false), _offset(0), _length(0), _size(-1),
      _progressTotal(0), _progressBase(0), _openFile(nullptr), _sourceNumber(0)
{
    SetSourcePath(path);
    _size = MeasureSize(path);
}

ZelvanManifest::ManifestFile::ManifestFile(IString const& storedName, File& file, int fileType)
    : _storedName(storedName), _fileType(fileType), _ownsSource(false), _offset(0), _length(0),
      _size(file.GetFileSize()), _progressTotal(0), _progressBase(0), _openFile(&file), _sourceNumber(0)
{
    SetSourcePath(file.GetName());
}

ZelvanManifest::ManifestFile::~ManifestFile()
{
    if (!_ownsSource)
        return;
    String const path = SourcePath();
    if (!path.empty())
        File::Delete(path);
}

// The listing's look at a source: a FIFO, a socket or a device is left out without being opened.
// What kept the size from being measured is noted: an upload fails on it, naming it.
int64_t ZelvanManifest::ManifestFile::MeasureSize(IString const& path)
{
    std::string kind;
    if (LeaveOutIfNotRegular(path.GetPtr(), &kind))
    {
        NoteUnreadableSource("opened", "it is " + kind + ", not a regular file");
        return -1;
    }
    File file;
    if (file.OpenReadOnlyUnbufferedFile(path) != 0)
    {
        NoteUnreadableSource("opened", file.OpenFailure());
        return -1;
    }
    int64_t size = file.GetFileSize();
    file.Close();
    return size;
}

void ZelvanManifest::ManifestFile::HoldToListedSize(int64_t listed)
{
    if (_size >= 0 && listed >= 0)
        _size = listed;
}

void ZelvanManifest::ManifestFile::SetSourcePath(IString const& path)
{
    if (!RunTempFiles::StemNumber(path, _sourceNumber)) {
        _sourceNumber = 0;
        _sourcePath = path;
    }
}

String ZelvanManifest::ManifestFile::SourcePath() const
{
    return _sourceNumber != 0 ? RunTempFiles::StemPath(_sourceNumber) : _sourcePath;
}

String ZelvanManifest::ManifestFile::ContentPath() const
{
    return _openFile != nullptr ? String(_openFile->GetName()) : SourcePath();
}

NeverNullTransfer<ZelvanManifest::ManifestFile> ZelvanManifest::ManifestFile::Allocate(IString const& path,
                                                                                      int fileType)
{
    if (!IsFileTypeInRange(fileType))
        throw FailedValidationException(OutOfRangeText);
    FixedString name;
    Path::GetFilename(path, name);
    if (FileTypes[fileType].compress)
        return NeverNullTransfer<ManifestFile>(new CompressedManifestFile(path, name, fileType));
    return NeverNullTransfer<ManifestFile>(new UncompressedManifestFile(path, name, fileType));
}

NeverNullTransfer<ZelvanManifest::ManifestFile>
ZelvanManifest::ManifestFile::Allocate(IString const& path, IString const& storedName, int fileType)
{
    if (!IsFileTypeInRange(fileType))
        throw IndexOutOfRangeException(OutOfRangeText);
    if (FileTypes[fileType].compress)
        return NeverNullTransfer<ManifestFile>(new CompressedManifestFile(path, storedName, fileType));
    return NeverNullTransfer<ManifestFile>(new UncompressedManifestFile(path, storedName, fileType));
}

NeverNullTransfer<ZelvanManifest::ManifestFile>
ZelvanManifest::ManifestFile::Allocate(IString const& storedName, NeverNull<File> const& file, int fileType)
{
    if (!IsFileTypeInRange(fileType))
        throw IndexOutOfRangeException(OutOfRangeText);
    if (FileTypes[fileType].compress)
        return NeverNullTransfer<ManifestFile>(new CompressedManifestFile(storedName, *file, fileType));
    return NeverNullTransfer<ManifestFile>(new UncompressedManifestFile(storedName, *file, fileType));
}

void ZelvanManifest::ManifestFile::OnGzipProgress(int64_t done, int64_t total)
{
    (void)total;
    // Counted against the size measured at listing, which the totals were made of: a source
    // that grew since must not carry the count past the next entry's start.
    if (!_progressSink.IsNull())
        _progressSink->OnZelvanFileToProgress(_progressBase + std::clamp<int64_t>(done, 0, std::max<int64_t>(_size, 0)),
                                              _progressTotal);
}

File* ZelvanManifest::ManifestFile::GetFileStream()
{
    return _openFile;
}

File* ZelvanManifest::ManifestFile::OpenSource(File& own)
{
    if (_openFile != nullptr)
    {
        _openFile->SeekToBeginningOfFile();
        return _openFile;
    }
    if (own.OpenReadOnlyUnbufferedFile(SourcePath()) != 0)
    {
        NoteUnreadableSource("opened", own.OpenFailure());
        return nullptr;
    }
    return &own;
}

void ZelvanManifest::ManifestFile::NoteUnreadableSource(char const* step, int error)
{
    NoteUnreadableSource(step, error != 0 ? DescribeFileError(error) : std::string());
}

void ZelvanManifest::ManifestFile::NoteUnreadableSource(char const* step, std::string const& cause)
{
    if (_sourceFailure != nullptr)
        return;
    // The user knows a file of the run's own (a download, an extraction, this machine's
    // description) by the name it is stored under, never by its temporary name.
    String const source = SourcePath();
    IString const& shown = File::IsTempFileName(source) ? static_cast<IString const&>(_storedName) : source;
    auto failure = std::make_unique<std::string>(string_span(shown).std_str() + " could not be " + step);
    if (!cause.empty())
        *failure += ": " + cause;
    _sourceFailure = std::move(failure);
}

bool ZelvanManifest::ManifestFile::HeldWhole(int64_t read)
{
    if (read >= _size)
        return true;
    std::string const cause =
        "it ended after " + std::to_string(read) + " of the " + std::to_string(_size) + " bytes it held when it was listed";
    XTrace::Error("{0,s} is shorter than when it was listed: {1,s}.", FormatArgs(_storedName, String(cause)));
    NoteUnreadableSource("read to its end", cause);
    return false;
}

std::string const& ZelvanManifest::ManifestFile::SourceFailure() const
{
    static std::string const none;
    return _sourceFailure != nullptr ? *_sourceFailure : none;
}

void ZelvanManifest::ManifestFile::TakeProgress(CanBeNull<QorvaManifestProgress> const& sink, int64_t total)
{
    _progressSink = sink;
    _progressTotal = total;
}

// Compressed entries.

ZelvanManifest::CompressedManifestFile::CompressedManifestFile(IString const& path, IString const& storedName,
                                                               int fileType)
    : ManifestFile(path, CompressedName(storedName), fileType)
{
}

ZelvanManifest::CompressedManifestFile::CompressedManifestFile(IString const& storedName, File& file, int fileType)
    : ManifestFile(CompressedName(storedName), file, fileType)
{
}

// The start both kinds share: the entry's offset and progress base in the scratch file, and its
// source opened (null, with its Error line, when it cannot be stored).
File* ZelvanManifest::ManifestFile::BeginScratchCopy(NeverNull<File> const& scratch,
                                                      CanBeNull<QorvaManifestProgress> const& sink, int64_t total,
                                                      File& own)
{
    if (_size == -1)
    {
        XTrace::Error("Unable to add file to manifest");
        return nullptr;
    }
    _offset = scratch->GetPosition();
    TakeProgress(sink, total);

    File* source = OpenSource(own);
    if (source == nullptr)
    {
        XTrace::Error("Opening manifest file failed: {0,s}", FormatArgs(SourcePath()));
        _length = 0;
    }
    return source;
}

ZelvanManifest::CompressedManifestFile::~CompressedManifestFile()
{
    if (_upload == nullptr)
        return;
    _upload->file.Close();
    if (!_upload->path.empty())
        File::Delete(_upload->path);
}

ZelvanManifest::CompressedManifestFile::UploadCopy& ZelvanManifest::CompressedManifestFile::Upload()
{
    if (_upload == nullptr)
        _upload = std::make_unique<UploadCopy>();
    return *_upload;
}

File* ZelvanManifest::CompressedManifestFile::GetFileStream()
{
    UploadCopy& upload = Upload();
    if (upload.file._backEnd == nullptr && !upload.path.empty() &&
        upload.file.OpenReadOnlyUnbufferedFile(upload.path) != 0) {
        XTrace::Error("Reopening the compressed copy of {0,s} failed.", FormatArgs(_storedName));
        // Noted first, so that the read which then fails names this cause and not its own.
        NoteUnreadableSource("uploaded", "its compressed copy could not be opened again: " + upload.file.OpenFailure());
    }
    return &upload.file;
}

void ZelvanManifest::CompressedManifestFile::ReleaseFileStream()
{
    if (_upload != nullptr && !_upload->path.empty())
        _upload->file.Close();
}

bool ZelvanManifest::CompressedManifestFile::AddFileToScratchFile(NeverNull<File> const& scratch,
                                                                  CanBeNull<QorvaManifestProgress> const& sink,
                                                                  int64_t total, CanBeNull<Buffer> hmacKey,
                                                                  volatile bool* cancel)
{
    File own;
    File* source = BeginScratchCopy(scratch, sink, total, own);
    if (source == nullptr)
        return false;
    XTrace::Info("Compressing manifest file {0,s}...", FormatArgs(_storedName));
    int64_t written = 0;
    Gzip::SourceRead read;
    read.limit = _size;
    bool stored = Gzip::CompressHmacOrHash(NeverNull<File>(source), scratch, written, CanBeNull<Gzip::Progress>(this),
                                           hmacKey, _integrity, cancel, &read);
    if (read.error != 0)
        NoteUnreadableSource("read", read.error);
    else if (stored && !HeldWhole(read.bytes))
        stored = false;
    // Whatever happened, the length covers every byte this entry left in the data area, so the
    // next entry's offset still follows on from it.
    _length = scratch->GetPosition() - _offset;
    return stored;
}

bool ZelvanManifest::CompressedManifestFile::CompressAhead(File& target, CanBeNull<Buffer> const& hmacKey,
                                                           String& integrity, volatile bool* stop) const
{
    File source;
    if (source.OpenReadOnlyUnbufferedFile(SourcePath()) != 0 || target.CreateTempFile() != 0)
        return false;
    int64_t written = 0;
    Gzip::SourceRead read;
    read.limit = _size;
    // A source cut since its listing is left to the writer, which names the cut.
    return Gzip::CompressHmacOrHash(NeverNull<File>(&source), NeverNull<File>(&target), written,
                                    CanBeNull<Gzip::Progress>(), hmacKey, integrity, stop, &read) &&
           read.bytes == _size;
}

bool ZelvanManifest::CompressedManifestFile::AddCompressedToScratchFile(NeverNull<File> const& scratch,
                                                                        CanBeNull<QorvaManifestProgress> const& sink,
                                                                        int64_t total, File& compressed,
                                                                        String& integrity)
{
    _offset = scratch->GetPosition();
    TakeProgress(sink, total);
    XTrace::Info("Compressing manifest file {0,s}...", FormatArgs(_storedName));
    compressed.SeekToBeginningOfFile();
    Buffer piece(AppendPieceSize);
    for (;;)
    {
        int count = 0;
        if (compressed.ReadBinary(piece._data, AppendPieceSize, count) != 0)
        {
            XTrace::Error("Error reading from file.");
            break;
        }
        if (count == 0)
        {
            _length = scratch->GetPosition() - _offset;
            _integrity.Adopt(integrity);
            OnGzipProgress(_size, _size);
            return true;
        }
        if (scratch->Write(piece._data, count) != 0)
        {
            XTrace::Error("Error writing compressed data to file.");
            break;
        }
    }
    // As for a stream that failed while being stored: the length covers what reached the data
    // area, the integrity stays empty.
    _length = scratch->GetPosition() - _offset;
    return false;
}

bool ZelvanManifest::CompressedManifestFile::PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress> const& sink,
                                                                      int64_t total, volatile bool* cancel)
{
    TakeProgress(sink, total);
    XTrace::Info("Compressing manifest file {0,s}...", FormatArgs(_storedName));
    File own;
    File* source = OpenSource(own);
    if (source == nullptr)
    {
        XTrace::Error("Failed to open manifest file for compression/hashing.");
        return false;
    }
    // A copy made for an earlier attempt is made again.
    UploadCopy& upload = Upload();
    upload.file.Close();
    if (!upload.path.empty())
    {
        File::Delete(upload.path);
        upload.path = String();
    }
    if (upload.file.CreateTempFile() != 0)
    {
        XTrace::Error("Failed to open temp file for compression and hashing.");
        NoteUnreadableSource("compressed", "no temporary file could be made for it: " + upload.file.OpenFailure());
        return false;
    }
    int64_t written = 0;
    Gzip::SourceRead read;
    read.limit = _size;
    bool prepared = Gzip::CompressHmacOrHash(NeverNull<File>(source), NeverNull<File>(&upload.file), written,
                                             CanBeNull<Gzip::Progress>(this), CanBeNull<Buffer>(), _integrity, cancel,
                                             &read);
    if (read.error != 0)
        NoteUnreadableSource("read", read.error);
    else if (prepared && !HeldWhole(read.bytes))
        prepared = false;
    if (prepared)
    {
        _length = written;
        // Closed until it is sent: one descriptor per entry would run out on large packages.
        upload.file._deleteOnClose = false;
        upload.path = upload.file.GetName();
        if (upload.file.Flush() != 0 || upload.file.Close() != 0)
        {
            XTrace::Error("Compressing and hashing manifest file in preparation for uploader API failed.");
            return false;
        }
    }
    else if (!IsCancelled(cancel))
    {
        XTrace::Error("Compressing and hashing manifest file in preparation for uploader API failed.");
    }
    return prepared;
}

// Uncompressed entries.

ZelvanManifest::UncompressedManifestFile::UncompressedManifestFile(IString const& path, IString const& storedName,
                                                                   int fileType)
    : ManifestFile(path, storedName, fileType)
{
}

ZelvanManifest::UncompressedManifestFile::UncompressedManifestFile(IString const& storedName, File& file,
                                                                   int fileType)
    : ManifestFile(storedName, file, fileType)
{
}

bool ZelvanManifest::UncompressedManifestFile::AddFileToScratchFile(NeverNull<File> const& scratch,
                                                                    CanBeNull<QorvaManifestProgress> const& sink,
                                                                    int64_t total, CanBeNull<Buffer> hmacKey,
                                                                    volatile bool* cancel)
{
    File own;
    File* source = BeginScratchCopy(scratch, sink, total, own);
    if (source == nullptr)
        return false;
    IntegrityDigest digest(hmacKey);
    if (!digest.Start())
    {
        XTrace::Error("Manifest File Hmac init failed.");
        return false;
    }
    XTrace::Info("Adding uncompressed manifest file {0,s}...", FormatArgs(_storedName));

    // The entry holds the bytes the source had when it was listed: one grown since is read no
    // further, one cut since fails (a failed entry's length still covers what it left in the
    // data area, so that the offsets stay in step).
    Buffer piece(StorePieceSize);
    int64_t copied = 0;
    auto fail = [&](char const* text) {
        if (text != nullptr)
            XTrace::Error(text);
        _length = scratch->GetPosition() - _offset;
        return false;
    };
    for (;;)
    {
        if (IsCancelled(cancel))
            return fail(nullptr);
        int const wanted = static_cast<int>(std::min<int64_t>(StorePieceSize, _size - copied));
        if (wanted <= 0)
            break;
        int count = 0;
        errno = 0;
        if (source->ReadBinary(piece._data, wanted, count) != 0)
        {
            NoteUnreadableSource("read", errno);
            return fail("Error reading from manifest file.");
        }
        if (count == 0)
            break;
        if (!digest.Add(piece, count))
            return fail("HMAC manifest stream failed");
        if (IsCancelled(cancel))
            return fail(nullptr);
        if (scratch->Write(piece._data, count) != 0)
            return fail("Writing manifest file to scratch pad failed.");
        copied += count;
        // Counted as the compressed entries count: a package of many such entries rises with
        // each of them, not at once when the data area is copied.
        OnGzipProgress(copied, _size);
    }
    if (!HeldWhole(copied))
        return fail(nullptr);
    if (!digest.Finish(_integrity))
        return fail("Manifest file Hmac failed");
    _length = copied;
    return true;
}

bool ZelvanManifest::UncompressedManifestFile::PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress> const& sink,
                                                                        int64_t total, volatile bool* cancel)
{
    TakeProgress(sink, total);
    File own;
    File* source = OpenSource(own);
    if (source == nullptr)
    {
        XTrace::Error("Failed to open uncompressed manifest file for hashing.");
        return false;
    }
    IntegrityDigest digest{CanBeNull<Buffer>()};
    digest.Start();
    // Two pieces taking turns: the next is read while this one is hashed. A piece is no larger
    // than the file needs (a package holds thousands of small entries), and a file that fits in
    // one is read without the reader thread. Nothing past the length the file was listed with is
    // read: the upload sends that many bytes.
    int const pieceSize = static_cast<int>(std::clamp<int64_t>(_size + 1, MinHashPieceSize, HashPieceSize));
    auto wantedAfter = [&](int64_t done) { return static_cast<int>(std::min<int64_t>(pieceSize, _size - done)); };
    Buffer pieces[2] = {Buffer(pieceSize), Buffer()};
    FileReadAhead ahead;
    errno = 0;
    int wanted = wantedAfter(0);
    int count = wanted > 0 ? ReadFully(*source, pieces[0]._data, wanted) : 0;
    int64_t read = 0;
    for (int current = 0;; current = 1 - current)
    {
        if (count < 0)
        {
            NoteUnreadableSource("read", errno);
            XTrace::Error("IO error reading uncompressed manifest file for hashing.");
            return false;
        }
        if (count == 0)
            break;
        // A short piece was the file's end.
        int const next = count == wanted ? wantedAfter(read + count) : 0;
        if (next > 0)
        {
            if (pieces[1 - current]._size == 0)
                pieces[1 - current].Reallocate(pieceSize);
            ahead.Start(*source, pieces[1 - current]._data, next);
        }
        digest.Add(pieces[current], count);
        read += count;
        OnGzipProgress(read, _size);
        if (IsCancelled(cancel))
            return false;
        errno = 0;
        count = ahead.Finish();
        wanted = next;
    }
    if (!HeldWhole(read))
        return false;
    digest.Finish(_integrity);
    _length = read;
    if (_length == 0)
        XTrace::Info("Uncompressed file is zero bytes in length.");
    source->SeekToBeginningOfFile();
    return true;
}

} // namespace Qorva
