// ZelvanManifest::ManifestFile and its two kinds: an entry of a package manifest, reading its
// bytes from a path or from an already open temporary file, and storing them gzip-compressed
// (CompressedManifestFile) or as they are (UncompressedManifestFile) as its file type says.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Core/Buffers/Buffer.h"
#include "Core/Compression/Gzip.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/IO/File.h"
#include "Core/Strings/String.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"

namespace Qorva {

class IString;
class QorvaManifestProgress;

class ZelvanManifest::ManifestFile : public Gzip::Progress
{
public:
    ~ManifestFile() override;

    ManifestFile(ManifestFile const&) = delete;
    ManifestFile& operator=(ManifestFile const&) = delete;

    // Stored under the path's last component. Throws FailedValidationException "fileType for
    // ManifestFile is out of range." for a type outside 0 to 46.
    static NeverNullTransfer<ManifestFile> Allocate(IString const& path, int fileType);
    // Stored under the given name (".gz" added when compressed). Throws
    // IndexOutOfRangeException "fileType for ManifestFile is out of range." outside 0 to 46.
    static NeverNullTransfer<ManifestFile> Allocate(IString const& path, IString const& storedName, int fileType);
    // Over an open file that the caller keeps owning; the entry rewinds it when storing and
    // never closes it. Same exception as above.
    static NeverNullTransfer<ManifestFile> Allocate(IString const& storedName, NeverNull<File> const& file,
                                                    int fileType);

    // "Instance{id}/{last component}" into storedName (set before anything can throw), then
    // the file type the asset type's rule gives the upper-cased last component. Throws
    // RuntimeException "Asset type: {0,n} is not supported" for an asset type without a rule.
    static int GetFilenameAndType(IString const& path, int assetType, IString const& instanceId, String& storedName);

    void OnGzipProgress(int64_t done, int64_t total) override;

    // The source is a temporary file handed over with the entry: deleted when the entry goes,
    // so that its path is held here alone.
    void TakeSourceFile() { _ownsSource = true; }

    virtual bool IsCompressed() const = 0;
    // Where the uploader reads the stored bytes from; null means "open the source path". A
    // compressed copy that cannot be opened again comes back unopened, its cause noted first
    // (SourceFailure), so the read that fails on it names that cause.
    virtual File* GetFileStream();
    // The uploader is done with the stream GetFileStream gave: an entry that opened it for
    // that closes it again (a package of thousands of entries holds one open at a time).
    virtual void ReleaseFileStream() {}
    // Appends the stored bytes to the package's scratch file and records offset, length and
    // integrity (Base64 HMAC-SHA256 under hmacKey, SHA-256 without one). False, logged, on any
    // failure or when cancelled; a source that could not be opened or read also sets
    // _sourceFailure. Progress counts source bytes from _progressBase, which the caller sets.
    virtual bool AddFileToScratchFile(NeverNull<File> const& scratch, CanBeNull<QorvaManifestProgress> const& sink,
                                      int64_t total, CanBeNull<Buffer> hmacKey, volatile bool* cancel) = 0;
    // Records length and SHA-256 integrity of the bytes the uploader will send.
    virtual bool PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress> const& sink, int64_t total,
                                          volatile bool* cancel) = 0;

    // The file the entry's bytes come from (when no open file is given).
    String SourcePath() const;
    // The file the bytes are read from: the open file's, or the source path.
    String ContentPath() const;
    String _storedName;
    int32_t _fileType;
    bool _ownsSource;
    int64_t _offset;
    int64_t _length;
    String _integrity;
    // The length the entry is stored and uploaded with: the source's size when it was listed,
    // measured when the entry was made unless HoldToListedSize gave an earlier listing's. A
    // source cut since fails the package or the upload; one grown since is read no further. -1
    // when the path could not be opened or is no regular file (SourceFailure says why): the
    // failure of a package or an upload.
    int64_t _size;
    // The source was listed, before the entry was made, with `listed` bytes (-1: it could not be
    // measured then): an entry measured now is held to that length, so that a file emptied since
    // is not left out as one that was empty, nor one grown since stored longer than listed.
    void HoldToListedSize(int64_t listed);
    CanBeNull<QorvaManifestProgress> _progressSink;
    int64_t _progressTotal;
    int64_t _progressBase;
    // Borrowed; never closed here.
    File* _openFile;
    // Empty, or the source path (for one of the run's temporary files, the stored name) with
    // what kept it from being opened or read to its end (the open-file limit named when that was
    // the cause): the entry's bytes are not all there.
    std::string const& SourceFailure() const;
    // Records the first such failure: `step` is "opened", "read"..., `error` the errno (0: none
    // to tell), or `cause` in words.
    void NoteUnreadableSource(char const* step, int error);
    void NoteUnreadableSource(char const* step, std::string const& cause);
    // Whether `read` source bytes are all the entry was listed with (_size); fewer: the source was
    // cut since, which is noted as its failure, with an Error line.
    bool HeldWhole(int64_t read);

protected:
    ManifestFile(IString const& path, IString const& storedName, int fileType);
    ManifestFile(IString const& storedName, File& file, int fileType);

