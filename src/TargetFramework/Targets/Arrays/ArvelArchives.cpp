// The Arvel performance archives: the listing, the range the manager chooses, the selection and
// size check, the downloads (with the first zip entry taken out for generation 3) and the files
// handed to the package manifest.
#include <algorithm>
#include <memory>
#include <string>

#include "Core/Compression/ZipDecompressor.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Json/Json.h"
#include "Core/Net/Http/HttpFailure.h"
#include "Core/Net/Http/HttpFileBodySink.h"
#include "Core/Net/Http/HttpSession.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "TargetFramework/Framework/TargetManager.h"
#include "TargetFramework/Messaging/TargetCallback.h"
#include "TargetFramework/Targets/Arrays/ArrayJson.h"
#include "TargetFramework/Targets/Arrays/ArvelArrayTarget.h"

namespace Qorva {

namespace {

char const* const AcceptBinary = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
char const* const RestClientHeader = "X-KAPRIN-REST-CLIENT: true\r\n";
// ArchiveFileInfo requires name, startTime, endTime and size, so dropping one of these fields here
// would make the entries invalid and fail the listing. Only the first page is asked for, at most
// 168 entries.
char const* const ArchiveListUrl =
    "https://{0,s}/api/types/archive/instances?compact=true&visibility=Engineering&fields=name,startTime,endTime,"
    "size&with_entrycount=true&page=1&per_page=168&orderby=endTime%20DESC";
char const* const NoArchiveSupportText = "The Linux collector only supports copying archive files from Arvel 4.2+ firmware.";
char const* const SizeLimitToggle = "COLLECTOR_ARVEL_SIZE_LIMIT";
char const* const SizeLimitSetting = "ArvelMaxPayloadSizeGB";
// Applied to the listed sizes in CheckSizeLimit for generation 3, whose archives are handed on
// unzipped: 10 GB listed counts as 35 GB against the limit.
constexpr double Generation3SizeFactor = 3.5;

// The size-limit message of error 5008 in each console language: the size in gigabytes, the
// number of days and the limit.
struct SizeLimitText
{
    // Compared by address with Strings::Table, so it must point at the language table itself.
    StaticString const* table;
    char const* text;
};

// The placeholders are numbered, so a translation may place them in its own order, as the Japanese
// row does with {1} before {0}. Every row must keep the same three numbers and formats. English
// stays first because SizeLimitFormat falls back to row 0 for a table that is not listed.
SizeLimitText const SizeLimitTexts[] = {
    {LANG_en, "The selected Arvel archives total {0,f,0,2} GB over {1,n64} day(s), more than the limit of {2,f,0,0} GB."},
    {LANG_de, "Die ausgewählten Arvel-Archive umfassen {0,f,0,2} GB über {1,n64} Tag(e), mehr als die Grenze von {2,f,0,0} GB."},
    {LANG_es, "Los archivos de Arvel seleccionados suman {0,f,0,2} GB en {1,n64} día(s), más que el límite de {2,f,0,0} GB."},
    {LANG_fr, "Les archives Arvel sélectionnées totalisent {0,f,0,2} Go sur {1,n64} jour(s), plus que la limite de {2,f,0,0} Go."},
    {LANG_it, "Gli archivi Arvel selezionati totalizzano {0,f,0,2} GB in {1,n64} giorno/i, più del limite di {2,f,0,0} GB."},
    {LANG_jp, "選択された Arvel アーカイブの合計は {1,n64} 日間で {0,f,0,2} GB で、上限の {2,f,0,0} GB を超えています。"},
    {LANG_br, "Os arquivos Arvel selecionados totalizam {0,f,0,2} GB em {1,n64} dia(s), mais que o limite de {2,f,0,0} GB."},
    {LANG_zh, "所选 Arvel 存档在 {1,n64} 天内共 {0,f,0,2} GB，超过了 {2,f,0,0} GB 的上限。"},
    {LANG_ko, "선택한 Arvel 아카이브는 {1,n64}일 동안 총 {0,f,0,2} GB로, 한도 {2,f,0,0} GB를 초과합니다."},
};

char const* SizeLimitFormat()
{
    for (SizeLimitText const& row : SizeLimitTexts)
        if (Strings::Table == row.table)
            return row.text;
    return SizeLimitTexts[0].text;
}

} // namespace

// ---------------------------------------------------------------------------------------
// ArchiveFileInfo

ArvelArrayTarget::ArchiveFileInfo::ArchiveFileInfo(Json const& content)
    : _size(0), _valid(false), _downloaded(false)
{
    // The texts are read into locals first, so an entry with a part missing leaves the members
    // unset and _valid false; the caller must test _valid before using the object.
    String id, name, startTime, endTime;
    Json* size = JsonMember(content, "size", Json::TypeInteger);
    // A negative size would lower the total the size limit is checked against.
    if (!JsonText(content, "id", id) || !JsonText(content, "name", name) || size == nullptr || size->_intValue < 0 ||
        !JsonText(content, "startTime", startTime) || !JsonText(content, "endTime", endTime))
        return;
    _id = id;
    _name = name;
    _size = size->_intValue;
    _startTimeText = startTime;
    _endTimeText = endTime;
    _start.SetFromXsdDateTime(_startTimeText);
    _valid = true;
}

ArvelArrayTarget::ArchiveFileInfo::~ArchiveFileInfo()
{
    // _zipPath is set only once ExtractFirstZipEntry has turned off the download file's own
    // deletion, so from then on the zip has to be removed here. When it is empty, the download
    // file still looks after itself.
    if (!_zipPath.empty()) {
        File::Delete(_zipPath);
        _extractedFile.Close();
    }
}

// ---------------------------------------------------------------------------------------
// Listing

void ArvelArrayTarget::PhaseGetListOfArchives()
{
    GetListOfArchives();
}

void ArvelArrayTarget::GetListOfArchives()
{
    // Generations below 2 cannot be collected; both 4_1 variants only raise the error, and
    // CopyArchives makes the same split.
    if (_generation >= 2)
        GetListOfArchives4_2();
    else
        GetListOfArchives4_1();
}

void ArvelArrayTarget::GetListOfArchives4_1()
{
    XTrace::Error(NoArchiveSupportText);
    RaiseError(CauseNoArchiveSupport, Strings::Table[153]);
}

bool ArvelArrayTarget::CopyArchives4_1()
{
    XTrace::Error(NoArchiveSupportText);
    RaiseError(CauseNoArchiveSupport, Strings::Table[153]);
    return false;
}

void ArvelArrayTarget::GetListOfArchives4_2()
{
    QORVA_FRAME();
    XTrace::Info("Getting list of recent archive files");
    SendProgress(90, StaticString("Getting list of archive files..."));
    int status = 0;
    String why;
    CanBeNullOwner<Json> document(GetRest(ArchiveListUrl, status, why).Release());
    // Tested before the document, so that a request that came back empty because the target is
    // closing is not reported as a bad answer.
    if (IsClosing())
        return;
    if (document.IsNull()) {
        XTrace::Error("Unexpected server response");
        RaiseUnreadable(CauseUnexpectedResponse, why);
        return;
    }
    // A reply with another status can still carry a JSON document, such as an error description,
    // so the status is checked even though parsing succeeded.
    if (status != 200) {
        XTrace::Error("Unexpected server error: {0,n}", FormatArgs(status));
        XTrace::Info(JsonForTrace(*document));
        RaiseUnreadable(CauseUnexpectedResponse, why);
        return;
    }
    XTrace::Info(JsonForTrace(*document));
    Json* entries = JsonMember(*document, "entries", Json::TypeArray);
    if (entries == nullptr) {
        XTrace::Error("Expected response from server for archive file list.  No entries element.");
        XTrace::Info(JsonForTrace(*document));
        RaiseNotTheAnswer(String(EntriesList));
        return;
    }
    // False means that the error has already been raised or that the target is closing; raising
    // another here would report one failure twice.
    if (!ListArchiveEntries(*document, *entries))
        return;
    if (_archives.Count() > 0) {
        // The listing phase ends once the prompt is posted. Copying is started by
        // OnArchiveRangeSelected, not from here, so nothing after this point may assume that a
        // range is known.
        XTrace::Info("Requesting archive range...");
        PostCustomMessage(NeverNullTransfer<TargetManagerMsg>(
            new CustomMsg(NeverNullTransfer<CustomMsgState>(new PromptForArchiveRangeMsg(this)))));
        return;
    }
    // A well-formed but empty list is an error too: there would be no range to offer, and
    // GetArchiveRange throws on an empty list.
    XTrace::Error("Empty archive list returned!");
    RaiseUnreadable(CauseConnection, ReplyFaultCause(ReplyFault::NoneListed, String("archives")));
}

bool ArvelArrayTarget::ListArchiveEntries(Json& document, Json& entries)
{
    int const count = entries._items.Count();
    int const first = std::max(0, count - MaxListedArchives);
    int index = 0;
    // One entry's node at a time: a list of any length costs its tape, not a node an entry.
    return entries._items.VisitEach([&](Json& entry) { return index++ < first || ListArchiveEntry(document, entry); });
}

// Checks one entry and adds it to _archives. One malformed entry fails the whole listing: each
// refusal raises its error and returns false, except when closing, where false comes without an
// error. Entries accepted earlier stay in _archives.
bool ArvelArrayTarget::ListArchiveEntry(Json& document, Json& entry)
{
    if (IsClosing())
        return false;
    Json* content = JsonMember(entry, "content", Json::TypeObject);
    if (content == nullptr) {
        XTrace::Error("Expected response from server for archive file list.  No content element.");
        XTrace::Info(JsonForTrace(document));
        RaiseNotTheAnswer(String("\"content\" in an entry of its archive list"));
        return false;
    }
    std::unique_ptr<ArchiveFileInfo> archive(new ArchiveFileInfo(*content));
    if (!archive->_valid) {
        XTrace::Error("Expected response from server for archive file list.  Invalid archive file info.");
        XTrace::Info(JsonForTrace(document));
        RaiseNotTheAnswer(String("complete id, name, size, start and end time for one of its archives"));
        return false;
    }
    // The name becomes part of a path in the package.
    if (!IsSafePathPart(archive->_name)) {
        XTrace::Error("The archive name cannot name a package file: {0,s}", FormatArgs(archive->_name));
        RaiseUnreadable(CauseUnexpectedResponse, ReplyFaultCause(ReplyFault::NotAName, String("archive name")));
        return false;
    }
    FormatStoredName(*archive);
    // Ownership is released only after the last check, so each earlier return frees the entry.
    _archives.Add(archive.release());
    return true;
}

void ArvelArrayTarget::FormatStoredName(ArchiveFileInfo& archive)
{
    // Generation 3 hands on the extracted file, the others the zip as downloaded, hence the
    // suffix. For instance 7, serial number S1 and archive name a.gz the results are
    // Instance7/S1a.gz and Instance7/S1a.gz.zip. The serial number and the name are joined without
    // a separator.
    char const* format = _generation == 3 ? "Instance{0,s}/{1,s}{2,s}" : "Instance{0,s}/{1,s}{2,s}.zip";
    archive._storedName = FixedString(format, FormatArgs(_instanceId, _serialNumber, archive._name));
}

// ---------------------------------------------------------------------------------------
// Range and selection

void ArvelArrayTarget::GetArchiveRange(DateTime& start, TimeSpan& span)
{
    // The code below reads the first and last element, which an empty list does not have.
    if (_archives.Count() == 0) {
        XTrace::Error("ArvelTarget::GetArchiveRange() called with no archives available!");
        throw Exception(string_span(""));
    }
    // The array lists newest first; the oldest and newest are taken as such, so that a list
    // out of order cannot make the span wrap around.
    DateTime oldest = _archives[_archives.Count() - 1]->_start;
    DateTime newest = _archives[0]->_start;
    for (ArchiveFileInfo* archive : _archives) {
        oldest = std::min(oldest, archive->_start);
        newest = std::max(newest, archive->_start);
    }
    start = oldest;
    // One hour is added because the end of a selected range is exclusive. With starts from 00:00
    // to 05:00 the span is 6 hours and ends at 06:00, so the 05:00 archive passes the test in
    // SelectArchives; without the hour it would be left out. A single archive gives a span of one
    // hour.
    span = TimeSpan(newest.GetTicks() - oldest.GetTicks() + TimeSpan::TicksPerHour);
    FixedString text;
    start.FormatXsdDataTime(text);
    XTrace::Info("Archives available from {0,s} for {1,n} total hours",
                 FormatArgs(text, static_cast<int>(span.GetTicks() / TimeSpan::TicksPerHour)));
}

// Continues the run once a range is known: trims _archives to it, checks the size when the feature
// is on, and goes straight into the copy phase.
void ArvelArrayTarget::OnArchiveRangeSelected(DateTime const& start, TimeSpan const& span)
{
    QORVA_FRAME();
    DateTime end = start + span;
    FixedString startText, endText;
    start.FormatXsdDataTime(startText);
    end.FormatXsdDataTime(endText);
    XTrace::Info("Selected date range is {0,s} - {1,s}", FormatArgs(startText, endText));
    bool limitOn = StaticState::GetMetaTag()->IsFeatureEnabled(StaticString(SizeLimitToggle));
    int64_t total = 0;
    SelectArchives(start, end, limitOn, total);
    // With the toggle off the sizes are not summed and total stays 0, so it means something only
    // behind limitOn. CheckSizeLimit has raised its error when it returns false.
    if (limitOn && !CheckSizeLimit(total, span))
        return;
    PhaseCopyArchives();
}

// Removes the archives that start outside the range, start inclusive and end exclusive, but never
// goes below two. With five archives and none in range, the first three are removed and the last
// two stay. If four are listed and only the last is in range, the first two go and the walk stops
// at the third, which is kept as well. A list of one or two is left as it is.
void ArvelArrayTarget::SelectArchives(DateTime const& start, DateTime const& end, bool countSizes, int64_t& total)
{
    int i = 0;
    while (i < _archives.Count()) {
        ArchiveFileInfo* archive = _archives[i];
        if (start <= archive->_start && archive->_start < end) {
            ++i;
            continue;
        }
        if (_archives.Count() <= 2) {
            XTrace::Info("Range exluded all archives, but not removing last two.");
            break;
        }
        XTrace::Info("Will not copy over archive file {0,s} as outside of selected range.", FormatArgs(archive->_name));
        // The index stays put, because the next archive moves into this place; advancing here
        // would skip it.
        _archives.RemoveAt(i);
    }
    // Every archive that stays is copied, so every one counts, also those the walk kept when
    // it stopped at two.
    total = 0;
    if (countSizes)
        for (ArchiveFileInfo* archive : _archives)
            total += archive->_size;
}

// Gives the limit in gigabytes. A missing setting yields the default silently; one that does not
// parse or is out of range yields the default with an error in the trace, and the run goes on.
uint64_t ArvelArrayTarget::SizeLimitGb()
{
    String* setting = StaticState::GetMetaTag()->_settings.GetItem(StaticString(SizeLimitSetting));
    if (setting == nullptr)
        return DefaultSizeLimitGb;
    uint64_t limit = 0;
    if (ParseSizeLimitGb(*setting, limit))
        return limit;
    XTrace::Error("The setting {0,s} \"{1,s}\" is not a whole number of gigabytes from {2,n64} to {3,n64}; the "
                  "limit stays {4,n64} GB.",
                  FormatArgs(StaticString(SizeLimitSetting), *setting, static_cast<int64_t>(MinSizeLimitGb),
                             static_cast<int64_t>(MaxSizeLimitGb), static_cast<int64_t>(DefaultSizeLimitGb)));
    return DefaultSizeLimitGb;
}

// Accepts plain digits only: no sign, blank or decimal point. The cap of seven characters keeps
// the sum far from overflow, the largest being 9999999; leading zeros count towards it. "250"
// builds up as 2, 25, 250 and is then checked against the range. `limit` is written only on
// success.
bool ArvelArrayTarget::ParseSizeLimitGb(IString const& text, uint64_t& limit)
{
    std::string value = string_span(text).std_str();
    if (value.empty() || value.size() > 7)
        return false;
    uint64_t number = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    if (number < MinSizeLimitGb || number > MaxSizeLimitGb)
        return false;
    limit = number;
    return true;
}

bool ArvelArrayTarget::CheckSizeLimit(int64_t total, TimeSpan const& span)
{
    uint64_t limit = SizeLimitGb();
    // A gigabyte is 2^30 bytes here. A total of 21474836480 bytes is 20 GB, which for generation 3
    // becomes 20 * 3.5 = 70. A size equal to the limit passes.
    double size = static_cast<double>(total) / static_cast<double>(1ULL << 30);
    if (_generation == 3)
        size *= Generation3SizeFactor;
    if (size <= static_cast<double>(limit))
        return true;
    // Whole days, rounded down, for the message only: 36 hours show as 1 and anything under 24
    // hours as 0.
    int64_t days = static_cast<int64_t>(span.GetTicks() / TimeSpan::TicksPerDay);
    XTrace::Error("Total file size too large. Size GB - {0,f,0,2}, Day count - {1,n64}", FormatArgs(size, days));
    RaiseError(CauseSizeLimit, FixedString(SizeLimitFormat(), FormatArgs(size, days, static_cast<double>(limit))));
    return false;
}

// ---------------------------------------------------------------------------------------
// Copy

void ArvelArrayTarget::PhaseCopyArchives()
{
    // False means that the failure was already raised or that the copying was cut short, so the
    // phase just stops without a completion.
    if (!CopyArchives())
        return;
    // Taken before the collection document is formed, so the time spent on the steps below is not
    // part of it.
    _endTime = DateTime::UtcNow();
    if (IsClosing())
        return;
    SendProgress(980, StaticString("Finalizing..."));
    // The completion is announced only if the document was made; it must come last, since the
    // archives and the document have to be in place by then.
    if (GenerateJson())
        OnAutheticationComplete(NeverNullTransfer<AuthenticationComplete>(new AuthenticationComplete(this)));
}

bool ArvelArrayTarget::CopyArchives()
{
    return _generation >= 2 ? CopyArchives4_2() : CopyArchives4_1();
}

bool ArvelArrayTarget::CopyArchives4_2()
{
    int count = _archives.Count();
    for (int i = 0; i < count; ++i) {
        ArchiveFileInfo* archive = _archives[i];
        // Downloads take the progress from 100 up to, but not reaching, 950, below the 980 sent
        // for finalizing. With four archives the steps are 100, 312, 525 and 737. The product is
        // formed in floating point because i / count in integers would be 0 throughout.
        _progress = 100 + static_cast<int>(static_cast<double>(i) / static_cast<double>(count) * 850.0);
        SendProgressUpdate(FixedString("Downloading archive file {0,s}...", FormatArgs(archive->_name)));
        // The first failure ends the copying; archives after it are not tried.
        if (!DownloadArchiveFile(NeverNull<ArchiveFileInfo>(archive)))
            return false;
    }
    return true;
}

// Fetches one archive in up to three attempts. True means that the run may go on, which is not the
// same as having the file: an archive refused with 422 returns true with _downloaded still false.
bool ArvelArrayTarget::DownloadArchiveFile(NeverNull<ArchiveFileInfo> const& archive)
{
    QORVA_FRAME();
    if (IsClosing())
        return false;
    XTrace::Info("Downloading archive file {0,s}...", FormatArgs(archive->_name));
    Shared<Http::Session> session = CurrentSession();
    if (!session)
        return false;
    FixedString url("https://{0,s}/download/archive?ids={1,s}", FormatArgs(_address, archive->_id));
    // If the session could not be pointed at the URL, no request is sent; the status then stays 0
    // through the three attempts and ends in the connection error below.
    bool pointed = session->ChangePath(url, true);
    session->_customHeaders = String(RestClientHeader);
    // An archive can be larger than the memory the collector may take: its body is written to
    // the archive's temporary file as it arrives, a fresh file for each attempt.
    Http::FileBodySink sink(archive->_downloadFile);
    Http::WebResult result;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (IsClosing())
            return false;
        // One result object serves all attempts, so these fields are set anew each time; a status
        // left from the attempt before would otherwise be taken for this one's.
        result._returnAsChain = true;
        result._bodySink = &sink;
        result._status = 0;
        if (pointed) {
            session->Get(result, StaticString(AcceptBinary), String());
            _stats.Count(result);
        }
        // Looked at before the status: a reply of 200 whose body could not be stored in full is
        // still a failure, and one that another attempt is not made for.
        if (sink.GetFailure() != Http::FileBodySink::Failure::None)
            return FailDownloadFile(*archive, sink.GetFailure());
        if (result._status == 200)
            return FinishDownload(*archive);
        // This archive is given up but the others are still wanted. Its file is closed and
        // _downloaded stays false, so AddZelvanManifestFiles leaves it out.
        if (result._status == 422) {
            XTrace::Error("Arvel array returned 422 on archive file.  Ignoring...");
            archive->_downloadFile.Close();
            return true;
        }
        // Only a status below 200, such as the 0 of a request without a reply, is worth another
        // attempt. A 404 or 500 is an answer and fails at once.
        if (result._status < 200 && attempt < 3)
            continue;
        break;
    }
    // No part of a failed download stays behind.
    archive->_downloadFile.Close();
    XTrace::Error("Download of archive file failed");
    XTrace::Error(BodyForLog(result));
    RaiseError(CauseConnection, Strings::Table[154]);
    return false;
}

