// StrelvoTarget: a Strelvo all-flash array read through its management server's (the TDV's)
// REST API - every offered object type and its instances, then one week of one-minute
// performance data per cluster, volume, initiator group, target and xenv - into temporary files
// for the package manifest.
#pragma once

#include <chrono>
#include <cstdint>

#include "Core/Containers/BTree.h"
#include "Core/Containers/List.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Framework/Reference/Shared.h"
#include "Core/IO/File.h"
#include "Core/Net/Http/Http.h"
#include "Core/Net/Http/HttpJsonBodySink.h"
#include "Core/Net/Http/RateFloor.h"
#include "Core/Net/Http/Url.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/String.h"
#include "Core/Time/DateTime.h"
#include "TargetFramework/Framework/Target.h"
#include "TargetFramework/Targets/Arrays/ArrayJson.h"
#include "TargetFramework/Targets/Arrays/ClosedTempFile.h"
#include "TargetFramework/Targets/Arrays/CollectionDocument.h"

namespace Qorva {

class Credentials;
class Json;

// Everything runs in Authenticate on one pool thread; AddZelvanManifestFiles runs after it.
class StrelvoTarget : public Target
{
public:
    class SupportedType;
    class PerfEntity;
    class PerfObject;

    static constexpr int TargetType = 6;
    static constexpr int PollSeconds = 120;
    static constexpr int MaxAttempts = 8;
    static constexpr int RequestTimeoutSeconds = 300;
    // A reply of any length is read as it arrives; what its document takes is held to this
    // budget. The largest of a real system, the list of 300,000 lun-maps of a hundred thousand
    // volumes, takes some 40 MB of it; a week of one-minute performance of 100 counters, 16 MB.
    // The array may think for RequestTimeoutSeconds before it answers; once its reply comes,
    // it is held to the floor, however long it takes.
    static constexpr int64_t ReplyBudget = int64_t(384) << 20;
    static_assert(ReplyBudget <= Http::JsonBodySink::MaxBudget);
    static constexpr RateFloor ReplyRateFloor = UsableRate;

    static constexpr int FatalBit = 0x20000000;
    enum Cause
    {
        CauseInvalidUrl = 4001,
        CauseTempFile = 4002,
        CauseUnexpectedResponse = 4003,
        CauseConnection = 4004,
    };

    StrelvoTarget(NeverNull<TargetManager> const& manager, IString const& address, bool gzip);
    ~StrelvoTarget() override;

    IString const& GetDisplayName() const override { return _displayName; }
    void FillConfiguration(NeverNull<Ostiv_Target_ostivconfig> const& config) override;
    void AddZelvanManifestFiles(NeverNull<ZelvanManifest> const& manifest) override;
    void Authenticate(CanBeNull<Credentials> const& credentials) override;

    // Test seams: the pause after a failed attempt (60 seconds), the wait for a reply
    // (RequestTimeoutSeconds) and the clock the performance window ends at (UTC now when unset).
    void SetRetryPause(std::chrono::milliseconds pause) { _retryPause = pause; }
    void SetReplyTimeout(int seconds) { _replyTimeoutSeconds = seconds; }
    void SetClock(DateTime const& now) { _clock = now; }

    // "YYYY-MM-DD HH:MM:SS" of the UTC components.
    static void FillStrelvoEpochTime(DateTime const& time, FixedString& text);
    // "from-time=...&to-time=..." for the week that ends three hours before `now`.
    static void FormatTimeWindow(DateTime const& now, FixedString& window);

    // What the run asked and received; read after the run (benchmark).
    ArrayRequestStats const& GetRequestStats() const { return _stats; }
    int GetPerfObjectCount() const { return _perfObjects.Count(); }
    bool IsPre42() const { return _pre42; }

private:
    // Requests (StrelvoTarget.cpp).
    CanBeNullTransfer<Json> GetRest(IString const& url, int& status, int timeoutSeconds, bool ignore400);
    bool SendOnce(Url const& url, Http::WebResult& result, int timeoutSeconds);
    // The reply's JSON object; none, with what was wrong with it in `why`, otherwise.
    CanBeNullTransfer<Json> GetJson(Http::JsonBodySink& sink, String& why);
    void DropSession();
    void RaiseError(int cause, IString const& text);
    // The system could not be read: raised with its address and what was wrong (`why`).
    void RaiseUnreadable(int cause, IString const& why);
    // A failed try with tries left: a notice (no failure of the run) with the cause and when
    // the next try comes.
    void SayRetry(Http::WebResult const& result, int triesLeft);
    // The run ends on a failed request: raised with its cause (a refused certificate or login,
    // a status with its meaning, no connection, a close, a time-out).
    void RaiseFailure(Http::WebResult const& result);
    // A reply that is JSON without what the answer holds (`missing`): its text in the trace.
    void UnexpectedJsonError(Json const& answer, IString const& missing);
    void SendProgressUpdate(IString const& text);