    // Positions `source` on the bytes to read: the open file rewound, or the source path opened
    // read-only into `own`. Null when the path cannot be opened.
    File* OpenSource(File& own);
    File* BeginScratchCopy(NeverNull<File> const& scratch, CanBeNull<QorvaManifestProgress> const& sink,
                           int64_t total, File& own);
    void TakeProgress(CanBeNull<QorvaManifestProgress> const& sink, int64_t total);

    void SetSourcePath(IString const& path);
    // The size of the file at `path`, or -1 with the cause noted (SourceFailure).
    int64_t MeasureSize(IString const& path);

    // A package may hold a hundred thousand entries, most of them the run's own temporary files:
    // such a path is kept as its number alone, any other as its text (_sourceNumber 0).
    String _sourcePath;
    uint64_t _sourceNumber;
    // Held apart: almost no entry has one.
    std::unique_ptr<std::string> _sourceFailure;
};

class ZelvanManifest::CompressedManifestFile : public ZelvanManifest::ManifestFile
{
public:
    CompressedManifestFile(IString const& path, IString const& storedName, int fileType);
    CompressedManifestFile(IString const& storedName, File& file, int fileType);

    ~CompressedManifestFile() override;

    bool IsCompressed() const override { return true; }
    File* GetFileStream() override;
    void ReleaseFileStream() override;
    bool AddFileToScratchFile(NeverNull<File> const& scratch, CanBeNull<QorvaManifestProgress> const& sink,
                              int64_t total, CanBeNull<Buffer> hmacKey, volatile bool* cancel) override;
    bool PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress> const& sink, int64_t total,
                                  volatile bool* cancel) override;

    // Whether a helper thread may compress this entry ahead of the package writer: a source of
    // its own (an open file is someone else's and may still be growing) that is not empty.
    bool CanCompressAhead() const { return _openFile == nullptr && _size > 0; }
    // On a helper thread: the gzip stream of the source into `target`, a temporary file, with
    // its integrity text; reports no progress and touches no member. False (nothing logged)
    // when the source or the target fails or when stopped: the writer then stores the entry
    // itself, with the usual lines.
    virtual bool CompressAhead(File& target, CanBeNull<Buffer> const& hmacKey, String& integrity,
                               volatile bool* stop) const;
    // Appends a stream made by CompressAhead (read from its beginning) as AddFileToScratchFile
    // would have stored it, with one progress report at its end; the entry takes the integrity
    // text over once stored.
    bool AddCompressedToScratchFile(NeverNull<File> const& scratch, CanBeNull<QorvaManifestProgress> const& sink,
                                    int64_t total, File& compressed, String& integrity);

private:
    // The uploader's compressed copy: a temporary file, open only while it is made or sent;
    // kept under its path in between and deleted with the entry. Made only for an upload: a
    // package of a hundred thousand entries never needs one.
    struct UploadCopy
    {
        File file;
        String path;
    };
    UploadCopy& Upload();
    std::unique_ptr<UploadCopy> _upload;
};

class ZelvanManifest::UncompressedManifestFile : public ZelvanManifest::ManifestFile
{
public:
    UncompressedManifestFile(IString const& path, IString const& storedName, int fileType);
    UncompressedManifestFile(IString const& storedName, File& file, int fileType);

    bool IsCompressed() const override { return false; }
    bool AddFileToScratchFile(NeverNull<File> const& scratch, CanBeNull<QorvaManifestProgress> const& sink,
                              int64_t total, CanBeNull<Buffer> hmacKey, volatile bool* cancel) override;
    bool PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress> const& sink, int64_t total,
                                  volatile bool* cancel) override;
};

} // namespace Qorva
