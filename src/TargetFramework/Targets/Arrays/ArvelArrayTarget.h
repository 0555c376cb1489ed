// ArvelArrayTarget: the Arvel unified storage array read over its HTTPS REST API - the login,
// the basic system information and firmware generation, the inventory of 29 object types, the
// performance archives of the range the manager chooses, and the collection document.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/Containers/BTree.h"
#include "Core/Containers/List.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Framework/Reference/Shared.h"
#include "Core/IO/File.h"
#include "Core/Net/Http/Http.h"
#include "Core/Net/Http/HttpFileBodySink.h"
#include "Core/Net/Http/HttpJsonBodySink.h"
#include "Core/Net/Http/RateFloor.h"
#include "Core/Net/Http/RedirectRefusal.h"
#include "Core/Net/Http/Url.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/String.h"
#include "Core/Threading/Lock.h"
#include "Core/Time/DateTime.h"
#include "Core/Time/TimeSpan.h"
#include "TargetFramework/Messaging/TargetManagerMsg.h"
#include "TargetFramework/Targets/Arrays/ArrayJson.h"
#include "TargetFramework/Targets/Arrays/CollectionDocument.h"
#include "TargetFramework/Targets/ArvelTarget.h"

namespace Qorva {

class Credentials;
class Json;

// Jobs run one at a time: Authenticate (login to the range request), then the range job
// (selection to completion). The manager reads the archive list between them on the main
// thread, and the application adds the files after completion; nothing runs concurrently.
class ArvelArrayTarget : public ArvelTarget
{
public:
    class ArchiveFileInfo;
    class ArvelObject;

    // The login carries the password: it follows one redirect, on the array's own host, and
    // gives up at a second one.
    static constexpr int MaxLoginRedirects = 1;
    static constexpr int InstancesPerPage = 2000;
    // A reply of any length is read as it arrives; what its document takes is held to this
    // budget. The largest of a real array, an alert page that inflates to 44 MB, takes 176 MB of
    // it at worst (all one-digit numbers, a word each); a page of InstancesPerPage instances of
    // 5 KB, some 10 MB. Archives go to their files.
    // A reply, an archive's included, is held to the floor once it comes, however long it takes.
    static constexpr int64_t ReplyBudget = int64_t(384) << 20;
    static_assert(ReplyBudget <= Http::JsonBodySink::MaxBudget);
    static constexpr RateFloor ReplyRateFloor = UsableRate;
    static constexpr int MaxListedArchives = 168;
    static constexpr int ProgressTotal = 1000;

    // Error causes (the code raised is 0x20000000 plus the cause).
    static constexpr int FatalBit = 0x20000000;
    enum Cause
    {
        CauseZip = 0,
        CauseInvalidUrl = 5001,
        CauseUnexpectedResponse = 5002,
        CauseConnection = 5003,
        CauseNoArchiveSupport = 5004,
        CauseTempFile = 5005,
        CausePre42 = 5007,
        CauseSizeLimit = 5008,
    };

    ArvelArrayTarget(NeverNull<TargetManager> const& manager, IString const& address, bool pre42);
    ~ArvelArrayTarget() override;

    IString const& GetDisplayName() const override { return _displayName; }
    void FillConfiguration(NeverNull<Ostiv_Target_ostivconfig> const& config) override;
    void AddZelvanManifestFiles(NeverNull<ZelvanManifest> const& manifest) override;
    void OnThreadClosing() override;
    void Authenticate(CanBeNull<Credentials> const& credentials) override;

    void GetArchiveRange(DateTime& start, TimeSpan& span) override;
    void OnArchiveRangeSelected(DateTime const& start, TimeSpan const& span) override;

