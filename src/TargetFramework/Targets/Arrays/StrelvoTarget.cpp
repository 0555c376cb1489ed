/*
 * Collects the configuration of a Strelvo storage system over its REST API, as one run driven by
 * Authenticate. The run reads the list of types, then for each type its instance list and the
 * detail of each instance, which goes straight to the collection's body file; on the way it notes
 * the objects whose performance is fetched afterwards. The "tdv" type is read first and "clusters"
 * second, because they decide how the other types are asked for. Requests go through GetRest,
 * which keeps one HTTP session between them and raises the error itself when one fails. The
 * callers therefore pass a false or a null upwards without reporting it again.
 */
#include "TargetFramework/Targets/Arrays/StrelvoTarget.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "Core/Encoding/UrlEncoding.h"
#include "Core/Framework/Credentials.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Json/Json.h"
#include "Core/Net/Http/HttpBodyText.h"
#include "Core/Net/Http/HttpFailure.h"
#include "Core/Net/Http/RedirectTrail.h"
#include "Core/Net/Http/HttpTraceBody.h"
#include "Core/Net/Http/HttpSession.h"
#include "Core/Net/Http/Url.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "TargetFramework/Messaging/TargetCallback.h"
#include "TargetFramework/Targets/Arrays/ArrayJson.h"
#include "VmSoap/Ostiv_Target_ostivconfig.h"