// Turns a file failure into its user message. It returns false on each path, so the caller can
// return its result directly.
bool ArvelArrayTarget::FailDownloadFile(ArchiveFileInfo& archive, Http::FileBodySink::Failure failure)
{
    archive._downloadFile.Close();
    if (failure == Http::FileBodySink::Failure::Create) {
        XTrace::Error("Failed to create the archive file!");
        RaiseError(CauseTempFile, FixedString(Strings::Table[60], FormatArgs(File::GetCurrentDirectory())));
        return false;
    }
    XTrace::Error("Writing archive file to temp file failed.");
    if (failure == Http::FileBodySink::Failure::DiskFull)
        RaiseError(CauseTempFile, FixedString("{0,s} The disk of {1,s} is full.",
                                              FormatArgs(Strings::Table[82], File::GetCurrentDirectory())));
    else
        RaiseError(CauseTempFile, Strings::Table[82]);
    return false;
}

bool ArvelArrayTarget::FinishDownload(ArchiveFileInfo& archive)
{
    // A zip that cannot be read is this download's failure, reported before any completion.
    if (_generation == 3 && !ExtractFirstZipEntry(archive))
        return false;
    // Set last, since the manifest takes it as the sign that the file to hand on is ready, for
    // generation 3 the extracted one.
    archive._downloaded = true;
    return true;
}