    // Generation 0 to 3 from the major and minor software version (see the .cpp's table).
    static int GenerationFor(int major, int minor, int current);
    // "%i.%i" as the C library reads it: each part decimal, octal after a leading 0 or hex
    // after 0x, stopping at the first character that does not fit; a missing part stays 0.
    static void ParseSoftwareVersion(IString const& text, int& major, int& minor);
    // The size limit setting: a whole number of gigabytes from 1 to 1,000,000, nothing else.
    static constexpr uint64_t DefaultSizeLimitGb = 5;
    static constexpr uint64_t MinSizeLimitGb = 1;
    static constexpr uint64_t MaxSizeLimitGb = 1000000;
    static bool ParseSizeLimitGb(IString const& text, uint64_t& limit);

    // A serial number or archive name becomes part of a package path: no "/", "\", ".." nor
    // control character, and not empty.
    static bool IsSafePathPart(IString const& text);

    // What the run asked and received; read after the run (benchmark).
    ArrayRequestStats const& GetRequestStats() const { return _stats; }

    // Test seam: the wait for a reply (the session's 30 seconds when 0).
    void SetReplyTimeout(int seconds) { _replyTimeoutSeconds = seconds; }

    // Read by tests and the benchmark after the run.
    int GetGeneration() const { return _generation; }
    int GetArchiveCount() const { return _archives.Count(); }
    IString const& GetSerialNumber() const { return _serialNumber; }

private:
    // Login, basic information and generation (ArvelArrayTarget.cpp).
    bool EstablishSession();
    // A 302 at the login: said, then followed (true) or given up with its cause (false).
    bool FollowLoginRedirect(Http::Session& session, Http::WebResult const& result, std::vector<Url>& sent,
                             String& currentUrl);
    // The login's redirect to `shown` is not followed: said with why, nothing sent there.
    void RaiseRedirectRefused(IString const& shown, RedirectRefusal refusal);
    // A 200 at the login is a login only when its body is the array's answer (JSON with an
    // "entries" list); otherwise raised with what was wrong with it.
    bool TakeLogin(Http::WebResult& result, Http::JsonBodySink& sink);
    void TakeCsrfToken(Http::WebResult const& result);
    // The job's own reference to the session: the close job may drop the target's while a
    // request is in flight, and the request must finish on a session that still exists.
    // Null when there is none; throws (a programming error) when none exists and the target
    // is not closing.
    Shared<Http::Session> CurrentSession();
    // A document for a 200 or a 422; none otherwise. `why` says what was wrong with the reply
    // whenever it is not a 200 document (its status, a close, not JSON, cut short ...).
    CanBeNullTransfer<Json> GetRest(IString const& url, int& status, String& why);
    CanBeNullTransfer<Json> GetRest(char const* format, int& status, String& why);
    bool GetBasicSystemInfo();
    void GetSoftwareVersion();
    // The "content" of the basic information's single entry; null, logged, for another shape.
    // Throws (a programming error) when the basic information was never read.
    Json* BasicInfoContent();
    void SendProgressUpdate(IString const& text);
    void SendProgress(int progress, IString const& text);
    // Raises error `cause` with the text: status 4 and one CommunicationError.
    void RaiseError(int cause, IString const& text);
    // The array could not be read: raised with the address and what was wrong (`why`).
    void RaiseUnreadable(int cause, IString const& why);
    // The same for a reply that is JSON without what the answer holds (`missing`).
    void RaiseNotTheAnswer(IString const& missing, int cause = CauseUnexpectedResponse);
    // What every answer of the array's REST API holds, as its absence is said.
    static char const* const EntriesList;
    // The login failed: raised with its cause (a refused certificate or login, a status with its
    // meaning, no connection, a close, a time-out); after a redirect, naming the address that
    // answered it.
    void RaiseLoginFailure(Http::WebResult const& result, IString const& address, bool redirected);