namespace Qorva {

namespace {

char const* const AcceptJson = "application/json";
char const* const GzipHeader = "Accept-Encoding: gzip\r\n";
constexpr int HttpUnauthorized = 401;
constexpr int HttpForbidden = 403;
// "The Strelvo system at ... could not be reached: ... Trying again in ... seconds (... tries left)..."
constexpr int MsgUnreachable = 233;
// "The Strelvo system ... could not be read: ..." and "... failed: ... Trying again in ..."
constexpr int MsgNotRead = 269;
constexpr int MsgFailedRetrying = 270;

// Types whose instances are never read.
char const* const ExcludedTypes[] = {
    "discover-initiators", "events", "alert-definitions", "initiators-connectivity", "performance", "user-accounts",
    "email-notifier", "bbus", "ldap-configs", "iscsi-routes", "iscsi-portals", "infiniband-switches",
    "consistency-group-volumes", "consistency-groups", "schedulers", "snapshot-sets", "snapshots", "syslog-notifier",
    "snmp-notifier", "license",
};

// Pairs a type name as the REST API lists it with the entity name that a performance request uses
// for it.
struct EntityRow
{
    char const* type;
    char const* entity;
};

// Types outside this table are collected without performance: AddPerfObject finds no entity for
// them and goes on.
EntityRow const Entities[] = {
    {"clusters", "Cluster"}, {"volumes", "Volume"}, {"initiator-groups", "InitiatorGroup"},
    {"targets", "Target"},   {"xenvs", "XEnv"},
};

// The whole name has to match, so "snapshots" is left out while "volumes" is read.
bool IsExcluded(IString const& name)
{
    for (char const* excluded : ExcludedTypes)
        if (name == StaticString(excluded))
            return true;
    return false;
}

// Works byte by byte. The unsigned char parameter matters: std::tolower is undefined for the
// negative values a plain char can hold.
std::string Lower(IString const& text)
{
    std::string value = string_span(text).std_str();
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    return value;
}

FixedString Encode(IString const& text)
{
    FixedString encoded;
    UrlEncoding::UrlEncode(text, encoded);
    return encoded;
}

} // namespace

// The progress total of 20 is only a first estimate. It grows by one for each type that will be
// read and is replaced by an exact figure when performance begins.
StrelvoTarget::StrelvoTarget(NeverNull<TargetManager> const& manager, IString const& address, bool gzip)
    : Target(TargetType, manager, address, PollSeconds), _progressStep(0), _progressTotal(20), _displayName(address),
      _document(Json::GetRootNode().Release()), _pre42(false),
      _verbose(StaticState::IsTestFlagSet(StaticString("StrelvoVerbose"))), _port(443), _gzip(gzip),
      _retryPause(std::chrono::seconds(60)), _replyTimeoutSeconds(RequestTimeoutSeconds), _certificateLogged(false)
{
    UrlEncoding::UrlEncode(address, _encodedAddress);
    for (EntityRow const& row : Entities)
        _perfEntities.Add(StaticString(row.type), NeverNullTransfer<PerfEntity>(new PerfEntity(row.entity)));
    // The address may carry a port: "host:8443" gives the host "host" and the port 8443. If it
    // does not parse, the port stays 443 and the host stays empty. GetRest compares later
    // addresses with this host and sends to this port.
    Url url(FixedString("https://{0,s}", FormatArgs(address)));
    if (url._valid) {
        _port = static_cast<uint32_t>(url._port);
        _host = url._host;
    }
}

StrelvoTarget::~StrelvoTarget()
{
    _perfObjects.Clear();
    _collectionFile.Close();
}

// The user name is known only after Authenticate has stored the credentials; before that it is
// left unset.
void StrelvoTarget::FillConfiguration(NeverNull<Ostiv_Target_ostivconfig> const& config)
{
    config->Type = String("strelvo");
    config->Address = _address;
    if (!_credentials.IsNull())
        config->Username = _credentials->_userName;
    // The password goes into the configuration only with the keep-password flag, which this
    // target never sets.
}

// ---------------------------------------------------------------------------------------
// The run

void StrelvoTarget::Authenticate(CanBeNull<Credentials> const& credentials)
{
    // Each step depends on the one before: the type list names what to read, the instances fill
    // the performance list, and the document needs both times. A step that fails has already
    // raised its error, so this method just returns. Completion is announced only after the
    // collection has been written.
    QORVA_FRAME();
    _startTime = DateTime::UtcNow();
    XTrace::Info("Establishing Strelvo connection...");
    if (credentials.IsNull()) {
        XTrace::Error("Credentials are required for Strelvo.");
        throw Exception(string_span(""));
    }
    // The run keeps its own clone, because each request up to the last performance query reads it.
    _credentials.Assign(CanBeNullTransfer<Credentials>(credentials->Clone().Release()));
    if (!GetListOfSupportedTypes() || IsClosing())
        return;
    if (!GetEachSupportedType() || IsClosing())
        return;
    if (!GetAllPerformance())
        return;
    // The performance queries were the last requests, so the connection is given up before the
    // files are written.
    DropSession();
    // Taken before WriteCollection, which puts both times into the document.
    _endTime = DateTime::UtcNow();
    if (IsClosing())
        return;
    if (WriteCollection())
        OnAutheticationComplete(NeverNullTransfer<AuthenticationComplete>(new AuthenticationComplete(this)));
}

// ---------------------------------------------------------------------------------------
// Requests

CanBeNullTransfer<Json> StrelvoTarget::GetRest(IString const& urlText, int& status, int timeoutSeconds, bool ignore400)
{
    // Returns the document for a usable 200 and null otherwise. Null means an error was raised,
    // with two exceptions: the run is stopping, or the status is 400 and the caller asked to have
    // that ignored. A caller that passes ignore400 has to look at the status to tell these apart.
    QORVA_FRAME();
    status = 0;
    Url parsed(urlText);
    if (!parsed._valid) {
        XTrace::Error("Invalid URL: {0,s}", FormatArgs(ShownAddress(urlText)));
        RaiseError(CauseInvalidUrl, FixedString(Strings::Table[76], FormatArgs(ShownAddress(urlText))));
        return CanBeNullTransfer<Json>();
    }
    // Every href the TDV hands out is sent with the user's credentials: only to the host the
    // user named.
    if (Lower(parsed._host) != Lower(_host)) {
        XTrace::Error("The Strelvo system named the address {0,s}, which is not on {1,s}; it is not requested.",
                      FormatArgs(ShownAddress(urlText), _displayName));
        RaiseUnreadable(CauseUnexpectedResponse, ReplyFaultCause(ReplyFault::OtherServer, ShownAddress(urlText)));
        DropSession();
        return CanBeNullTransfer<Json>();
    }
    // The port is the one from the user's address, whatever the href says: with 8443 named by the
    // user, an href without a port is still requested on 8443. Host and path come from the href.
    Url rebuilt(FixedString("https://{0,s}:{1,n}{2,s}", FormatArgs(parsed.HostText(), static_cast<int>(_port), parsed._path)));
    if (_credentials.IsNull()) {
        XTrace::Error("Credentials cannot be null.");
        throw Exception(string_span(""));
    }
    // Reset for each request and not for each try, so the retries of one request log a refused
    // certificate once.
    _certificateLogged = false;
    // The count includes the try in progress, and the loop is left only by a return. If
    // MaxAttempts were 3, the tries would run at 3, 2 and 1 with two pauses between them.
    for (int attemptsLeft = MaxAttempts;;) {
        if (IsClosing())
            return CanBeNullTransfer<Json>();
        if (_verbose)
            XTrace::Info("Issuing GET: {0,s}", FormatArgs(ShownAddress(urlText)));
        Http::WebResult result;
        // Result and sink are made anew for each try, so nothing of a failed reply gets into the
        // next one. The result points at the sink, which therefore has to exist until the try is
        // evaluated.
        result._returnAsChain = true;
        Http::JsonBodySink sink(ReplyBudget);
        result._bodySink = &sink;
        SendOnce(rebuilt, result, timeoutSeconds);
        status = result._status;
        if (_verbose)
            XTrace::Info("HTTP Status: {0,n}", FormatArgs(status));
        // A reply that is no usable JSON, or whose document passed the budget, is what the array
        // answers: no retry mends it.
        if (status == 200 || sink.Refused()) {
            // Null here means that the reply arrived but cannot be used; the reason then stands in
            // why. The session is dropped before the error is raised, so the callback runs with no
            // connection held.
            String why;
            CanBeNullTransfer<Json> document = GetJson(sink, why);
            if (document.IsNull()) {
                XTrace::Error("Parsing JSON error");
                DropSession();
                RaiseUnreadable(CauseUnexpectedResponse, why);
                return CanBeNullTransfer<Json>();
            }
            if (_verbose)
                XTrace::Info("Get response: {0,s}", FormatArgs(JsonForTrace(*document)));
            return document;
        }
        XTrace::Error("GET request: {0,s} Failed status={1,n}", FormatArgs(ShownAddress(urlText), status));
        // For these callers a 400 is an answer, namely that the object has nothing to give. The
        // session is kept and the next request goes on with it.
        if (status == 400 && ignore400) {
            if (_verbose)
                XTrace::Info("Get response (ignoring): {0,s}", FormatArgs(BodyForLog(result)));
            return CanBeNullTransfer<Json>();
        }
        XTrace::Error(BodyForLog(result));
        // No further try mends a refused certificate or a refused login, nor a redirect, which the
        // array's API never answers and which a second try only gets again: the run ends at once,
        // and nothing says another try is coming.
        bool const redirected = IsHttpRedirect(status);
        if (IsHttpRefusal(result) || redirected) {
            // A refusal can also concern the certificate, so the login is blamed only for 401 and
            // 403.
            if (status == 401 || status == 403)
                XTrace::Error("The Strelvo system {0,s} refused the login of {1,s}: status {2,n}.",
                              FormatArgs(_displayName, _credentials->_userName, status));
            DropSession();
            RaiseFailure(result);
            return CanBeNullTransfer<Json>();
        }
        // The resolver knows no address of the name: said once with its cause, never retried.
        if (result._nameRefused) {
            DropSession();
            FixedString const where("{0,s}: {1,s}", FormatArgs(_address, result._connectFailure));
            RaiseError(CauseConnection, FixedString(Strings::Table[55], FormatArgs(where)));
            return CanBeNullTransfer<Json>();
        }
        // The notice names the tries still to come: with 3 left including this one it says 2. On
        // the last try there is nothing to announce and the failure is only logged.
        if (attemptsLeft > 1)
            SayRetry(result, attemptsLeft - 1);
        else
            XTrace::Error("GET request: {0,s} Failed status={1,n}", FormatArgs(ShownAddress(urlText), status));
        // The last try waits for nothing: the run ends with its cause now.
        if (--attemptsLeft > 0) {
            // The pause blocks this thread. Whether the run is stopping is read again at the head
            // of the loop, before the next request goes out.
            std::this_thread::sleep_for(_retryPause);
            continue;
        }
        DropSession();
        RaiseFailure(result);
        return CanBeNullTransfer<Json>();
    }
}

// Makes one try and leaves its outcome in the result. The session is created on first use and
// again after each DropSession; otherwise only its path changes, so the settings below are made
// once per session.
bool StrelvoTarget::SendOnce(Url const& url, Http::WebResult& result, int timeoutSeconds)
{
    if (_session) {
        if (!_session->ChangePath(url._address, false))
            return false;
    } else {
        _session = Shared<Http::Session>(new Http::Session(url, StaticState::GetHttp()));
        // The TDV's certificate is checked against the default trust store with the host check.
        _session->_useDefaultTrustStore = true;
        // The standing limit, which holds for a caller that passes 0 on a new session.
        _session->_timeoutSeconds = _replyTimeoutSeconds;
        _session->_rateFloor = ReplyRateFloor;
        if (_gzip)
            _session->_customHeaders = String(GzipHeader);
    }
    // A caller can shorten the limit but not raise it above the standing one: 300 asked for
    // against 120 gives 120. Zero leaves the session's present value, which may come from an
    // earlier request.
    if (timeoutSeconds > 0)
        _session->_timeoutSeconds = std::min(timeoutSeconds, _replyTimeoutSeconds);
    _session->Get(result, StaticString(AcceptJson), *_credentials);
    // Counted per try, so failed tries and repeats are in the statistics too.
    _stats.Count(result);
    if (!result._refusedCertificateFingerprint.empty() && !_certificateLogged) {
        _certificateLogged = true;
        XTrace::Error("The certificate of the Strelvo system {0,s} was refused; its SHA-256 fingerprint is {1,s}.",
                      FormatArgs(_displayName, result._refusedCertificateFingerprint));
    }
    return true;
}

// Takes the parsed document out of the sink, so it can be called once per reply. The text in why
// is set only when null is returned.
CanBeNullTransfer<Json> StrelvoTarget::GetJson(Http::JsonBodySink& sink, String& why)
{
    std::unique_ptr<Json> document = sink.TakeDocument();
    if (document == nullptr) {
        // A sink that refused the body knows its own reason, for example a document over the
        // budget. Without a refusal the body was simply not JSON.
        why = sink.Refused() ? sink.FaultCause() : ReplyFaultCause(ReplyFault::NotJson, String());
        return CanBeNullTransfer<Json>();
    }
    // An array or a bare text is valid JSON, but the callers look up named members, so only an
    // object counts as an answer.
    if (document->_type != Json::TypeObject) {
        why = ReplyFaultCause(ReplyFault::NotTheAnswer, String("JSON object"));
        return CanBeNullTransfer<Json>();
    }
    // The release passes ownership to the transfer; without it the document would be deleted on
    // return.
    return CanBeNullTransfer<Json>(document.release());
}

// The next request then opens a new session with fresh settings. Calling this with no session does
// nothing.
void StrelvoTarget::DropSession()
{
    _session.reset();
}

// The one place where this run reports a fatal error.
void StrelvoTarget::RaiseError(int cause, IString const& text)
{
    // A stopped run ends silently.
    if (IsClosing()) {
        XTrace::Info("Strelvo run stopped; error {0,n} not reported.", FormatArgs(cause));
        return;
    }
    // Set before the callback, so whatever the callback reads already sees the failed state.
    // AddZelvanManifestFiles tests this value and adds nothing.
    _status = 4;
    OnCommunicationError(GenerateError(FatalBit + cause, text));
}

// Sends a notice and not an error: the run goes on, and its status is left alone.
void StrelvoTarget::SayRetry(Http::WebResult const& result, int triesLeft)
{
    if (IsClosing())
        return;
    // Rounded up, so a pause of 1.5 seconds is announced as 2 and the next try does not come later
    // than stated.
    int const seconds = static_cast<int>(std::chrono::ceil<std::chrono::seconds>(_retryPause).count());
    // A try that reached nothing is said as unreachable; a reply, even a failed one, came from
    // the array and is said with its status.
    int const message = result._connectFailure.empty() ? MsgFailedRetrying : MsgUnreachable;
    SendNotice(
        FixedString(Strings::Table[message], FormatArgs(_displayName, HttpFailureCause(result), seconds, triesLeft)));
}

void StrelvoTarget::RaiseFailure(Http::WebResult const& result)
{
    RaiseUnreadable(CauseConnection, HttpFailureCause(result));
}

// Puts the cause into the message that names the system as the user entered it. Failed requests
// and unusable replies both end here, told apart by their cause number.
void StrelvoTarget::RaiseUnreadable(int cause, IString const& why)
{
    RaiseError(cause, FixedString(Strings::Table[MsgNotRead], FormatArgs(_displayName, why)));
}

// For replies that parsed but lack something the run needs. The whole answer goes to the trace,
// while the user is told only the missing part, for example "\"tdv\" type". It ends the run, so
// callers return false straight after it.
void StrelvoTarget::UnexpectedJsonError(Json const& answer, IString const& missing)
{
    XTrace::Error("Unexpected JSON error");
    XTrace::Error(JsonForTrace(answer));
    RaiseUnreadable(CauseUnexpectedResponse, ReplyFaultCause(ReplyFault::NotTheAnswer, missing));
    DropSession();
}

// The step is sent before it is counted up, so the first update says 0. The update object passes
// to the callback, which is why nothing here deletes it.
void StrelvoTarget::SendProgressUpdate(IString const& text)
{
    ProgressUpdate* update = new ProgressUpdate(this, _progressStep, _progressTotal);
    update->_text = FixedString(text);
    ++_progressStep;
    OnProgressUpdate(NeverNullTransfer<ProgressUpdate>(update));
}

// ---------------------------------------------------------------------------------------
// Types

bool StrelvoTarget::GetListOfSupportedTypes()
{
    // The answer is kept as a member because GetEachSupportedType reads it and shows it again in
    // its error reports. The timeout of 0 leaves the session's standing limit in force.
    XTrace::Info("Getting list of supported types...");
    SendProgressUpdate(Strings::Table[175]);
    int status = 0;
    CanBeNullTransfer<Json> document =
        GetRest(FixedString("https://{0,s}/api/json/v2/types", FormatArgs(_displayName)), status, 0, false);
    if (document.IsNull())
        return false;
    _supportedTypes.Assign(document);
    return true;
}

bool StrelvoTarget::GetEachSupportedType()
{
    // Works in two phases. The list is first gathered completely into a tree by name, so that
    // "tdv" and "clusters" can be read first wherever the array lists them. Then the remaining
    // types are read in the tree's order.
    QORVA_FRAME();
    XTrace::Info("Getting each supported types...");
    if (_supportedTypes.IsNull()) {
        XTrace::Error("Supported types cannot be null here.");
        throw Exception(string_span(""));
    }
    // The types stand under "children", each with a name and an href.
    Json* children = JsonMember(*_supportedTypes, "children", Json::TypeArray);
    if (children == nullptr) {
        UnexpectedJsonError(*_supportedTypes, StaticString("\"children\" list of types"));
        return false;
    }
    BTree<SupportedType> types;
    // One type's node at a time: a list of any length costs its tape, not a node an item.
    bool const listed = children->_items.VisitEach([&](Json& child) {
        // Returning false ends the visit early and makes its result false, which ends the method
        // below.
        if (IsClosing())
            return false;
        String name, href;
        if (!JsonText(child, "name", name) || !JsonText(child, "href", href)) {
            UnexpectedJsonError(*_supportedTypes, StaticString("\"name\" and \"href\" texts for one of its types"));
            return false;
        }
        // Returning true goes on to the next type; an excluded one counts neither in the tree nor
        // in the progress total.
        if (IsExcluded(name)) {
            XTrace::Info("Ignoring {0,s}", FormatArgs(name));
            return true;
        }
        ++_progressTotal;
        types.Add(name, NeverNullTransfer<SupportedType>(new SupportedType(name, href)));
        return true;
    });
    if (!listed)
        return false;
    // Read first because its detail holds the software version. CaptureTdvInfo sets _pre42 from
    // it, and that flag picks the kind of request for the types in the loop below.
    SupportedType* tdv = types.GetItem(StaticString("tdv"));
    if (tdv == nullptr) {
        XTrace::Error("No TDV supported type.");
        UnexpectedJsonError(*_supportedTypes, StaticString("\"tdv\" type"));
        return false;
    }
    XTrace::Info("Getting the TDV info...");
    if (!GetInstancesForSupportedType(tdv->_name, tdv->_href) || IsClosing())
        return false;
    // Read second because GetInstanceDetail collects the cluster names from it. The older mode
    // asks for each further type once per cluster, and with the names missing it would ask for
    // nothing.
    SupportedType* clusters = types.GetItem(StaticString("clusters"));
    if (clusters == nullptr) {
        XTrace::Error("No clusters supported type.");
        UnexpectedJsonError(*_supportedTypes, StaticString("\"clusters\" type"));
        return false;
    }
    if (IsClosing())
        return false;
    XTrace::Info("Getting the clusters info...");
    if (!GetInstancesForSupportedType(clusters->_name, clusters->_href))
        return false;
    XTrace::Info("Getting other supported types...");
    for (int i = 0; i < types.Count(); ++i) {
        SupportedType& type = *types[i];
        // These two are already in the body file; reading them again would put their instances
        // into the collection twice.
        if (type._name == StaticString("tdv") || type._name == StaticString("clusters"))
            continue;
        if (IsClosing())
            return false;
        // Older firmware is asked cluster by cluster, newer firmware once for the whole type.
        bool read = _pre42 ? GetInstancesForSupportedTypePre4_2(type._name, type._href)
                           : GetInstancesForSupportedType(type._name, type._href);
        if (!read)
            return false;
    }
    return true;
}

// Finds the array of instances in a list reply by trying the type's own name, then the name with
// an "s", then the first child that is not "links". For "tdv" the names tried are "tdv" and
// "tdvs". The pointer returned belongs to the answer and is valid only as long as that is. Null
// means that the error has been raised.
Json* StrelvoTarget::FindInstanceList(IString const& type, Json& answer)
{
    Json* list = answer._type == Json::TypeObject ? answer._children.GetItem(type) : nullptr;
    if (list == nullptr && answer._type == Json::TypeObject)
        list = answer._children.GetItem(FixedString("{0,s}s", FormatArgs(type)));
    // The loop condition tests the list, so nothing is searched when a name matched, and the first
    // suitable child ends the search.
    for (int i = 0; list == nullptr && i < answer._children.Count(); ++i)
        if (!(answer._children[i]->_name == StaticString("links")))
            list = answer._children[i].ptr();
    if (list == nullptr) {
        XTrace::Error("Expected at least one property of the type instance list");
        UnexpectedJsonError(answer, FixedString("list of its {0,s}", FormatArgs(type)));
        return nullptr;
    }
    // Needed most for the fallback above, which takes a child by position and knows nothing of its
    // kind.
    if (list->_type != Json::TypeArray) {
        XTrace::Error("Expected first property of instance list to be an array.");
        UnexpectedJsonError(answer, FixedString("list of its {0,s}", FormatArgs(type)));
        return nullptr;
    }
    return list;
}

// One request lists the instances; each of them is then read by its own href. BeginType and
// EndType enclose the type's part of the body file, so everything written between them belongs to
// this type.
bool StrelvoTarget::GetInstancesForSupportedType(IString const& type, IString const& href)
{
    QORVA_FRAME();
    XTrace::Info("Getting list {0,s} instances...", FormatArgs(type));
    List<Json>* documents = BeginType(type);
    if (documents == nullptr)
        return false;
    int status = 0;
    // The owner has to stay in scope until ReadInstances is done, as the list points into it.
    CanBeNullOwner<Json> answer(GetRest(href, status, RequestTimeoutSeconds, false).Release());
    if (answer.IsNull())
        return false;
    Json* list = FindInstanceList(type, *answer);
    if (list == nullptr)
        return false;
    XTrace::Info("{0,s} instances: {1,n}", FormatArgs(type, list->_items.Count()));
    if (!ReadInstances(type, *answer, *list, *documents, nullptr))
        return false;
    // Reached only when each instance was read. A failure leaves the type open, which does no harm
    // because the run ends there and no document is written.
    _collection.EndType();
    return true;
}

// Prepares the list, the name and the body file for a type. The list belongs to _instances, so
// callers must not delete the pointer they get. Null means that the body file could not be made
// and the error has been raised.
List<Json>* StrelvoTarget::BeginType(IString const& type)
{
    List<Json>* documents = new List<Json>();
    _instances.Add(type, NeverNullTransfer<List<Json>>(documents));
    // Names are added in the order the types are begun, which is the order GenerateJson needs for
    // its placeholders.
    _typeNames.Add(new String(type));
    if (_collection.BeginType())
        return documents;
    XTrace::Error("Failed to create temp file.");
    RaiseTempFileError(60, true);
    return nullptr;
}

// Moves the finished documents to the body file and frees them. ReadInstances calls it after each
// instance, so the list holds one document at most and memory does not grow with the array.
bool StrelvoTarget::WriteDocuments(List<Json>& documents)
{
    for (Json* document : documents) {
        if (!_collection.AddInstance(*document)) {
            XTrace::Error("Writing JSON data to temp file failed!");
            RaiseTempFileError(82, false);
            return false;
        }
    }
    documents.Clear();
    return true;
}

// The variant for firmware before 4.2, where each cluster is asked separately. The type is begun
// and ended once around the loop, so the instances of all clusters form one array in the document.
bool StrelvoTarget::GetInstancesForSupportedTypePre4_2(IString const& type, IString const& href)
{
    QORVA_FRAME();
    XTrace::Info("Getting list {0,s} instances...", FormatArgs(type));
    List<Json>* documents = BeginType(type);
    if (documents == nullptr)
        return false;
    for (String* cluster : _clusterNames) {
        XTrace::Info("Getting instances of {0,s} for cluster {1,s}...", FormatArgs(type, *cluster));
        // The name is encoded because it becomes a query value, where a space or "&" in it would
        // break the address.
        FixedString url("{0,s}?cluster-name={1,s}", FormatArgs(href, Encode(*cluster)));
        int status = 0;
        CanBeNullOwner<Json> answer(GetRest(url, status, RequestTimeoutSeconds, false).Release());
        if (answer.IsNull())
            return false;
        XTrace::Info(JsonForTrace(*answer));
        Json* list = FindInstanceList(type, *answer);
        if (list == nullptr)
            return false;
        XTrace::Info("{0,s} instances: {1,n}", FormatArgs(type, list->_items.Count()));
        // The cluster is passed along because ReadInstances then takes it from here and not from
        // the list's items.
        if (!ReadInstances(type, *answer, *list, *documents, cluster))
            return false;
    }
    _collection.EndType();
    return true;
}

bool StrelvoTarget::ReadInstances(IString const& type, Json& answer, Json& list, List<Json>& documents,
                                  String const* loopCluster)
{
    // One item's node at a time: a list of a hundred thousand volumes stays on its tape.
    return list._items.VisitEach([&](Json& element) {
        if (IsClosing())
            return false;
        String href, name, cluster;
        // Both texts are required: the href leads to the detail, and the name labels the document
        // and the performance object. One item without them ends the run.
        if (!JsonText(element, "href", href) || !JsonText(element, "name", name)) {
            XTrace::Error("Unexpected format of the instance list");
            UnexpectedJsonError(answer,
                                FixedString("\"href\" and \"name\" texts for one of its {0,s}", FormatArgs(type)));
            return false;
        }
        // When the list was asked for by cluster, that cluster is the owner. Otherwise "sys-name"
        // is read if present; if it is missing the cluster stays empty, and GetInstanceDetail may
        // still fill it from the detail.
        if (loopCluster != nullptr) {
            element.AddChildPropertyString("sys-name", *loopCluster);
            cluster = *loopCluster;
        } else {
            JsonText(element, "sys-name", cluster);
        }
        // Separates "read" from "skipped": GetInstanceDetail returns true in both cases and sets
        // this only when a document was added. Without it a skipped instance would still get a
        // performance object.
        bool kept = false;
        if (!GetInstanceDetail(type, href, name, cluster, documents, kept))
            return false;
        // An instance whose detail was not found has no document, and no performance either.
        if (kept && !IsThisAVolumeWithNoNaaThatShouldBeIgnored(type, documents) &&
            !AddPerfObject(type, href, name, cluster, answer))
            return false;
        // Read and checked: the document goes to the collection's file.
        return WriteDocuments(documents);
    });
}

// Reads one instance and appends its document to the list. The cluster goes in and out: if it
// comes in empty, it may be filled from the document for the performance object that follows.
// False ends the run; an instance that was not found gives true with kept untouched.
bool StrelvoTarget::GetInstanceDetail(IString const& type, IString const& href, IString const& name, String& cluster,
                                      List<Json>& documents, bool& kept)
{
    XTrace::Info("Getting instance of {0,s}: {1,s}", FormatArgs(type, name));
    // Collected here for the older firmware mode, which loops over these names for the types read
    // later.
    if (type == StaticString("clusters"))
        _clusterNames.Add(new String(name));
    // The query narrows the request to the owning cluster. When the cluster is not known the href
    // is used as it stands.
    FixedString url = cluster.empty() ? FixedString(href)
                                      : FixedString("{0,s}?cluster-name={1,s}", FormatArgs(href, Encode(cluster)));
    int status = 0;
    CanBeNullOwner<Json> document(GetRest(url, status, RequestTimeoutSeconds, true).Release());
    if (IsClosing())
        return false;
    if (document.IsNull()) {
        // Only a 400 means that this one object is missing. For other failures GetRest has already
        // raised the error.
        if (status != 400)
            return false;
        XTrace::Info("Will skip this instance as object not found.");
        return true;
    }
    // The reply itself is kept whole; these properties are added so that a reader knows its type
    // and name without the list.
    document->AddChildPropertyString("TypeName", type);
    document->AddChildPropertyString("Instance", name);
    if (!cluster.empty()) {
        document->AddChildPropertyString("ClusterName", cluster);
    } else {
        Json* content = JsonMember(*document, "content", Json::TypeObject);
        Json* sysId = content != nullptr ? JsonMember(*content, "sys-id", Json::TypeArray) : nullptr;
        // The second item of "sys-id" is taken as the cluster name: ["id", "clusterA", 1] gives
        // "clusterA". The count is tested first, then the item's type, since a number there would
        // hold no text.
        if (sysId != nullptr && sysId->_items.Count() > 1 && sysId->_items[1]->_type == Json::TypeString) {
            XTrace::Info("Setting cluster from sysid");
            cluster = sysId->_items[1]->_stringValue;
            document->AddChildPropertyString("ClusterName", cluster);
        }
    }
    // Has to come before the release below, after which the owner no longer holds the document.
    if (type == StaticString("tdv"))
        CaptureTdvInfo(*document);
    else if (type == StaticString("clusters"))
        CaptureClusterInfo(name, *document);
    documents.Add(document.Release());
    kept = true;
    return true;
}

// Notes an instance for the performance phase; nothing is requested yet. True also covers the
// instances that get no object, because their type has no entity or their href has no slash. False
// means a known entity without a cluster, which ends the run.
bool StrelvoTarget::AddPerfObject(IString const& type, IString const& href, IString const& name,
                                  String const& cluster, Json& answer)
{
    PerfEntity* entity = _perfEntities.GetItem(type);
    if (entity == nullptr)
        return true;
    std::string link = string_span(href).std_str();
    size_t slash = link.rfind('/');
    if (slash == std::string::npos)
        return true;
    // The index is the number after the last slash: an href ending in "/volumes/17" gives 17. The
    // performance request sends it as entity-index.
    int32_t index = static_cast<int32_t>(std::strtol(link.c_str() + slash + 1, nullptr, 10));
    // A cluster belongs to itself, so its own name serves as the owner. The other types use the
    // cluster found in the list or in the detail.
    String const& owner = type == StaticString("clusters") ? String(name) : cluster;
    if (owner.empty()) {
        XTrace::Error("Entity returned without sysname property.  Do not know the cluster for this entity.");
        UnexpectedJsonError(answer, FixedString("cluster (\"sys-name\") for one of its {0,s}", FormatArgs(type)));
        return false;
    }
    _perfObjects.Add(new PerfObject(entity, owner, name, index));
    return true;
}

// True only for a volume whose "naa-name" is present and empty. A volume without that member is
// not ignored, and neither is one with a name in it. The volume's document is still written to the
// collection; only its performance is left out.
bool StrelvoTarget::IsThisAVolumeWithNoNaaThatShouldBeIgnored(IString const& type, List<Json>& documents)
{
    if (!(type == StaticString("volumes")) || documents.Count() == 0)
        return false;
    // The last document is the one just read, because ReadInstances asks before WriteDocuments
    // clears the list.
    Json* content = JsonMember(*documents[documents.Count() - 1], "content", Json::TypeObject);
    Json* naa = content != nullptr ? JsonMember(*content, "naa-name", Json::TypeString) : nullptr;
    return naa != nullptr && naa->_stringValue.empty();
}

// Takes the versions from the "tdv" detail. Anything missing is only logged: the run goes on, and
// _pre42 keeps its value, which is false from the constructor.
void StrelvoTarget::CaptureTdvInfo(Json& document)
{
    Json* content = JsonMember(document, "content", Json::TypeObject);
    if (content == nullptr) {
        XTrace::Error("TDV did not have content child");
        return;
    }
    if (JsonText(*content, "sw-version", _tdvSoftwareVersion)) {
        XTrace::Info("TDV software version: {0,s}", FormatArgs(_tdvSoftwareVersion));
        std::string version = string_span(_tdvSoftwareVersion).std_str();
        size_t first = version.find('.');
        size_t second = first == std::string::npos ? std::string::npos : version.find('.', first + 1);
        // The version is judged only if it has two dots. "4.2" alone leaves the mode as it was.
        if (second != std::string::npos) {
            int major = std::atoi(version.substr(0, first).c_str());
            int minor = std::atoi(version.substr(first + 1, second - first - 1).c_str());
            // Compared as numbers, not as text: "4.1.0" gives 4 and 1 and sets the older mode,
            // "3.9.1" does so by its major part, and "4.10.0" gives minor 10 and does not.
            _pre42 = major < 4 || (major == 4 && minor < 2);
            if (_pre42)
                XTrace::Info("Operating in pre-4.2 firmware mode.");
        }
    } else {
        XTrace::Error("TDV does not have a sw-version property");
    }
    if (JsonText(*content, "restapi-protocol-version", _tdvRestApiVersion))
        XTrace::Info("TDV REST API version: {0,s}", FormatArgs(_tdvRestApiVersion));
    else
        XTrace::Error("TDV does not have a restapi-protocol-version property");
}

// Serves the trace alone: the serial number is logged and not stored, and a cluster without one is
// collected like the others.
void StrelvoTarget::CaptureClusterInfo(IString const& name, Json& document)
{
    Json* content = JsonMember(document, "content", Json::TypeObject);
    if (content == nullptr) {
        XTrace::Error("Cluster did not have content child");
        return;
    }
    String serial;
    if (JsonText(*content, "sys-psnt-serial-number", serial))
        XTrace::Info("Cluster {0,s} sys-psnt-serial-number: {1,s}", FormatArgs(name, serial));
    else
        XTrace::Error("Cluster does not have a sys-psnt-serial-number property");
}

} // namespace Qorva
