/*
 * Signs in to a storage array over HTTPS, works out its firmware generation and drives the first
 * job as far as listing the archives. Authenticate calls the steps in a fixed order, because each
 * one needs what the one before it stored: the session, then the basic information and
 * _generation, then the instances and the serial number. Requests after the login go through
 * GetRest, which takes its own reference to the session under _sessionLock, since the close job
 * may drop the shared one at any moment. Failures pass through RaiseError, which stays silent once
 * the run is closing, so callers simply return false.
 */
#include "TargetFramework/Targets/Arrays/ArvelArrayTarget.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "Core/Framework/Exception.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Json/Json.h"
#include "Core/Net/Http/HttpFailure.h"
#include "Core/Net/Http/HttpSession.h"
#include "Core/Net/Http/RedirectRefusal.h"
#include "Core/Net/Http/Url.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "FileFormats/Zelvan/ZelvanManifest.h"
#include "Core/Framework/Credentials.h"
#include "TargetFramework/Framework/TargetManager.h"
#include "TargetFramework/Messaging/TargetCallback.h"
#include "TargetFramework/Targets/Arrays/ArrayJson.h"
#include "VmSoap/Ostiv_Target_ostivconfig.h"

namespace Qorva {

namespace {

char const* const AcceptJson = "application/json";
// The line break belongs to the value, which is assigned to the session's custom headers as it
// stands.
char const* const RestClientHeader = "X-KAPRIN-REST-CLIENT: true\r\n";
// The colon and the space are part of the match in TakeCsrfToken, so what follows them on the line
// is the token itself.
char const* const TokenHeader = "KAPRIN-CSRF-TOKEN: ";
// "The Arvel storage array redirected its login to ..., which was refused: ..."
constexpr int MsgLoginRedirectRefused = 227;
// "The Arvel storage array ... could not be read: ..."
constexpr int MsgNotRead = 268;
// "The Arvel storage array ... answered its login with HTTP ..., a redirect to '...'."
constexpr int MsgLoginRedirected = 276;

char const* const Pre42Text = "Arvel array {0,s} is running a firmware version prior to 4.2 and is not currently "
                              "supported.\nSupport for pre-4.2 firmware is comming soon.";

// One "%i" conversion: optional sign, then 0x-hex, 0-octal or decimal digits.
bool ReadCInteger(std::string const& text, size_t& at, int& value)
{
    // Works on a copy of the position: `at` and `value` are written only on success, so a failed
    // read leaves the caller's defaults in place.
    size_t i = at;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int base = 10;
    // "0x" counts as a hex prefix only when a hex digit follows. "0x1F" gives 31, while a bare
    // "0x" falls to the octal branch, gives 0 and stops at the "x".
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
        base = 16;
        i += 2;
    } else if (i < text.size() && text[i] == '0') {
        // The leading 0 is not skipped: it is read as the first digit, so a plain "0" is a valid
        // number. "010" gives 8.
        base = 8;
    }
    long long number = 0;
    size_t first = i;
    for (; i < text.size(); ++i) {
        int digit;
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isdigit(c))
            digit = c - '0';
        else if (base == 16 && std::isxdigit(c))
            digit = std::tolower(c) - 'a' + 10;
        else
            break;
        // Ends an octal number at an 8 or a 9: "08" gives 0 and leaves `at` on the "8".
        if (digit >= base)
            break;
        // Once the value reaches the int maximum it stops growing, but the remaining digits are
        // still consumed. That keeps `number` far from overflowing and leaves `at` behind the
        // whole number.
        if (number < 0x7fffffffLL)
            number = number * base + digit;
    }
    // No digit was read, for instance on empty text or a sign alone.
    if (i == first)
        return false;
    // The last step can overshoot the maximum, so the value is clamped before the cast. The lowest
    // result is therefore -2147483647.
    if (number > 0x7fffffffLL)
        number = 0x7fffffffLL;
    value = static_cast<int>(negative ? -number : number);
    at = i;
    return true;
}

} // namespace