bool ArvelArrayTarget::ExtractFirstZipEntry(ArchiveFileInfo& archive)
{
    XTrace::Info("Uncompression for archive.gz.zip file - begin");
    // The zip is reopened by its path, so closing it must not delete it. The path is recorded
    // before any step that can fail, which lets the destructor remove the zip on the error paths
    // as well.
    archive._downloadFile._deleteOnClose = false;
    archive._zipPath = archive._downloadFile.GetName();
    archive._downloadFile.Close();
    ZipDecompressor zip(archive._zipPath);
    if (!zip._isOpen) {
        XTrace::Error("Failed to open the ZIP for the archive file.");
        RaiseUnreadable(CauseZip, ReplyFaultCause(ReplyFault::NotAZip, archive._name));
        return false;
    }
    String extracted;
    if (!zip.ExtractFile(extracted)) {
        XTrace::Error("Failed to read out the file to be extracted.");
        RaiseUnreadable(CauseZip, ReplyFaultCause(ReplyFault::NotAZip, archive._name));
        return false;
    }
    // The open call answers 0 for success. Until _deleteOnClose is set below, nothing else removes
    // the extracted file, so a failed open deletes it by path.
    if (archive._extractedFile.OpenReadOnlyUnbufferedFile(extracted) != 0) {
        File::Delete(extracted);
        XTrace::Error("Failed to read out the file to be extracted.");
        RaiseUnreadable(CauseZip, ReplyFaultCause(ReplyFault::NotAZip, archive._name));
        return false;
    }
    archive._extractedFile._deleteOnClose = true;
    XTrace::Info("Extracted {0,n64}", FormatArgs(archive._extractedFile.GetFileSize()));
    return true;
}

