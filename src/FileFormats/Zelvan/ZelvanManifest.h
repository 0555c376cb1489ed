// ZelvanManifest: the files one special-mode run hands on (to the package writer or the
// uploader), with the collecting machine's facts, the asset type, the code tables of asset and
// file types, and the manifest JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "Core/Containers/List.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/IO/File.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Core/Time/DateTime.h"

namespace Qorva {

class IString;
class Json;
class QorvaManifestProgress;
class RsaKey;

class ZelvanManifest
{
public:
    // The entries; defined in ManifestFile.h.
    class ManifestFile;
    class CompressedManifestFile;
    class UncompressedManifestFile;

    // One row of the file-type table: the name the manifest and the upload service see, and
    // whether an entry of the type is gzip-compressed when stored.
    struct FileTypeRow
    {
        StaticString name;
        bool compress;
    };

    static constexpr int FileTypeCount = 47;
    static constexpr int AssetTypeCount = 22;
    static constexpr int ZelvanFileType = 7;
    static constexpr int TraceFileType = 35;
    // Indexed by file-type code; read directly by the entry factories after their range check.
    static FileTypeRow const FileTypes[FileTypeCount];

    // Takes the collector's facts from the platform description and the clock.
    ZelvanManifest();
    virtual ~ZelvanManifest();

    ZelvanManifest(ZelvanManifest const&) = delete;
    ZelvanManifest& operator=(ZelvanManifest const&) = delete;

    // Throws RuntimeException "Unknown asset type: {0,n}" outside 0 to 21.
    static IString const& AssetTypeToString(int code);
    // Throws IndexOutOfRangeException "fileType for ManifestFile is out of range." outside 0 to 46.
    static IString const& FileTypeToString(int code);
    // The code of an asset name in any letter case ("UNKNOWN_ASSET" for 0); -1 with an Error line
    // for any other name.
    static int LookupAssetType(IString const& name);
    // 16 random bytes as Base64 without "=", "/" and "+": at most 22 characters. False, with
    // an Error line and the id empty, when the bytes cannot be drawn.
    [[nodiscard]] static bool GetInstanceUniqueId(String& id);

    // Takes the entry; one whose measured size is 0 is logged and deleted (an unopenable one,
    // size -1, is kept: the package and the upload fail on it, naming it).
    void AddManifestFile(NeverNullTransfer<ManifestFile> file);
    // Moves every entry of the list, in order, to the end of this manifest; the list ends empty.
    void AppendClaimManifestFiles(List<ManifestFile>& files);
    // Adds a copy of the troubleshooting trace (the logger's current file) as a compressed TRACE
    // entry, unless a ZELVAN entry is present; a failed step adds nothing and logs nothing.
    void AddTraceToManifest();
    // The manifest document; throws for an asset type without a name.
    NeverNullTransfer<Json> ToJson() const;
    // The text of that document, handed to the sink in pieces without the whole tree or text
    // ever being held: a package of tens of thousands of files would otherwise hold both.
    // False as soon as the sink returns false; throws as ToJson.
    bool WriteJsonText(std::function<bool(char const*, size_t)> const& sink) const;

    // Prepares every entry for the uploader (SHA-256 integrity, compressed copies in temporary
    // files) from the bytes it was listed with, adding the trace first; false when cancelled, or
    // when an entry could not be measured when it was made (size -1) or could not be read to the
    // length it was listed with (then _unreadableSource says which and why): nothing is uploaded
    // without one of its files, or with a file cut short.
    bool PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress> const& sink, volatile bool* cancel);

    // Writes the package file: with a public key in `key` the encrypted layout under a new AES
    // key, otherwise the plain layout. True only when the file was written and checked whole;
    // a failed or cancelled package leaves no output file behind. Each entry holds the bytes it
    // was listed with (_size): one that could not be measured when it was made (size -1) or
    // cannot be read to that length fails the package (then _unreadableSource says which and
    // why), one grown since is stored at that length; only one of size 0 is left out. `cancel`
    // may be null.
    bool WriteManifestFileData(String fileName, String keyId, RsaKey const& key,
                               CanBeNull<QorvaManifestProgress> const& progress, volatile bool* cancel);

    bool IsTraceFileOpen() const;
    // The manifest is JSON, which a stored name that is not well-formed UTF-8 would leave
    // unreadable: the writer, the uploader and the application refuse such a manifest. Empty
    // when every name is valid; else the first bad name with its bad bytes written as \xNN, after
    // an Error line that shows it.
    std::string RefuseNonUtf8Names() const;

    List<ManifestFile> _files;
    String _collectorVersion;
    String _collectorPlatform;
    DateTime _created;
    int32_t _utcOffset;
    String _host;
    String _domain;
    String _os;
    int32_t _assetType;
    int64_t _uploadTotal;
    // The copy of the troubleshooting trace, borrowed by the trace entry.
    File _traceFile;
    // Empty, or the first entry's source that the package writer or the uploader could not open
    // or read to its end, with the cause: the files were not handed on whole.
    std::string _unreadableSource;

private:
    // Fails the upload's preparation on the entry: what it noted of its source becomes
    // _unreadableSource, with an Error line. Returns false.
    bool RefuseUnreadableEntry(ManifestFile const& entry);
    // The document's members before its entries, and its empty "files" array, returned.
    NeverNull<Json> AddHead(Json& root) const;
};

} // namespace Qorva