char const* const ArvelArrayTarget::EntriesList = "\"entries\" list";

// Generation 0 stands for a version not yet known. If the constructor throws, the destructor does
// not run; the members already built clean up after themselves.
ArvelArrayTarget::ArvelArrayTarget(NeverNull<TargetManager> const& manager, IString const& address, bool pre42)
    : ArvelTarget(manager, address), _document(Json::GetRootNode().Release()), _progress(0),
      _progressTotal(ProgressTotal), _displayName(address), _generation(0), _pre42(pre42), _major(0), _minor(0)
{
    // No target without an id (the draw logged why), and so before anything is collected.
    if (!ZelvanManifest::GetInstanceUniqueId(_instanceId))
        throw Exception(string_span(""));
}

ArvelArrayTarget::~ArvelArrayTarget()
{
    XTrace::Info("Deleting Arvel Target");
    _archives.Clear();
    _collectionFile.Close();
}

void ArvelArrayTarget::FillConfiguration(NeverNull<Ostiv_Target_ostivconfig> const& config)
{
    config->Type = String("arvel");
    config->Address = _address;
    // There are no credentials until Authenticate has cloned them. Only the user name goes into
    // the configuration, not the password.
    if (!_credentials.IsNull())
        config->Username = _credentials->_userName;
}

// Drops the target's reference to the session. A request in flight keeps its own, taken in
// EstablishSession or CurrentSession, and later calls to CurrentSession find none.
void ArvelArrayTarget::OnThreadClosing()
{
    XTrace::Info("Closing Arvel Session");
    Shared<Http::Session> dropped;
    {
        // `dropped` is declared outside this block, so if it holds the last reference the session
        // is destroyed after the lock is released, not while it is held.
        StackLock guard(_sessionLock);
        dropped = _session;
        _session.reset();
    }
}

// Versions 4.0 and 4.1 give 1, 4.2 to 4.4 give 2, and 4.5 or anything from 5 up gives 3. A major
// below 4, which includes the 0 of an unreadable version, keeps `current`.
int ArvelArrayTarget::GenerationFor(int major, int minor, int current)
{
    if (major > 4)
        return 3;
    if (major < 4)
        return current;
    if (minor <= 1)
        return 1;
    return minor <= 4 ? 2 : 3;
}

// Reads only the first two parts: "4.2.1" gives 4 and 2, and the rest is ignored. A part that
// cannot be read leaves its output untouched, so the caller must set both to 0 first.
void ArvelArrayTarget::ParseSoftwareVersion(IString const& text, int& major, int& minor)
{
    std::string value = string_span(text).std_str();
    size_t at = 0;
    // White space is skipped before each number, as "%i" does.
    while (at < value.size() && std::isspace(static_cast<unsigned char>(value[at])))
        ++at;
    if (!ReadCInteger(value, at, major))
        return;
    if (at < value.size() && value[at] == '.') {
        ++at;
        while (at < value.size() && std::isspace(static_cast<unsigned char>(value[at])))
            ++at;
        // The result is ignored on purpose of the format: for "4." the major stands and the minor
        // keeps the caller's value.
        ReadCInteger(value, at, minor);
    }
}