// ---------------------------------------------------------------------------------------
// Manifest

void ArvelArrayTarget::AddZelvanManifestFiles(NeverNull<ZelvanManifest> const& manifest)
{
    if (_status == 4)
        return;
    XTrace::Info("Adding Arvel manifest files to ZELVAN");
    manifest->_assetType = 4;
    FixedString collectionName("Instance{0,s}/ArvelCollection_{1,s}.json", FormatArgs(_instanceId, _serialNumber));
    manifest->AddManifestFile(
        ZelvanManifest::ManifestFile::Allocate(collectionName, NeverNull<File>(&_collectionFile), 8));
    for (ArchiveFileInfo* archive : _archives) {
        // Passes over archives the array refused with 422, whose download file has been closed.
        if (!archive->_downloaded)
            continue;
        // This choice must match FormatStoredName: the extracted file goes with the name without
        // .zip, the download as it arrived with the name that has it.
        if (_generation == 3)
            manifest->AddManifestFile(ZelvanManifest::ManifestFile::Allocate(
                archive->_storedName, NeverNull<File>(&archive->_extractedFile), 21));
        else
            manifest->AddManifestFile(ZelvanManifest::ManifestFile::Allocate(
                archive->_storedName, NeverNull<File>(&archive->_downloadFile), 9));
    }
}

} // namespace Qorva
