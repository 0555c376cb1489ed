// The Arvel inventory: 29 object types read page by page, the serial number, and the
// collection document written at the end of the run.
#include <iterator>

#include "Core/Framework/Exception.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Json/Json.h"
#include "Core/Net/Http/HttpFailure.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "TargetFramework/Targets/Arrays/ArrayJson.h"
#include "TargetFramework/Targets/Arrays/ArvelArrayTarget.h"

namespace Qorva {

namespace {

// Each list below names the fields one object type is asked for. The names are appended to the
// request as they stand, with a comma before each and no escaping, so they must be plain URL text.
// The request already starts its field list with id, so a table need not name it.
char const* const AlertFields[] = {"timestamp", "severity", "component", "message", "description", "resolution",
                                   "isAcknowledged"};
char const* const BatteryFields[] = {"health", "needsReplacement", "slotNumber", "name", "manufacturer", "model",
                                     "firmwareVersion", "kaprinPartNumber", "kaprinSerialNumber", "vendorPartNumber",
                                     "vendorSerialNumber", "parentStorageProcessor"};
char const* const CandidateSoftwareFields[] = {"version", "revision", "releaseDate", "type"};
char const* const DaeFields[] = {"health", "needsReplacement", "slotNumber", "name", "manufacturer", "model",
                                 "kaprinPartNumber", "kaprinSerialNumber", "vendorPartNumber", "vendorSerialNumber",
                                 "enclosureType", "busId", "driveTypes", "currentPower", "avgPower", "maxPower",
                                 "currentTemperature", "avgTemperature", "maxTemperature", "currentSpeed",
                                 "parentSystem"};
char const* const DiskFields[] = {"health", "needsReplacement", "parent", "slotNumber", "busId", "name",
                                  "manufacturer", "model", "version", "kaprinPartNumber", "kaprinSerialNumber",
                                  "tierType", "diskGroup", "rpm", "isSED", "pool", "isInUse", "isTolvexCacheInUse",
                                  "size", "rawSize", "vendorSize", "wwn", "diskTechnology", "parentDae", "parentDpe",
                                  "bank", "bankSlotNumber", "bankSlot"};
char const* const DnsServerFields[] = {"domain"};
char const* const DpeFields[] = {"health", "needsReplacement", "parent", "slotNumber", "name", "manufacturer", "model",
                                 "kaprinPartNumber", "kaprinSerialNumber", "vendorPartNumber", "vendorSerialNumber",
                                 "enclosureType", "busId", "driveTypes", "currentPower", "avgPower", "maxPower",
                                 "currentTemperature", "avgTemperature", "maxTemperature", "currentSpeed",
                                 "parentSystem"};
char const* const EncryptionFields[] = {"encryptionMode", "encryptionStatus", "encryptionPercentage",
                                        "keyManagerBackupKeyStatus"};
char const* const EthernetPortFields[] = {"health", "storageProcessor", "needsReplacement", "name", "portNumber",
                                          "speed", "connectorType", "bond", "isLinkUp"};
char const* const FanFields[] = {"health", "needsReplacement", "parent", "slotNumber", "name", "manufacturer", "model",
                                 "kaprinPartNumber", "kaprinSerialNumber", "vendorPartNumber", "vendorSerialNumber",
                                 "parentDpe", "parentDae"};
char const* const TolvexCacheFields[] = {"sizeTotal", "sizeFree", "numberOfDisks"};
char const* const FcPortFields[] = {"health", "parent", "slotNumber", "wwn", "availableSpeeds", "currentSpeed",
                                    "requestedSpeed", "connectorType", "storageProcessor", "needsReplacement",
                                    "nPortId", "name", "parentIOModule", "parentStorageProcessor"};
char const* const FeatureFields[] = {"name", "state", "reason", "license"};
char const* const FilesystemFields[] = {"health", "name", "description", "type", "sizeTotal", "sizeUsed",
                                        "sizeAllocated", "isReadOnly", "isThinEnabled", "isCIFSSyncWritesEnabled",
                                        "pool", "isCIFSOpLocksEnabled", "nasServer", "isCIFSNotifyOnWriteEnabled",
                                        "cifsNotifyOnChangeDirDepth", "tieringPolicy", "supportedProtocols",
                                        "metadataSize", "metadataSizeAllocated", "perTierSizeUsed", "snapsSize",
                                        "snapsSizeAllocated", "snapCount", "isSMBCA", "hostIOSize", "cifsShare",
                                        "nfsShare"};
char const* const HostFields[] = {"name", "description", "type", "osType", "hostUUID", "fcHostInitiators",
                                  "iscsiHostInitiators", "hostLUNs", "datastores", "nfsShareAccesses",
                                  "hostVVolDatastore", "vms"};
char const* const HostLunFields[] = {"host", "type", "hlu", "lun"};
char const* const IoModuleFields[] = {"health", "needsReplacement", "parent", "slotNumber", "name", "manufacturer",
                                      "model", "kaprinPartNumber", "kaprinSerialNumber", "vendorPartNumber",
                                      "vendorSerialNumber", "systemName", "parentStorageProcessor"};
char const* const InstalledSoftwareFields[] = {"version", "revision", "releaseDate", "hotFixes", "packageVersions"};
char const* const LunFields[] = {"health", "name", "description", "type", "sizeTotal", "sizeUsed", "sizeAllocated",
                                 "perTierSizeUsed", "isThinEnabled", "storageResource", "pool", "wwn", "defaultNode",
                                 "isReplicationDestination", "metadataSize", "metadataSizeAllocated", "snapsSize",
                                 "snapsSizeAllocated", "snapCount"};
char const* const MemoryModuleFields[] = {"health", "needsReplacement", "parent", "slotNumber", "name",
                                          "manufacturer", "model", "kaprinPartNumber", "kaprinSerialNumber",
                                          "vendorPartNumber", "vendorSerialNumber", "parentStorageProcessor",
                                          "firmwareVersion", "size", "isInserted"};
char const* const PoolFields[] = {"health", "name", "description", "raidType", "sizeFree", "sizeTotal", "sizeUsed",
                                  "sizeSubscribed", "tiers", "isEmpty", "isHarvestEnabled", "isSnapHarvestEnabled",
                                  "metadataSizeSubscribed", "snapSizeSubscribed", "metadataSizeUsed", "snapSizeUsed"};
char const* const PowerSupplyFields[] = {"health", "needsReplacement", "parent", "slotNumber", "name", "manufacturer",
                                         "model", "firmwareVersion", "kaprinPartNumber", "kaprinSerialNumber",
                                         "vendorPartNumber", "vendorSerialNumber", "parentDpe", "parentDae"};
char const* const RaidGroupFields[] = {"type", "name", "wwn", "sizeTotal", "tierType", "pool", "diskGroup",
                                       "raidType", "disks"};
// The two serviceInfo lists differ only in ulvoStatus. This one belongs to the type table; the
// shorter one replaces it in GetInstances when _major is above 4.
char const* const ServiceInfoFields[] = {"productName", "productSerialNumber", "systemUUID", "isSSHEnabled",
                                         "ulvoStatus", "sps"};
char const* const ServiceInfoFields5[] = {"productName", "productSerialNumber", "systemUUID", "isSSHEnabled", "sps"};
char const* const SsdFields[] = {"health", "needsReplacement", "parent", "slotNumber", "name", "manufacturer", "model",
                                 "firmwareVersion", "kaprinPartNumber", "kaprinSerialNumber", "vendorPartNumber",
                                 "vendorSerialNumber", "parentStorageProcessor"};
char const* const StorageResourceFields[] = {"id", "name", "type", "sizeTotal", "sizeUsed", "sizeAllocated",
                                             "sizePreallocated", "sizeAllocatedTotal", "dataReductionStatus",
                                             "dataReductionSizeSaved", "dataReductionPercent", "dataReductionRatio",
                                             "metadataSize", "metadataSizeAllocated", "snapsSizeTotal",
                                             "snapsSizeAllocated"};
char const* const SystemCapacityFields[] = {"id", "sizeTotal", "sizeUsed", "sizeFree", "sizePreallocated",
                                            "compressionSizeSaved", "compressionPercent", "compressionRatio",
                                            "dataReductionSizeSaved", "dataReductionPercent", "dataReductionRatio",
                                            "sizeSubscribed", "totalLogicalSize", "thinSavingsRatio",
                                            "snapsSavingsRatio", "overallEfficiencyRatio"};
char const* const StorageProcessorFields[] = {"health", "needsReplacement", "parent", "slotNumber", "name",
                                              "manufacturer", "model", "kaprinPartNumber", "kaprinSerialNumber",
                                              "vendorPartNumber", "vendorSerialNumber", "sasExpanderVersion",
                                              "biosFirmwareRevision", "postFirmwareRevision", "memorySize",
                                              "parentDpe"};
char const* const VirtualVolumeFields[] = {"health", "name", "vvolType", "replicaType", "parent", "pool",
                                           "capabilityProfile", "policyProfileName", "isCompliant", "isThinEnabled",
                                           "sizeTotal", "sizeUsed", "bindings", "vmUUID", "vm", "vmDisk"};

// One row of the request table. The pointers refer to the constant arrays above, and since a
// pointer carries no length, the count has to travel with it.
struct TypeRow
{
    char const* name;
    char const* const* fields;
    int count;
    // Types that depend on the model, licence or firmware: an array without them answers
    // nothing for them, and the rest of the inventory is still worth having.
    bool optional;
};

// std::size works only while the argument is still an array, so the count is taken here, before
// the list decays to a pointer in the row. Adding a name to a list changes its count with no other
// edit; AlertFields, for example, gives 7.
#define QORVA_ARVEL_TYPE(name, fields, optional) {name, fields, static_cast<int>(std::size(fields)), optional}

// Row order is the order in which the types are requested, recorded and listed in the document.
// The last column decides what happens when a type is answered with an error status and no
// document: the four optional rows are left out, the others fail the run. The serviceInfo row must
// keep its exact name, because GetInstancesFor and GetSerialNumber look for it.
TypeRow const Types[] = {
    QORVA_ARVEL_TYPE("alert", AlertFields, false),
    QORVA_ARVEL_TYPE("battery", BatteryFields, false),
    QORVA_ARVEL_TYPE("candidateSoftwareVersion", CandidateSoftwareFields, true),
    QORVA_ARVEL_TYPE("dae", DaeFields, false),
    QORVA_ARVEL_TYPE("disk", DiskFields, false),
    QORVA_ARVEL_TYPE("dnsServer", DnsServerFields, false),
    QORVA_ARVEL_TYPE("dpe", DpeFields, false),
    QORVA_ARVEL_TYPE("encryption", EncryptionFields, true),
    QORVA_ARVEL_TYPE("ethernetPort", EthernetPortFields, false),
    QORVA_ARVEL_TYPE("fan", FanFields, false),
    QORVA_ARVEL_TYPE("tolvexCache", TolvexCacheFields, true),
    QORVA_ARVEL_TYPE("fcPort", FcPortFields, false),
    QORVA_ARVEL_TYPE("feature", FeatureFields, false),
    QORVA_ARVEL_TYPE("filesystem", FilesystemFields, false),
    QORVA_ARVEL_TYPE("host", HostFields, false),
    QORVA_ARVEL_TYPE("hostLUN", HostLunFields, false),
    QORVA_ARVEL_TYPE("ioModule", IoModuleFields, false),
    QORVA_ARVEL_TYPE("installedSoftwareVersion", InstalledSoftwareFields, false),
    QORVA_ARVEL_TYPE("lun", LunFields, false),
    QORVA_ARVEL_TYPE("memoryModule", MemoryModuleFields, false),
    QORVA_ARVEL_TYPE("pool", PoolFields, false),
    QORVA_ARVEL_TYPE("powerSupply", PowerSupplyFields, false),
    QORVA_ARVEL_TYPE("raidGroup", RaidGroupFields, false),
    QORVA_ARVEL_TYPE("serviceInfo", ServiceInfoFields, false),
    QORVA_ARVEL_TYPE("ssd", SsdFields, false),
    QORVA_ARVEL_TYPE("storageResource", StorageResourceFields, false),
    QORVA_ARVEL_TYPE("systemCapacity", SystemCapacityFields, false),
    QORVA_ARVEL_TYPE("storageProcessor", StorageProcessorFields, false),
    QORVA_ARVEL_TYPE("virtualVolume", VirtualVolumeFields, true),
};

#undef QORVA_ARVEL_TYPE

// Adding or removing a row stops the build until the number here is changed too, so a type cannot
// drop out of the table unnoticed.
static_assert(std::size(Types) == 29, "the inventory reads 29 object types");

} // namespace

// Turns one table row into an object with its own String for each field name. A count of 0 would
// leave the list empty, and the request would then ask for id alone.
ArvelArrayTarget::ArvelObject::ArvelObject(char const* typeName, char const* const* fields, int count, bool optional)
    : _typeName(typeName), _optional(optional)
{
    for (int i = 0; i < count; ++i)
        _fields.Add(new String(fields[i]));
}

// Each field String is allocated anew, so the copy and its source share no pointers and neither
// depends on how long the other lives.
ArvelArrayTarget::ArvelObject::ArvelObject(ArvelObject const& other)
    : _typeName(other._typeName), _optional(other._optional)
{
    for (String* field : other._fields)
        _fields.Add(new String(*field));
}

// Works in two passes: the table is turned into ArvelObject entries, with the serviceInfo field
// list chosen on the way, and then GetInstancesFor reads the entries in turn. The first failure
// ends the pass. GetSerialNumber and GenerateJson use the members filled here, so this has to run
// before them.
bool ArvelArrayTarget::GetInstances()
{
    QORVA_FRAME();
    List<ArvelObject> types(32);
    for (TypeRow const& row : Types) {
        // With _major at 5 the serviceInfo request leaves out ulvoStatus; at 4 it uses the row's
        // own list. The names are wrapped in String so that their text is compared, since == on
        // two char pointers would compare addresses.
        bool newServiceInfo = _major > 4 && String(row.name) == String("serviceInfo");
        if (newServiceInfo)
            types.Add(new ArvelObject(row.name, ServiceInfoFields5, static_cast<int>(std::size(ServiceInfoFields5)),
                                      row.optional));
        else
            types.Add(new ArvelObject(row.name, row.fields, row.count, row.optional));
    }
    for (ArvelObject* type : types) {
        // This loop looks for closing only before a type starts. It leaves without raising an
        // error, whereas GetInstancesFor has raised one by the time it returns false.
        if (IsClosing())
            return false;
        if (!GetInstancesFor(*type))
            return false;
        // Counted once the type is finished. An optional type that was skipped counts too, so a
        // complete run adds 29.
        _progress += 1;
        SendProgressUpdate(FixedString("Getting instances of {0,s}...", FormatArgs(type->_typeName)));
    }
    return true;
}

// Reads one type page by page and writes its instances to _collection as it goes. A type ends in
// one of three ways: recorded by EndType, taken back by DropType with a true result, or failed
// with an error raised and false returned.
bool ArvelArrayTarget::GetInstancesFor(ArvelObject& type)
{
    QORVA_FRAME();
    XTrace::Info("Getting instances of {0,s}...", FormatArgs(type._typeName));
    // Has to come before the type's first instance: it marks where the type's bytes start, which
    // EndType and DropType both rely on.
    if (!_collection.BeginType()) {
        XTrace::Error("Failed to create temp file.");
        RaiseError(CauseTempFile, FixedString(Strings::Table[60], FormatArgs(File::GetCurrentDirectory())));
        return false;
    }
    // Only the service information is read again (for the serial number); every other page
    // goes to the document's file as it arrives and is let go.
    bool keep = type._typeName == StaticString("serviceInfo");
    // ExtractContentFor fills the list through the raw pointer while the owner below holds the
    // same object, so the early returns need no cleanup of their own. For types other than
    // serviceInfo the list stays empty but is still stored at the end.
    List<Json>* kept = new List<Json>();
    CanBeNullOwner<List<Json>> list(kept);
    // Pages are numbered from 1. The upper bound keeps a server that answers with a full page
    // every time from holding the loop forever.
    for (int page = 1; page <= 9999; ++page) {
        // The text is rebuilt for every page because the field names follow the page number. For
        // dnsServer the first request ends in page=1&fields=id,domain.
        FixedString url("https://{0,s}/api/types/{1,s}/instances?per_page={2,n}&page={3,n}&fields=id",
                        FormatArgs(_address, type._typeName, InstancesPerPage, page));
        for (String* field : type._fields) {
            url.Append(StaticString(","));
            url.Append(*field);
        }
        // Declared inside the loop so that one page's status or reason cannot be mistaken for the
        // next page's.
        int status = 0;
        String why;
        CanBeNullTransfer<Json> answer = GetRest(url, status, why);
        if (answer.IsNull()) {
            // An array without the type answers with an error status, whole. A reply that
            // did not parse, and one cut short (the connection lost mid-body, fewer bytes than
            // announced, chunks that stop) or never given, is a broken answer, optional type or
            // not: skipping it would lose the type without a word to the user.
            bool absent = status >= 400 && status != 422;
            // A 404 without a document skips virtualVolume, while the same 404 for disk is an
            // error. Status 422, a status below 400 and one still at 0 are errors even for an
            // optional type.
            if (type._optional && absent) {
                XTrace::Info("Arvel instances of {0,s} were not available. Ignoring...", FormatArgs(type._typeName));
                // Takes back everything written for this type, earlier pages included. EndType and
                // _typeNames are not reached, so the document gets no key for the type, and the
                // true result lets the inventory go on with the next one.
                _collection.DropType();
                return true;
            }
            XTrace::Error("Unexpected server response");
            RaiseUnreadable(CauseUnexpectedResponse, why);
            return false;
        }
        if (status != 200) {
            delete answer.Release();
            break;
        }
        int count = 0;
        // The page is handed over here, and answer holds nothing afterwards. The list is passed
        // for serviceInfo alone; a null tells ExtractContentFor to keep no instance.
        if (!ExtractContentFor(NeverNullTransfer<Json>(answer.Release()), keep ? kept : nullptr, count))
            return false;
        // A page with fewer entries than were asked for is the last one. When the total is an
        // exact multiple, say two full pages, a third request is made and its count of 0 ends the
        // loop.
        if (count < InstancesPerPage)
            break;
    }
    // These records must stay in step: EndType adds the type's byte range and _typeNames its name,
    // and the document writer pairs them by position. One without the other would fail its count
    // check. A type with no instances is recorded as well and appears as an empty array.
    _collection.EndType();
    _instances.Add(type._typeName, NeverNullTransfer<List<Json>>(list.Release()));
    _typeNames.Add(new String(type._typeName));
    return true;
}

// Adds one instance to the body file and raises the error itself when that fails, so the caller
// just passes the false on.
bool ArvelArrayTarget::WriteInstance(Json const& instance)
{
    if (_collection.AddInstance(instance))
        return true;
    XTrace::Error("Writing JSON data to temp file failed!");
    RaiseError(CauseTempFile, Strings::Table[82]);
    return false;
}

// Takes ownership of one page, writes its entries to the body file and reports their number
// through count, which the caller uses to spot the last page. The error for a missing entries
// array is raised here, the one for a failed write in WriteInstance.
bool ArvelArrayTarget::ExtractContentFor(NeverNullTransfer<Json> page, List<Json>* kept, int& count)
{
    CanBeNullOwner<Json> document(page.Release());
    // An empty array is a valid answer and gives a count of 0; only a null result is treated as a
    // wrong reply.
    Json* entries = JsonMember(*document, "entries", Json::TypeArray);
    if (entries == nullptr) {
        XTrace::Error("Unexpected JSON.  No entries member.");
        XTrace::Info(JsonForTrace(*document));
        RaiseNotTheAnswer(String(EntriesList));
        return false;
    }
    count = entries->_items.Count();
    // One instance's node at a time: a page costs its tape, not a node an instance.
    return entries->_items.VisitEach([this, kept](Json& instance) {
        // The write has to come before the members are moved below. The other way round, the
        // document would get the first serviceInfo without its contents.
        if (!WriteInstance(instance))
            return false;
        // One list serves all pages of the type, so this is true for the very first instance only,
        // the one GetSerialNumber reads.
        if (kept != nullptr && kept->Count() == 0) {
            // The visited node does not last beyond its step of the visit, so the members go into
            // a new node that the list can hold.
            Json* first = Json::GetRootNode().Release();
            MoveMembers(instance, *first);
            kept->Add(first);
        }
        return true;
    });
}

// Follows the kept serviceInfo instance to content and then to productSerialNumber, checking each
// step. A failure raises an error and leaves _serialNumber as it was, since it is assigned after
// the last check. GetInstances must have filled _instances first.
bool ArvelArrayTarget::GetSerialNumber()
{
    List<Json>* serviceInfo = _instances.GetItem(StaticString("serviceInfo"));
    // Null means the type was not stored; an empty list means the reply held no serviceInfo
    // instance. Both have to be ruled out before element 0 is read.
    if (serviceInfo == nullptr || serviceInfo->Count() == 0) {
        XTrace::Error("No serviceInfo data returned.  Cannot find serial number!");
        RaiseNotTheAnswer(String("serviceInfo instance"));
        return false;
    }
    // The requested fields sit inside the instance's content object, not directly on the instance.
    Json* content = JsonMember(*(*serviceInfo)[0], "content", Json::TypeObject);
    if (content == nullptr) {
        XTrace::Error("Unexpected serviceInfo data returned.  Missing content!");
        RaiseNotTheAnswer(String("\"content\" in its serviceInfo"));
        return false;
    }
    String serial;
    if (!JsonText(*content, "productSerialNumber", serial)) {
        XTrace::Error("Unexpected serviceInfo data returned.  Missing serialNumber!");
        RaiseNotTheAnswer(String("\"productSerialNumber\" text in its serviceInfo"));
        return false;
    }
    // The serial number names the target's files in the package.
    if (!IsSafePathPart(serial)) {
        XTrace::Error("The serial number of the array cannot name a package file: {0,s}", FormatArgs(serial));
        RaiseUnreadable(CauseUnexpectedResponse, ReplyFaultCause(ReplyFault::NotAName, String("serial number")));
        return false;
    }
    _serialNumber = serial;
    return true;
}

// Builds the tree of facts in _document, then has _collection write it to _collectionFile with the
// instances put in. The tree holds a short marker for each type in place of its instances, so it
// stays small however large the inventory is.
bool ArvelArrayTarget::GenerateJson()
{
    QORVA_FRAME();
    // Created before the tree is touched, so a failure here leaves _document as it was.
    if (_collectionFile.CreateTempFile() != 0) {
        XTrace::Error("Failed to create temp file.");
        RaiseError(CauseTempFile, FixedString(Strings::Table[60], FormatArgs(File::GetCurrentDirectory())));
        return false;
    }
    Json& root = *_document;
    NeverNull<Json> collection = root.AddChildPropertyObject("ArvelCollection");
    AddCollectionFacts(*collection, "Hostname", _startTime, _endTime);

    NeverNull<Json> info = root.AddChildPropertyObject("ArvelArrayInfo");
    FillArrayInfo(*info);

    // The order of the names links each marker to its byte range. If candidateSoftwareVersion was
    // skipped, alert, battery and dae take markers 0, 1 and 2, and their ranges have the same
    // positions. Each recorded type needs exactly one marker, or WriteDocument refuses to write.
    for (String* name : _typeNames)
        _collection.AddPlaceholder(*collection, *name);
    // Added even when no archive was downloaded, so the document then shows an empty list rather
    // than no key.
    NeverNull<Json> archives = collection->AddChildPropertyArray("Archives");
    for (ArchiveFileInfo* archive : _archives) {
        if (!archive->_downloaded)
            continue;
        NeverNull<Json> item = archives->AddArrayItemObject();
        item->AddChildPropertyString("filename", archive->_storedName);
        item->AddChildPropertyString("StartTimeUtc", archive->_startTimeText);
        item->AddChildPropertyString("EndTimeUtc", archive->_endTimeText);
    }

    // The instances come from the file they were written to as they arrived.
    if (!_collection.WriteDocument(root, _collectionFile) || _collectionFile.Flush() != 0) {
        // The flush is part of the test because a buffered write may report its failure only then;
        // without it a cut document could pass as complete.
        XTrace::Error("Writing JSON data to temp file failed!");
        RaiseError(CauseTempFile, Strings::Table[82]);
        return false;
    }
    return true;
}

// Missing basic info is not an error: ArvelArrayInfo then stays an empty object and the document
// is still written. Otherwise the members go straight into info, with no level in between.
void ArvelArrayTarget::FillArrayInfo(Json& info)
{
    Json* content = BasicInfoContent();
    if (content == nullptr)
        return;
    MoveMembers(*content, info);
}

} // namespace Qorva