    // Inventory (ArvelInventory.cpp).
    bool GetInstances();
    bool GetInstancesFor(ArvelObject& type);
    // Appends a page's instances to the document's file, one node at a time, and the first one
    // to `kept` when given and empty (only the first is read again); `count`: how many the page
    // held. False (raised) when the page is no
    // list of instances or a write failed.
    bool ExtractContentFor(NeverNullTransfer<Json> page, List<Json>* kept, int& count);
    bool WriteInstance(Json const& instance);
    bool GetSerialNumber();
    bool GenerateJson();
    void FillArrayInfo(Json& info);

    // Archives (ArvelArchives.cpp).
    void PhaseGetListOfArchives();
    void GetListOfArchives();
    void GetListOfArchives4_1();
    void GetListOfArchives4_2();
    bool ListArchiveEntries(Json& document, Json& entries);
    bool ListArchiveEntry(Json& document, Json& entry);
    void SelectArchives(DateTime const& start, DateTime const& end, bool countSizes, int64_t& total);
    bool CheckSizeLimit(int64_t total, TimeSpan const& span);
    // The meta tag's limit, or the default (with an Error line) when the setting is refused.
    static uint64_t SizeLimitGb();
    void PhaseCopyArchives();
    bool CopyArchives();
    bool CopyArchives4_1();
    bool CopyArchives4_2();
    bool DownloadArchiveFile(NeverNull<ArchiveFileInfo> const& archive);
    bool FinishDownload(ArchiveFileInfo& archive);
    bool FailDownloadFile(ArchiveFileInfo& archive, Http::FileBodySink::Failure failure);
    bool ExtractFirstZipEntry(ArchiveFileInfo& archive);
    void FormatStoredName(ArchiveFileInfo& archive);

    // In the order of the design.
    CanBeNullOwner<Json> _document;
    List<String> _typeNames;
    // The service information's instances; the others are in the collection's file.
    BTree<List<Json>> _instances;
    CollectionDocument _collection;
    int32_t _progress;
    int32_t _progressTotal;
    String _displayName;
    CanBeNullOwner<Credentials> _credentials;
    CanBeNullOwner<Credentials> _serviceCreds;
    Shared<Http::Session> _session;
    // Guards _session between the jobs and the close job.
    Lock _sessionLock;
    CanBeNullOwner<Json> _basicSystemInfo;
    DateTime _startTime;
    DateTime _endTime;
    String _csrfToken;
    File _collectionFile;
    List<ArchiveFileInfo> _archives;
    String _serialNumber;
    int32_t _generation;
    String _instanceId;
    bool _pre42;
    int32_t _major;
    int32_t _minor;
    int _replyTimeoutSeconds = 0;
    ArrayRequestStats _stats;
};

class ArvelArrayTarget::ArvelObject
{
public:
    ArvelObject(char const* typeName, char const* const* fields, int count, bool optional);
    ArvelObject(ArvelObject const& other);

    String _typeName;
    List<String> _fields;
    bool _optional;
};

class ArvelArrayTarget::ArchiveFileInfo
{
public:
    // From one listing entry's "content"; valid only when "id", "name", "startTime" and
    // "endTime" are texts and "size" an integer.
    explicit ArchiveFileInfo(Json const& content);
    virtual ~ArchiveFileInfo();

    ArchiveFileInfo(ArchiveFileInfo const&) = delete;
    ArchiveFileInfo& operator=(ArchiveFileInfo const&) = delete;

    String _name;
    String _id;
    int64_t _size;
    bool _valid;
    FixedString _storedName;
    String _startTimeText;
    String _endTimeText;
    File _downloadFile;
    DateTime _start;
    bool _downloaded;
    File _extractedFile;
    String _zipPath;
};

// Posted by the listing job: on the main thread, asks the manager for the archive range.
class PromptForArchiveRangeMsg : public CustomMsgState
{
public:
    explicit PromptForArchiveRangeMsg(NeverNull<ArvelTarget> const& target);
    void ProcessCustomMsg(NeverNull<TargetManager> const& manager) override;

private:
    ArvelTarget* _target;
};

} // namespace Qorva