// ".." is refused anywhere in the text, so "a..b" fails as well as "../a".
bool ArvelArrayTarget::IsSafePathPart(IString const& text)
{
    std::string value = string_span(text).std_str();
    if (value.empty() || value.find("..") != std::string::npos)
        return false;
    // The bytes must be unsigned: as signed chars, those from 0x80 up would be negative, fall
    // below 0x20 and make non-ASCII names fail.
    for (unsigned char c : value)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------
// The run

void ArvelArrayTarget::Authenticate(CanBeNull<Credentials> const& credentials)
{
    QORVA_FRAME();
    _startTime = DateTime::UtcNow();
    XTrace::Info("Establishing Arvel connection...");
    if (credentials.IsNull()) {
        XTrace::Error("Arvel requires credentials.");
        throw Exception(string_span(""));
    }
    // The target keeps its own clone, which the login and FillConfiguration use after this call.
    _credentials.Assign(CanBeNullTransfer<Credentials>(credentials->Clone().Release()));

    // A step can succeed although the run was stopped meanwhile, so closing is tested after it as
    // well. That way no further step starts.
    if (!EstablishSession() || IsClosing())
        return;
    // Progress is counted out of ProgressTotal, which is 1000: 10 is one percent, and the 90
    // further down is nine.
    SendProgress(10, StaticString("Connected to Arvel array"));
    if (!GetBasicSystemInfo() || IsClosing())
        return;
    // Must come after GetBasicSystemInfo, which sets _generation. Generation 1 means 4.0 or 4.1,
    // and it goes on only when the target was created with pre42.
    if (!_pre42 && _generation == 1) {
        XTrace::Error("VX-667 Pre-4.2 Firmware for Arvel is not current supported server-side.");
        RaiseError(CausePre42, FixedString(Pre42Text, FormatArgs(_address)));
        return;
    }
    SendProgress(13, StaticString("Getting instances.."));
    if (!GetInstances() || IsClosing())
        return;
    SendProgress(90, StaticString("Getting serial number..."));
    // The name is overloaded on const. Here the target is not const, so this is the private method
    // returning bool, not the public getter of the stored number.
    if (GetSerialNumber())
        PhaseGetListOfArchives();
}

// Sends the login and repeats it for a followed redirect. Each turn ends in TakeLogin, in a raised
// error, or in FollowLoginRedirect moving the session and `current` to the next address.
bool ArvelArrayTarget::EstablishSession()
{
    QORVA_FRAME();
    if (_credentials.IsNull()) {
        XTrace::Error("Credentials are required for Arvel.");
        throw Exception(string_span(""));
    }
    Shared<Http> engine = StaticState::GetHttp();
    FixedString url("https://{0,s}/api/types/loginSessionInfo", FormatArgs(_address));
    Url parsed(url);
    if (!parsed._valid) {
        XTrace::Error("Arvel Invalid URL: {0,s}", FormatArgs(ShownAddress(url)));
        RaiseError(CauseInvalidUrl, FixedString(Strings::Table[76], FormatArgs(ShownAddress(url))));
        return false;
    }
    Shared<Http::Session> session(new Http::Session(parsed, engine));
    // The array's own certificate is checked against the default trust store with the host
    // check: a user who trusts it adds it there; the meta tag's chain is for our services.
    session->_useDefaultTrustStore = true;
    session->_customHeaders = String(RestClientHeader);
    session->_rateFloor = ReplyRateFloor;
    if (_replyTimeoutSeconds > 0)
        session->_timeoutSeconds = _replyTimeoutSeconds;
    {
        // The session is published before the first request, so OnThreadClosing can drop it during
        // the login. The local reference keeps it alive for this loop.
        StackLock guard(_sessionLock);
        _session = session;
    }

    String current(url);
    // Every address the login (with the password) went to: none is sent it twice.
    std::vector<Url> sent;
    // Runs at most twice with MaxLoginRedirects at 1: the first login and one redirected login.
    for (;;) {
        if (IsClosing())
            return false;
        XTrace::Info("Getting...{0,s}", FormatArgs(ShownAddress(current)));
        // Result and sink are new for each request, so nothing of a redirect's reply reaches the
        // next one.
        Http::WebResult result;
        result._returnAsChain = true;
        Http::JsonBodySink sink(ReplyBudget);
        result._bodySink = &sink;
        session->Get(result, StaticString(AcceptJson), *_credentials);
        // Recorded before the reply is judged, because FollowLoginRedirect compares the new
        // address with this list and counts its entries.
        sent.push_back(Url(current));
        _stats.Count(result);
        XTrace::Info("GET response status: {0,n}", FormatArgs(result._status));
        // Tested ahead of the status so that the fingerprint is logged. More than one address in
        // `sent` means that a redirected address gave the answer.
        if (!result._refusedCertificateFingerprint.empty()) {
            XTrace::Error("The certificate of the Arvel array {0,s} was refused at {1,s}; its SHA-256 fingerprint is {2,s}.",
                          FormatArgs(_address, ShownAddress(current), result._refusedCertificateFingerprint));
            RaiseLoginFailure(result, current, sent.size() > 1);
            return false;
        }
        // Only a 302 is followed. Other redirect statuses, such as 301 or 307, end as a login
        // failure below.
        if (result._status == 302) {
            if (!FollowLoginRedirect(*session, result, sent, current))
                return false;
            continue;
        }
        // A refused body carries no usable status, so the sink is asked too. TakeLogin then finds
        // no document and reports the sink's cause.
        if (result._status == 200 || sink.Refused())
            return TakeLogin(result, sink);
        XTrace::Error("Arvel unexpected server error: {0,n}", FormatArgs(result._status));
        String body = BodyForLog(result);
        if (!body.empty())
            XTrace::Info(body);
        RaiseLoginFailure(result, current, sent.size() > 1);
        return false;
    }
}

namespace {

// Why the session did not take a Location that holds no credentials.
RedirectRefusal ChangePathRefusal(Url const& location)
{
    if (!location._valid)
        return RedirectRefusal::NotValid;
    return location._https ? RedirectRefusal::OtherServer : RedirectRefusal::NotHttps;
}

// Host names do not depend on case, so both sides are lowered before they are compared.
std::string LowerHost(Url const& url)
{
    std::string host = string_span(url._host).std_str();
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    return host;
}

// Another port of the array's own host is the array (its login may move to another port).
bool SameHost(Url const& one, Url const& other)
{
    // An invalid address matches nothing, not even another invalid one.
    return one._valid && other._valid && LowerHost(one) == LowerHost(other);
}

bool SameAddress(Url const& one, Url const& other)
{
    return SameHost(one, other) && one._https == other._https && one._port == other._port &&
           one._path == other._path;
}

} // namespace

// Checks the Location and, when it passes, leaves the session and `currentUrl` on the new address
// for the caller's next turn. `sent` must already hold the address just tried, since its first
// entry is taken as the array's own.
bool ArvelArrayTarget::FollowLoginRedirect(Http::Session& session, Http::WebResult const& result,
                                           std::vector<Url>& sent, String& currentUrl)
{
    if (result._location.empty()) {
        XTrace::Error("Expected Location in server response");
        RaiseUnreadable(CauseConnection, ReplyFaultCause(ReplyFault::NoLocation, String()));
        return false;
    }
    // Messages and traces use this shown form; the raw Location serves only for the checks and the
    // move itself.
    String const shown = ShownAddress(result._location);
    XTrace::Info("Redirecting...");
    XTrace::Info("The Arvel login was redirected with HTTP {0,n} to {1,s}", FormatArgs(result._status, shown));
    // Said when it happens, whether followed or not; the run goes on or ends by what follows.
    if (!IsClosing())
        SendNotice(FixedString(Strings::Table[MsgLoginRedirected],
                               FormatArgs(_address, result._status, String(HttpStatusMeaning(result._status)), shown)));
    // The login carries the password: a Location holding credentials is refused before the
    // session looks at it, whatever else is wrong with it; then one on another server.
    Url const location(result._location);
    RedirectRefusal refusal = RefuseRedirect(location, result._location);
    // Compared with the first address, not the latest, so a chain cannot drift to another host. An
    // earlier refusal keeps its own reason.
    if (refusal == RedirectRefusal::None && !SameHost(location, sent.front()))
        refusal = RedirectRefusal::OtherServer;
    if (refusal != RedirectRefusal::None) {
        RaiseRedirectRefused(shown, refusal);
        return false;
    }
    // Neither the password twice to one address, nor along a chain.
    for (Url const& earlier : sent) {
        // Tested before the count, so a login sent from A to B and back to A is reported as a loop
        // rather than as one redirect too many.
        if (SameAddress(earlier, location)) {
            XTrace::Error("The Arvel login was redirected back to {0,s}, where it was already sent.", FormatArgs(shown));
            RaiseUnreadable(CauseConnection, ReplyFaultCause(ReplyFault::RedirectLoop, shown));
            return false;
        }
    }
    // `sent` holds one address at the first redirect, and 1 > 1 lets it pass. At the second it
    // holds two and the login is given up.
    if (static_cast<int>(sent.size()) > MaxLoginRedirects) {
        XTrace::Error("The Arvel login was redirected again, to {0,s}; it follows {1,n} redirect at most.",
                      FormatArgs(shown, MaxLoginRedirects));
        RaiseUnreadable(CauseConnection, ReplyFaultCause(ReplyFault::RedirectAgain, shown));
        return false;
    }
    // Comes last because it changes the session: every refusal above leaves the session where it
    // was.
    if (!session.ChangePath(result._location, true)) {
        RaiseRedirectRefused(shown, ChangePathRefusal(location));
        return false;
    }
    currentUrl = result._location;
    return true;
}

void ArvelArrayTarget::RaiseRedirectRefused(IString const& shown, RedirectRefusal refusal)
{
    XTrace::Error("The Arvel login was redirected to {0,s}, which is refused: {1,s}.",
                  FormatArgs(shown, RedirectRefusalText(refusal)));
    RaiseError(CauseConnection,
               FixedString(Strings::Table[MsgLoginRedirectRefused], FormatArgs(shown, RedirectRefusalText(refusal))));
}

bool ArvelArrayTarget::TakeLogin(Http::WebResult& result, Http::JsonBodySink& sink)
{
    std::unique_ptr<Json> document = sink.TakeDocument();
    // Reached for a refused body as well as for a 200 without a usable document; the sink knows
    // which it was.
    if (document == nullptr) {
        String const why = sink.FaultCause();
        XTrace::Error("The Arvel login was answered 200 with a reply that is no login: {0,s}.", FormatArgs(why));
        RaiseUnreadable(CauseConnection, why);
        return false;
    }
    // The list only has to be present; how many entries it holds is not checked here.
    if (JsonMember(*document, "entries", Json::TypeArray) == nullptr) {
        XTrace::Error("The Arvel login was answered 200 with JSON that is no login (no entries list).");
        XTrace::Info(JsonForTrace(*document));
        RaiseNotTheAnswer(String(EntriesList), CauseConnection);
        return false;
    }
    XTrace::Info("Session esablished with arvel");
    // A missing token is only logged and does not fail the login.
    TakeCsrfToken(result);
    return true;
}

void ArvelArrayTarget::TakeCsrfToken(Http::WebResult const& result)
{
    std::string prefix(TokenHeader);
    for (String* line : result._headerLines) {
        std::string text = string_span(*line).std_str();
        // A line shorter than the prefix simply does not match. The first matching line wins.
        if (text.compare(0, prefix.size(), prefix) != 0)
            continue;
        // The header line may still end in its line break, which must not become part of the
        // token.
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
            text.pop_back();
        _csrfToken = String(text.substr(prefix.size()));
        return;
    }
    XTrace::Error("Warning:  No _KAPRIN_CSRF_TOKEN in the headers.");
}

Shared<Http::Session> ArvelArrayTarget::CurrentSession()
{
    Shared<Http::Session> session;
    {
        // Copied under the lock because OnThreadClosing may reset _session at the same time. The
        // caller then works on its copy without the lock.
        StackLock guard(_sessionLock);
        session = _session;
    }
    // No session while closing is normal and returns null, which the caller must test. GetRest
    // turns it into "the run was stopped".
    if (!session && !IsClosing()) {
        XTrace::Error("Arvel Sesion is not valid!");
        throw Exception(string_span(""));
    }
    return session;
}

// String literals select this overload. The address is the only argument given to the format, so
// {0,s} is the one placeholder it can fill.
CanBeNullTransfer<Json> ArvelArrayTarget::GetRest(char const* format, int& status, String& why)
{
    return GetRest(FixedString(format, FormatArgs(_address)), status, why);
}

CanBeNullTransfer<Json> ArvelArrayTarget::GetRest(IString const& url, int& status, String& why)
{
    QORVA_FRAME();
    // Stays 0 when no request was made, so the caller can tell that from an HTTP status.
    status = 0;
    Shared<Http::Session> session = CurrentSession();
    if (!session) {
        why = String("the run was stopped");
        return CanBeNullTransfer<Json>();
    }
    Http::WebResult result;
    result._returnAsChain = true;
    Http::JsonBodySink sink(ReplyBudget);
    result._bodySink = &sink;
    if (!session->ChangePath(url, true)) {
        XTrace::Error("GET request: {0,s} Failed status={1,n}", FormatArgs(ShownAddress(url), status));
        why = String(Strings::Table[231]);
        return CanBeNullTransfer<Json>();
    }
    session->_customHeaders = String(RestClientHeader);
    // Unlike the login, this request does not pass the credentials.
    session->Get(result, StaticString(AcceptJson), String());
    _stats.Count(result);
    status = result._status;
    // A successful reply was read as it came; one that is no usable JSON, or whose document
    // passed the budget, is said as such (its status is then none).
    if (sink.Refused()) {
        XTrace::Error("Parsing JSON error");
        why = sink.FaultCause();
        return CanBeNullTransfer<Json>();
    }
    // Set before the 422 branch, so a 422 document reaches the caller together with its cause.
    if (status != 200)
        why = HttpFailureCause(result);
    if (status == 200) {
        std::unique_ptr<Json> document = sink.TakeDocument();
        if (document != nullptr)
            return CanBeNullTransfer<Json>(document.release());
        why = ReplyFaultCause(ReplyFault::NotJson, String());
        return CanBeNullTransfer<Json>();
    }
    // The body of a 422 is handed back so the caller can trace it. The caller must therefore test
    // `status` as well as the document.
    if (status == 422) {
        XTrace::Error("GET request: {0,s} Failed status={1,n}", FormatArgs(ShownAddress(url), status));
        ReplyFault fault = ReplyFault::NotJson;
        Json* document = ParseReplyJson(result, ReplyBudget, fault).Release();
        // Text that is not JSON comes back as a node of invalid type, not as null. It is held by a
        // raw pointer here, so it has to be deleted by hand. `why` keeps the HTTP cause.
        if (document->_type == Json::TypeInvalid) {
            delete document;
            XTrace::Error("Parsing JSON error");
            return CanBeNullTransfer<Json>();
        }
        return CanBeNullTransfer<Json>(document);
    }
    XTrace::Error("GET request: {0,s} Failed status={1,n}", FormatArgs(ShownAddress(url), status));
    XTrace::Error(BodyForLog(result));
    return CanBeNullTransfer<Json>();
}

bool ArvelArrayTarget::GetBasicSystemInfo()
{
    QORVA_FRAME();
    XTrace::Info("Getting basic system information...");
    int status = 0;
    String why;
    CanBeNullOwner<Json> document(
        GetRest("https://{0,s}/api/types/basicSystemInfo/instances", status, why).Release());
    if (document.IsNull()) {
        XTrace::Error("Unexpected server response");
        RaiseUnreadable(CauseUnexpectedResponse, why);
        return false;
    }
    // Only a 422 gets here, since GetRest returns a document for 200 and 422 alone.
    if (status != 200) {
        XTrace::Error("Unexpected server error: {0,n}", FormatArgs(status));
        XTrace::Info(JsonForTrace(*document));
        RaiseUnreadable(CauseUnexpectedResponse, why);
        return false;
    }
    XTrace::Info(JsonForTrace(*document));
    // Must be stored before GetSoftwareVersion runs, because BasicInfoContent throws when it is
    // null.
    _basicSystemInfo.Assign(CanBeNullTransfer<Json>(document.Release()));
    // Its outcome is not checked: without a readable version the run goes on with _generation
    // unchanged.
    GetSoftwareVersion();
    return true;
}

void ArvelArrayTarget::GetSoftwareVersion()
{
    Json* content = BasicInfoContent();
    if (content == nullptr)
        return;
    String version;
    if (!JsonText(*content, "softwareVersion", version)) {
        XTrace::Error("softwareVersion null in the basic system info.");
        return;
    }
    // ParseSoftwareVersion leaves unread parts alone, so these zeros are what an unreadable
    // version ends up as.
    int major = 0;
    int minor = 0;
    ParseSoftwareVersion(version, major, minor);
    _major = major;
    _minor = minor;
    _generation = GenerationFor(major, minor, _generation);
}

// The node returned still belongs to _basicSystemInfo: callers must not delete it, nor use it
// after that document is replaced.
Json* ArvelArrayTarget::BasicInfoContent()
{
    if (_basicSystemInfo.IsNull()) {
        XTrace::Error("_basicSystemInfo cannot be null here.");
        throw Exception(string_span(""));
    }
    Json* entries = JsonMember(*_basicSystemInfo, "entries", Json::TypeArray);
    // Exactly one entry is accepted; an empty list or several entries count as an unexpected
    // format.
    Json* content = entries != nullptr && entries->_items.Count() == 1
                        ? JsonMember(*entries->_items[0], "content", Json::TypeObject)
                        : nullptr;
    if (content == nullptr) {
        XTrace::Error("Unexpected JSON format of basic system info");
        XTrace::Info(JsonForTrace(*_basicSystemInfo));
    }
    return content;
}

// ---------------------------------------------------------------------------------------
// Reports

void ArvelArrayTarget::SendProgress(int progress, IString const& text)
{
    // The value is stored, so a later SendProgressUpdate can change the text alone and repeat the
    // last progress.
    _progress = progress;
    SendProgressUpdate(text);
}

void ArvelArrayTarget::SendProgressUpdate(IString const& text)
{
    ProgressUpdate* update = new ProgressUpdate(this, _progress, _progressTotal);
    update->_text = FixedString(text);
    // Ownership of the update passes on here, so it is not deleted in this method.
    OnProgressUpdate(NeverNullTransfer<ProgressUpdate>(update));
}

// The Raise helpers all end here, so the closing test covers them too and leaves _status untouched
// for a stopped run.
void ArvelArrayTarget::RaiseError(int cause, IString const& text)
{
    // A stopped run ends silently: what failed after the stop is the stop's doing.
    if (IsClosing()) {
        XTrace::Info("Arvel run stopped; error {0,n} not reported.", FormatArgs(cause));
        return;
    }
    _status = 4;
    // The cause is added to the fatal bit: CausePre42, 5007 or 0x138F, is reported as 0x2000138F.
    OnCommunicationError(GenerateError(FatalBit + cause, text));
}

void ArvelArrayTarget::RaiseUnreadable(int cause, IString const& why)
{
    RaiseError(cause, FixedString(Strings::Table[MsgNotRead], FormatArgs(_address, why)));
}

void ArvelArrayTarget::RaiseNotTheAnswer(IString const& missing, int cause)
{
    RaiseUnreadable(cause, ReplyFaultCause(ReplyFault::NotTheAnswer, missing));
}

void ArvelArrayTarget::RaiseLoginFailure(Http::WebResult const& result, IString const& address, bool redirected)
{
    // After a redirect the answer is the other address's, and the user looks there.
    if (redirected)
        RaiseUnreadable(CauseConnection, FixedString("at '{0,s}', where its login was redirected, {1,s}",
                                                     FormatArgs(ShownAddress(address), HttpFailureCause(result))));
    else
        RaiseUnreadable(CauseConnection, HttpFailureCause(result));
}

// ---------------------------------------------------------------------------------------
// Range request

PromptForArchiveRangeMsg::PromptForArchiveRangeMsg(NeverNull<ArvelTarget> const& target) : _target(target.ptr()) {}

// The message holds a plain pointer and does not own the target, so the target must still exist
// when this runs.
void PromptForArchiveRangeMsg::ProcessCustomMsg(NeverNull<TargetManager> const& manager)
{
    manager->OnArvelArchivesAvailable(NeverNull<ArvelTarget>(_target));
}

} // namespace Qorva