    // Types and instances.
    bool GetListOfSupportedTypes();
    bool GetEachSupportedType();
    bool GetInstancesForSupportedType(IString const& type, IString const& href);
    bool GetInstancesForSupportedTypePre4_2(IString const& type, IString const& href);
    Json* FindInstanceList(IString const& type, Json& answer);
    // Records the type and begins its array in the collection; null (raised) when the
    // collection's file cannot be made.
    List<Json>* BeginType(IString const& type);
    bool ReadInstances(IString const& type, Json& answer, Json& list, List<Json>& documents,
                       String const* loopCluster);
    // Appends the documents to the collection's file and lets them go; false (raised) when a
    // write failed.
    bool WriteDocuments(List<Json>& documents);
    bool GetInstanceDetail(IString const& type, IString const& href, IString const& name, String& cluster,
                           List<Json>& documents, bool& kept);
    bool AddPerfObject(IString const& type, IString const& href, IString const& name, String const& cluster,
                       Json& answer);
    bool IsThisAVolumeWithNoNaaThatShouldBeIgnored(IString const& type, List<Json>& documents);
    void CaptureTdvInfo(Json& document);
    void CaptureClusterInfo(IString const& name, Json& document);

    // Performance and files (StrelvoPerformance.cpp).
    bool GetAllPerformance();
    void CalculatePerfTimeFrame();
    bool GetEntityPerformance(PerfObject& object);
    bool WriteCollection();
    void GenerateJson();
    void RaiseTempFileError(int message, bool withDirectory);

    int32_t _progressStep;
    int32_t _progressTotal;
    String _displayName;
    CanBeNullOwner<Credentials> _credentials;
    CanBeNullOwner<Json> _supportedTypes;
    // Each type's instance documents while they are read; then they are in _collection's file.
    BTree<List<Json>> _instances;
    CollectionDocument _collection;
    CanBeNullOwner<Json> _document;
    DateTime _startTime;
    DateTime _endTime;
    List<String> _typeNames;
    File _collectionFile;
    FixedString _encodedAddress;
    BTree<PerfEntity> _perfEntities;
    List<String> _clusterNames;
    List<PerfObject> _perfObjects;
    String _tdvSoftwareVersion;
    String _tdvRestApiVersion;
    bool _pre42;
    bool _verbose;
    uint32_t _port;
    String _host;
    Shared<Http::Session> _session;
    FixedString _timeWindow;
    bool _gzip;

    std::chrono::milliseconds _retryPause;
    int _replyTimeoutSeconds;
    DateTime _clock;
    // The fingerprint of a refused certificate is logged once a request.
    bool _certificateLogged;
    ArrayRequestStats _stats;
};

class StrelvoTarget::SupportedType
{
public:
    SupportedType(IString const& name, IString const& href) : _name(name), _href(href) {}

    String _name;
    String _href;
};

class StrelvoTarget::PerfEntity
{
public:
    explicit PerfEntity(char const* name) : _name(name) {}

    String _name;
};

class StrelvoTarget::PerfObject
{
public:
    PerfObject(PerfEntity* entity, IString const& cluster, IString const& name, int32_t index)
        : _entity(entity), _clusterName(cluster), _instanceName(name), _index(index)
    {
    }

    // Its names serve only its own request and reply: a run of a hundred thousand volumes
    // keeps an object for each until the package is written.
    void ReleaseNames()
    {
        _clusterName.clear();
        _instanceName.clear();
    }

    PerfEntity* _entity;
    String _clusterName;
    // Closed once its reply is written: one descriptor at a time, whatever the object count.
    ClosedTempFile _file;
    String _instanceName;
    int32_t _index;
};

} // namespace Qorva
