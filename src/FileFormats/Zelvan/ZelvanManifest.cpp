#include "FileFormats/Zelvan/ZelvanManifest.h"

#include "Core/Encoding/Utf8Check.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Crypto/CryptoRandom.h"
#include "Core/Framework/Exception.h"
#include "Core/Encoding/Base64.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/FileBase.h"
#include "Core/Json/Json.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/QorvaManifestProgress.h"

namespace Qorva {

namespace {

int const InstanceIdBytes = 16;
// Lines still queued in the logger belong in the copy (the first one also creates the file: a
// logger not yet there would leave the package without its trace). The wait is bounded for a
// logger whose disk hangs, and generous for one a busy machine holds back: a few seconds without
// the CPU or the disk are common there.
unsigned const TraceFlushMs = 30000;
StaticString const TraceEntryName("Brenvale_TroubleshootingTrace.txt.gz");

} // namespace

ZelvanManifest::ZelvanManifest() : _utcOffset(DateTime::GetUtcOffsetMinutes()), _assetType(0), _uploadTotal(0)
{
    PlatformInfo const& platform = StaticState::Platform();
    _collectorVersion.Copy(platform._collector);
    _collectorPlatform.Copy(platform._platform);
    _created.SetToUtcNow();
    _host.Copy(platform._host);
    _domain.Copy(platform._domain);
    _os.Copy(platform._operatingSystem);
}

ZelvanManifest::~ZelvanManifest()
{
    // The trace entry borrows _traceFile: entries go first.
    _files.Clear();
}

bool ZelvanManifest::GetInstanceUniqueId(String& id)
{
    id.Copy(StaticString::EmptyString);
    Buffer bytes(InstanceIdBytes);
    // Undrawn bytes would give every run the same id, and two sets of stored names would meet.
    if (!DrawRandom(NeverNull<Buffer>(&bytes), 0, InstanceIdBytes))
    {
        XTrace::Error("No instance id could be drawn for the stored names of the package.");
        return false;
    }
    String text;
    Base64::Encode(NeverNull<Buffer>(&bytes), text);
    std::string kept;
    for (int i = 0; i < text.GetLength(); ++i)
    {
        char c = text.GetPtr()[i];
        if (c != '=' && c != '/' && c != '+')
            kept.push_back(c);
    }
    id.Copy(kept);
    return true;
}

void ZelvanManifest::AddManifestFile(NeverNullTransfer<ManifestFile> file)
{
    ManifestFile* entry = file.Release();
    if (entry->_size == 0)
    {
        XTrace::Info("Ignoring zero length file {0,s}", FormatArgs(entry->_storedName));
        delete entry;
        return;
    }
    _files.Add(entry);
}

void ZelvanManifest::AppendClaimManifestFiles(List<ManifestFile>& files)
{
    if (&files == &_files)
        return;
    for (int i = 0; i < files.Count(); ++i)
    {
        ManifestFile*& slot = files[i];
        _files.Add(slot);
        slot = nullptr;
    }
    files.Clear();
}

bool ZelvanManifest::IsTraceFileOpen() const
{
    return _traceFile._backEnd != nullptr && _traceFile._backEnd->_state == FileBase::StateOpen;
}

void ZelvanManifest::AddTraceToManifest()
{
    for (ManifestFile* entry : _files)
    {
        if (entry->_fileType == ZelvanFileType)
        {
            XTrace::Info("Not including trace because we are uploading ZELVANs.");
            return;
        }
    }
    XTrace::Flush(TraceFlushMs);
    std::vector<string> logFiles = StaticState::Logger()->GetLogFiles();
    if (logFiles.empty() || logFiles.back().empty())
        return;
    String current(logFiles.back().std_str());
    if (_traceFile.CreateTempFile() != 0)
        return;
    File log;
    if (log.OpenReadOnlyUnbufferedFile(current) != 0)
        return;
    log.CopyToFile(_traceFile);
    log.Close();
    AddManifestFile(ManifestFile::Allocate(TraceEntryName, NeverNull<File>(&_traceFile), TraceFileType));
}

namespace {

// The members of one entry's object in the "files" array.
void FillEntry(Json& item, ZelvanManifest::ManifestFile const& entry)
{
    item.AddChildPropertyString("fileName", entry._storedName);
    item.AddChildPropertyString("fileType", ZelvanManifest::FileTypeToString(entry._fileType));
    item.AddChildPropertyBool("isCompressed", entry.IsCompressed());
    item.AddChildPropertyInt("offset", entry._offset);
    item.AddChildPropertyInt("length", entry._length);
    item.AddChildPropertyString("integrity", entry._integrity);
}

bool Hand(std::function<bool(char const*, size_t)> const& sink, IString const& text)
{
    return sink(text.GetPtr(), static_cast<size_t>(text.GetLength()));
}

} // namespace

NeverNullTransfer<Json> ZelvanManifest::ToJson() const
{
    std::unique_ptr<Json> root(Json::GetRootNode().Release());
    NeverNull<Json> files = AddHead(*root);
    for (ManifestFile* entry : _files)
        FillEntry(*files->AddArrayItemObject(), *entry);
    return NeverNullTransfer<Json>(root.release());
}

NeverNull<Json> ZelvanManifest::AddHead(Json& root) const
{
    root.AddChildPropertyString("collectorVersion", _collectorVersion);
    root.AddChildPropertyString("collectorPlatform", _collectorPlatform);
    FixedString timestamp;
    _created.FormatXsdDataTime(timestamp);
    root.AddChildPropertyString("timestamp", timestamp);
    root.AddChildPropertyInt("utcOffset", _utcOffset);
    root.AddChildPropertyString("host", _host);
    root.AddChildPropertyString("domain", _domain);
    root.AddChildPropertyString("os", _os);
    root.AddChildPropertyInt("numFiles", _files.Count());
    root.AddChildPropertyString("assetType", AssetTypeToString(_assetType));
    return root.AddChildPropertyArray("files");
}

bool ZelvanManifest::WriteJsonText(std::function<bool(char const*, size_t)> const& sink) const
{
    // The document without its entries ends with the empty "files" array and the root's close;
    // each entry's object is made, written where the tree would have it, and let go.
    static std::string_view const close = " ] }\n";
    std::unique_ptr<Json> head(Json::GetRootNode().Release());
    AddHead(*head);
    IString const& text = head->ToString();
    std::string_view whole(text.GetPtr(), static_cast<size_t>(text.GetLength()));
    if (whole.size() < close.size() || whole.substr(whole.size() - close.size()) != close)
        throw RuntimeException("The manifest's text does not end with its file list.");
    if (!sink(whole.data(), whole.size() - close.size()))
        return false;
    bool first = true;
    for (ManifestFile* entry : _files) {
        std::unique_ptr<Json> item(Json::GetRootNode().Release());
        FillEntry(*item, *entry);
        if (!first && !sink(", ", 2))
            return false;
        first = false;
        if (!Hand(sink, item->ToString()))
            return false;
    }
    return sink(close.data(), close.size());
}

bool ZelvanManifest::RefuseUnreadableEntry(ManifestFile const& entry)
{
    _unreadableSource = entry.SourceFailure();
    XTrace::Error("Preparing {0,s} for the upload failed: nothing is uploaded.", FormatArgs(entry._storedName));
    return false;
}

bool ZelvanManifest::PreprocessForUploaderApi(CanBeNull<QorvaManifestProgress> const& sink, volatile bool* cancel)
{
    if (!IsTraceFileOpen())
        AddTraceToManifest();
    // An entry that could not be measured when it was made (-1) is a listed file gone, or put
    // in another's place, since: sent without it, the upload would say it completed. Found
    // before anything is prepared.
    int64_t total = 0;
    for (ManifestFile* entry : _files)
    {
        if (entry->_size < 0)
            return RefuseUnreadableEntry(*entry);
        total += entry->_size;
    }
    int64_t before = 0;
    for (ManifestFile* entry : _files)
    {
        entry->_progressBase = before;
        // A package uploaded on its own is sent as it is, with nothing to show before it goes;
        // among many entries each one's hashing counts, or the figure would stand still.
        bool const shown = entry->IsCompressed() || _files.Count() > 1;
        bool const prepared =
            entry->PreprocessForUploaderApi(shown ? sink : CanBeNull<QorvaManifestProgress>(), total, cancel);
        _uploadTotal += entry->_length;
        if (cancel != nullptr && *cancel)
            return false;
        // Sent without it, the entry would be missing from an upload that says it completed.
        if (!prepared)
            return RefuseUnreadableEntry(*entry);
        before += entry->_size;
    }
    return true;
}

std::string ZelvanManifest::RefuseNonUtf8Names() const
{
    for (ManifestFile const* entry : _files) {
        IString const& name = entry->_storedName;
        if (name.IsNull() || IsValidUtf8(name.GetPtr(), static_cast<size_t>(name.GetLength())))
            continue;
        std::string shown = EscapeInvalidUtf8(name.GetPtr(), static_cast<size_t>(name.GetLength()));
        XTrace::Error("The file name {0,s} is not valid UTF-8: nothing is packaged or uploaded.", FormatArgs(String(shown)));
        return shown;
    }
    return std::string();
}

} // namespace Qorva
