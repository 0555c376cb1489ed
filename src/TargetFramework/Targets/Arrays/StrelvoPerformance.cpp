// The second half of a Strelvo run: one week of one-minute performance per performance object,
// each in its own temporary file, the collection document, and the files handed to the manifest.
#include "Core/Encoding/UrlEncoding.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Json/Json.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Time/TimeSpan.h"
#include "FileFormats/Zelvan/ManifestFile.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "TargetFramework/Messaging/TargetCallback.h"
#include "TargetFramework/Targets/Arrays/ArrayJson.h"
#include "TargetFramework/Targets/Arrays/StrelvoTarget.h"

namespace Qorva {

// Gives the array's date form in fixed widths: the fifth of March 2024, seven past nine and two
// seconds, becomes "2024-03-05 09:07:02". The result holds a space and colons, so a caller encodes
// it before it goes into a query.
void StrelvoTarget::FillStrelvoEpochTime(DateTime const& time, FixedString& text)
{
    int year, month, day, hour, minute, second;
    time.GetComponents(year, month, day, hour, minute, second);
    text.Format("{0,n}-{1,n,02}-{2,n,02} {3,n,02}:{4,n,02}:{5,n,02}",
                FormatArgs(year, month, day, hour, minute, second));
}

// Both ends are worked out from the one moment passed in, so the window spans exactly seven days
// however long the formatting takes. It closes somewhat before that moment, not at it.
void StrelvoTarget::FormatTimeWindow(DateTime const& now, FixedString& window)
{
    DateTime to = now - TimeSpan(0, 3);
    DateTime from = to - TimeSpan(7, 0);
    FixedString fromText, toText, fromEncoded, toEncoded;
    FillStrelvoEpochTime(from, fromText);
    FillStrelvoEpochTime(to, toText);
    UrlEncoding::UrlEncode(fromText, fromEncoded);
    UrlEncoding::UrlEncode(toText, toEncoded);
    window.Format("from-time={0,s}&to-time={1,s}", FormatArgs(fromEncoded, toEncoded));
}

// A clock that was set replaces the current time, so a run can be made to ask for a fixed window.
// The text is built once per run: every performance object is asked for the same span.
void StrelvoTarget::CalculatePerfTimeFrame()
{
    DateTime now = _clock.GetTicks() != 0 ? _clock : DateTime::UtcNow();
    FormatTimeWindow(now, _timeWindow);
}

// Must run after the types are read, since reading their instances is what fills _perfObjects.
// False means the run is stopping or an error was already raised, so the caller only returns.
bool StrelvoTarget::GetAllPerformance()
{
    CalculatePerfTimeFrame();
    // From here the total is exact and no longer an estimate. With the step at 1 and 200 objects
    // it becomes 201, and the updates go out with steps 1 to 200.
    _progressTotal = _progressStep + _perfObjects.Count();
    for (PerfObject* object : _perfObjects) {
        if (IsClosing())
            return false;
        if (!GetEntityPerformance(*object))
            return false;
    }
    return true;
}

// Fetches the counters of one object and leaves them in that object's own file. The reply document
// dies with this call, so one reply is held at a time.
bool StrelvoTarget::GetEntityPerformance(PerfObject& object)
{
    QORVA_FRAME();
    IString const& entity = object._entity->_name;
    FixedString progress(Strings::Table[176], FormatArgs(entity));
    XTrace::Info(progress);
    SendProgressUpdate(progress);
    FixedString cluster;
    UrlEncoding::UrlEncode(object._clusterName, cluster);
    FixedString url("https://{0,s}/api/json/v2/types/performance?cluster-name={1,s}&entity-index={2,n}&entity={3,s}"
                    "&granularity=one_minute&{4,s}",
                    FormatArgs(_displayName, cluster, object._index, entity, _timeWindow));
    XTrace::Info("Requesting perf: {0,s} for {1,s}", FormatArgs(url, object._instanceName));
    int status = 0;
    CanBeNullOwner<Json> document(GetRest(url, status, RequestTimeoutSeconds, true).Release());
    if (IsClosing())
        return false;
    // With ignore400 set, GetRest answers a 400 with null and raises no error. Such an object
    // still gets a file: an empty root stands in for the reply and takes the same identifying
    // properties below.
    if (document.IsNull() && status == 400) {
        XTrace::Info("No performance data was returned for entity:{0,s} id:{1,s}",
                     FormatArgs(entity, object._instanceName));
        document.Assign(CanBeNullTransfer<Json>(Json::GetRootNode().Release()));
        document->AddChildPropertyBool("HasPerfData", false);
    }
    if (document.IsNull())
        return false;
    if (status == 200) {
        // An answer without a "counters" array, or with an empty one, is not an error. It is
        // stored with HasPerfData false, so a reader can tell it from an object that has data.
        Json* counters = JsonMember(*document, "counters", Json::TypeArray);
        bool hasData = counters != nullptr && counters->_items.Count() > 0;
        if (!hasData)
            XTrace::Info("No performance counters were returned in the performance data entity={0,s} id={1,s} "
                         "index={2,n} cluster={3,s}",
                         FormatArgs(entity, object._instanceName, object._index, object._clusterName));
        document->AddChildPropertyBool("HasPerfData", hasData);
    }
    // The reply is stored under a numbered file name, so what it belongs to is written into the
    // document itself.
    document->AddChildPropertyString("TypeName", entity);
    document->AddChildPropertyString("Instance", object._instanceName);
    document->AddChildPropertyInt("Index", object._index);
    document->AddChildPropertyString("ClusterName", object._clusterName);
    ClosedTempFile::Outcome outcome = object._file.Write([&](File& file) { return WriteJson(*document, file); });
    // The names had their last use in the properties above. The manifest step later reads only the
    // entity, the index and the file, so this call must stay below the write.
    object.ReleaseNames();
    if (outcome == ClosedTempFile::Outcome::CreateFailed) {
        XTrace::Error("Failed to create temp file for perf entity");
        RaiseTempFileError(82, false);
        return false;
    }
    if (outcome == ClosedTempFile::Outcome::WriteFailed) {
        XTrace::Error("IO error writing to temp file for perf entity");
        RaiseTempFileError(82, false);
        return false;
    }
    return true;
}

// The directory is passed only for a message that has a place for it; the other messages are
// raised as they stand.
void StrelvoTarget::RaiseTempFileError(int message, bool withDirectory)
{
    if (withDirectory)
        RaiseError(CauseTempFile, FixedString(Strings::Table[message], FormatArgs(File::GetCurrentDirectory())));
    else
        RaiseError(CauseTempFile, Strings::Table[message]);
}

// Runs once the last reply is in and _endTime is set, because the tree built here carries both
// times. The flush belongs to the success test: bytes still buffered could fail after the write
// itself reported success.
bool StrelvoTarget::WriteCollection()
{
    if (_collectionFile.CreateTempFile() != 0) {
        XTrace::Error("Failed to create temp file.");
        RaiseTempFileError(60, true);
        return false;
    }
    GenerateJson();
    if (!_collection.WriteDocument(*_document, _collectionFile) || _collectionFile.Flush() != 0) {
        XTrace::Error("Writing JSON data to temp file failed!");
        RaiseTempFileError(82, false);
        return false;
    }
    return true;
}

// AddPlaceholder hands out the ended types in the order they were ended, so _typeNames must have
// the same order. BeginType adds a name for each type it begins, and a type that fails ends the
// run before this point.
void StrelvoTarget::GenerateJson()
{
    NeverNull<Json> collection = _document->AddChildPropertyObject("StrelvoCollection");
    AddCollectionFacts(*collection, "Host", _startTime, _endTime);
    for (String* name : _typeNames)
        _collection.AddPlaceholder(*collection, *name);
}

void StrelvoTarget::AddZelvanManifestFiles(NeverNull<ZelvanManifest> const& manifest)
{
    // RaiseError sets this status, so a run that reported an error adds no files.
    if (_status == 4)
        return;
    XTrace::Info("Adding StrelvoCollection.json file to ZELVAN");
    manifest->_assetType = 5;
    String id;
    if (!ZelvanManifest::GetInstanceUniqueId(id))
        return;
    FixedString collectionName("Instance{0,s}/{1,s}_StrelvoCollection.json", FormatArgs(id, _encodedAddress));
    // The collection file goes in by address and stays a member of this target, unlike the
    // performance files below, which go in by path and change owner.
    manifest->AddManifestFile(
        ZelvanManifest::ManifestFile::Allocate(collectionName, NeverNull<File>(&_collectionFile), 10));
    for (int i = 0; i < _perfObjects.Count(); ++i) {
        PerfObject*& slot = _perfObjects[i];
        // A slot is null once its file was handed over, so a second call passes over it.
        if (slot == nullptr || !slot->_file.IsKept())
            continue;
        if (IsClosing())
            break;
        PerfObject& object = *slot;
        // The position in the list keeps the names apart when two clusters each have a volume with
        // the same index: position 3 with index 12 ends in "_Volume_3_12_StrelvoPerf.json".
        FixedString storedName("Instance{0,s}/{1,s}_{2,s}_{3,n}_{4,n}_StrelvoPerf.json",
                               FormatArgs(id, _encodedAddress, object._entity->_name, i, object._index));
        if (object._file.GetSize() == 0) {
            XTrace::Info("Ignoring empty perf file {0,s}", FormatArgs(storedName));
            continue;
        }
        // By its path: the entry opens it only while its bytes are read. The file goes with the
        // entry, and the object with its hand-over: a hundred thousand volumes hold one record
        // each while the package is written, not two.
        ZelvanManifest::ManifestFile* entry =
            ZelvanManifest::ManifestFile::Allocate(object._file.GetPath(), storedName, 22).Release();
        // The entry takes the file over before the object gives it up, so it has an owner
        // throughout. The object reference points into the slot and must not be used after the
        // delete; the null keeps later passes from touching freed memory.
        entry->TakeSourceFile();
        object._file.HandOver();
        delete slot;
        slot = nullptr;
        manifest->AddManifestFile(NeverNullTransfer<ZelvanManifest::ManifestFile>(entry));
    }
}

} // namespace Qorva
