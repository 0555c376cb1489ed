// The connection's side of the collection service's protocol: negotiation with its redirects,
// the connection sequence, sessions, the failure count, the give-up and the message log.
#include <algorithm>
#include <cstdlib>

#include "Core/Framework/Context.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "Core/Net/Http/HttpFailure.h"
#include "Core/Net/Http/HttpSession.h"
#include "Core/Net/Http/HttpTraceBody.h"
#include "Core/Net/Http/RedirectRefusal.h"
#include "Core/Net/Http/Url.h"
#include "Core/Net/Ssl/SslCertificate.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "VmSoap/Ostiv_Operation_NegotiateProtocol_ostivsrv.h"
#include "WebServices/OstivProtocol.h"
#include "WebServices/OstivWebServiceConnection.h"
#include "WebServices/WebServiceAddress.h"

namespace Qorva {

namespace {

// Negotiates with the collection service over SOAP, follows the addresses it hands back, and gives
// the connection up once when that fails. Two loops nest: the outer one follows an address named
// inside a successful reply, the inner one follows HTTP 301 answers, and both put their hops to
// _redirects, so one chain covers both kinds. Outcomes travel through members rather than return
// values: _connected and _redirect tell the outer loop how a negotiation went, while _sentTo,
// _lastCause and _lastConnectFailure have to be set before the give-up reads them for its
// callbacks.
constexpr int HttpMovedPermanently = 301;
constexpr int SocketErrorInvalidCertificate = 1000;
// These two limits count requests, so the redirects allowed are one fewer: 3 between negotiations
// and 2 by HTTP 301 within one. Together they cap a connection attempt at 4 x 3 = 12
// NegotiateProtocol requests.
constexpr int MaxNegotiations = 4;
constexpr int MaxNegotiateRequests = 3;

} // namespace

// Dereferences _fault without a check, so it may be called only for an operation that ended in
// StateFault.
void TraceFault(soapXmlBaseOperation const& operation, char const* name)
{
    XTrace::Error("{0,s} threw fault: {1,s}", FormatArgs(String(name), operation._fault->GetTagName()));
    // Whatever status carried it (a fault may come with 200 as well as 500), its words are the
    // service's reason: the trace keeps them, bounded, the console never.
    if (!operation._fault->faultstring.empty())
        XTrace::Error("Fault: {0,s}", FormatArgs(HttpTraceBody(operation._fault->faultstring)));
}

// Builds the cause shown to the user from the transport's words alone: an empty _cause gives "it
// answered with a SOAP fault", and any other text takes the place of "it answered".
String FaultCause(soapXmlBaseOperation const& operation)
{
    // The fault's own text stays in the trace: a server's words never reach the console.
    String const base = operation._cause.empty() ? String("it answered") : operation._cause;
    return String(FixedString("{0,s} with a SOAP fault", FormatArgs(base)));
}
void OstivWebServiceConnection::DropSession()
{
    _session.reset();
}

// Replaces the current session with one bound to this address. Everything set on the old session
// is lost with it, so per-request settings such as the custom headers have to be applied again
// after this call.
void OstivWebServiceConnection::NewSession(Url const& url)
{
    _session = Shared<Http::Session>(new Http::Session(url, StaticState::GetHttp()));
    _session->_disableSni = 0;
    _session->_replyBound = ReplyBound;
    _session->_rateFloor = ReplyRateFloor;
    // The test flag "WebServiceReplySeconds=N" cuts the wait for a reply (tests only).
    String const replySeconds = StaticState::GetTestFlagValue(String("WebServiceReplySeconds"));
    // Text that is not a number reads as 0 and is raised to 1 second, so the flag cannot produce a
    // zero or negative wait; "20" gives 20 seconds.
    if (!replySeconds.empty())
        _session->_timeoutSeconds = std::max(1, std::atoi(replySeconds.GetPtr()));
    // The certificate is attached only when both halves are present, since a client cannot prove
    // itself in the TLS handshake without the private key.
    if (_clientCertificate->_hasPublicCertificate && _clientCertificate->_hasPrivateKey)
        _session->_clientCertificate = _clientCertificate;
}

// Returns true once the retries are used up. The count is raised before the comparison, so the
// first MaxFailures failures return false and the next one returns true; the caller has to act on
// that, as nothing is terminated here.
bool OstivWebServiceConnection::CountFailure()
{
    if (++_failureCount <= MaxFailures)
        return false;
    XTrace::Info("Maximum allowable retries reached.");
    return true;
}

// Runs its body once: later calls return at the guard, so the callbacks are not repeated. The
// state is settled before the callbacks run, so code they call already finds the connection given
// up.
void OstivWebServiceConnection::TerminateWebServiceConnection()
{
    if (IsGivenUp())
        return;
    XTrace::Info("Giving up on network connection to OSTIV web service.");
    DropSession();
    _connected = false;
    // The release store publishes the writes above it: a thread that sees _givenUp through an
    // acquire load also sees _connected as false.
    _givenUp.store(true, std::memory_order_release);
    _stop.store(true, std::memory_order_release);
    _discovery.Assign(CanBeNullTransfer<Ostiv_DiscoveryCompleteType_ostivdata>());
    _discoveryToSend = false;
    // "Unreachable" is reported only if no server ever answered. If a first server answers with a
    // redirect and the second cannot be connected to, _reached is already true and the failure is
    // reported with _lastCause instead. With neither text set, only the general error below is
    // raised.
    if (!_reached && !_lastConnectFailure.empty())
        _callback->OnOWSUnreachable(ShownAddress(_sentTo), _lastConnectFailure);
    else if (!_lastCause.empty())
        _callback->OnOWSFailed(ShownAddress(_sentTo), _lastCause, _checkpoint > 0);
    _callback->OnOWSConnectionError(_lastError == SocketErrorInvalidCertificate ? 1 : 0);
}

void OstivWebServiceConnection::TerminateWebServiceConnection(IString const& cause)
{
    // Checked here as well as in the overload below, so that a late failure cannot overwrite the
    // cause that was already reported.
    if (IsGivenUp())
        return;
    _lastCause = cause;
    TerminateWebServiceConnection();
}

// Reports _lastCause and _sentTo as they stand, so both must describe the failed attempt before
// this is called.
void OstivWebServiceConnection::SayRetrying()
{
    // The close's push is the last: its failure is said once, by the give-up that follows.
    if (_closing)
        return;
    _callback->OnOWSRetrying(ShownAddress(_sentTo), _lastCause);
}

void OstivWebServiceConnection::SayRedirected(IString const& from, IString const& target, IString const& how)
{
    XTrace::Info("Redirected from {0,s} to {1,s}: {2,s}",
                 FormatArgs(ShownAddress(from), ShownRedirectTarget(target), how));
    _callback->OnOWSRedirected(ShownAddress(from), ShownRedirectTarget(target), how);
}

// Common end of both redirect loops. Refusals and loops are reported here, while the callers trace
// TooMany themselves because their wording differs; the limit passed in serves only the text of
// the cause.
void OstivWebServiceConnection::GiveUpOnRedirect(RedirectVerdict verdict, IString const& target, int limit)
{
    RedirectRefusal const refusal = _redirects.Refusal();
    if (verdict == RedirectVerdict::Refused)
        _callback->OnOWSRedirectRefused(ShownAddress(target), refusal);
    else if (verdict == RedirectVerdict::Loop)
        XTrace::Error("Redirect loop back to {0,s}.  Cancelling web service connection.",
                      FormatArgs(ShownRedirectTarget(target)));
    DropSession();
    TerminateWebServiceConnection(RedirectNotFollowedCause(verdict, ShownRedirectTarget(target), refusal, limit));
}

void OstivWebServiceConnection::SendStartCollectorRunSession()
{
    Chosen().SendStartCollectorRunSession();
}

void OstivWebServiceConnection::SendCollectorRunData()
{
    Chosen().SendCollectorRunData();
}

void OstivWebServiceConnection::SendEndCollectorRunSession(bool userClosed)
{
    Chosen().SendEndCollectorRunSession(userClosed);
}

// Checks the configured address before anything is sent, then negotiates until the service names
// the address it was just asked at. That match is the sign that this server is the one to stay
// with.
void OstivWebServiceConnection::DoBeginConnectionBackground()
{
    QORVA_FRAME();
    XTrace::Info("Beginning OSTIV Web Service Connection to {0,s}", FormatArgs(ShownAddress(_urlText)));
    // The service knows the collector by its certificate and signature and takes no password:
    // credentials in its address are neither sent nor dropped silently.
    UserPartReading const reading = ReadUserPart(_urlText);
    if (reading == UserPartReading::UserName || reading == UserPartReading::Password) {
        XTrace::Error("The web service's address holds {0,s}, which the service takes none of: nothing is sent.",
                      FormatArgs(UserPartWords(_urlText)));
        TerminateWebServiceConnection();
        return;
    }
    // Never tried as another address, nor as one that names no host.
    AddressFault const fault = ServiceFaultBeforeUse(_urlText);
    if (fault != AddressFault::None) {
        XTrace::Error("The web service's address cannot be used: {0,s}; nothing is sent.",
                      FormatArgs(AddressFaultWords(fault)));
        // With _reached still false, this text makes the give-up report the service as
        // unreachable, with the fault in the address as the reason.
        _lastConnectFailure = String(AddressFaultWords(fault));
        TerminateWebServiceConnection();
        return;
    }
    _flushAtOnce = true;
    Url current(_url);
    String currentText(_urlText);
    _sentTo = _urlText;
    // Started once for the whole attempt, not per negotiation, so a loop that mixes 301 answers
    // with addresses named in replies can still be recognised.
    _redirects.Start(current);
    for (int negotiation = 1; negotiation <= MaxNegotiations; ++negotiation) {
        String location;
        SendNegotiateProtocol(current, currentText, location);
        // The failed negotiation has already given up and said why, so there is nothing to add
        // here.
        if (!_connected)
            return;
        // HTTP 301 answers may have moved the request, so the comparison and any relative address
        // below must start from the server that really replied.
        if (!location.empty()) {
            current = Url(location);
            currentText = location;
        }
        if (_redirect.empty()) {
            XTrace::Error("No redirect URL returned in SendNegotiateProtocol.");
            TerminateWebServiceConnection(String("its reply to the negotiation named no address"));
            return;
        }
        if (SameAddress(currentText, _redirect)) {
            // A null id means no run has been opened yet. On a reconnection the id is already
            // there, and starting again would open a second run for the same collection.
            if (GetCrsid().IsNull())
                SendStartCollectorRunSession();
            else
                XTrace::Info("Connection with OSTIV Web Service re-established.");
            return;
        }
        Url next;
        next.SetFromRelative(current, _redirect);
        String const target = next._address;
        // The client certificate and the run's data never go out without TLS, nor to an address
        // holding credentials; a chain that comes back where it was is a loop, given up at once.
        RedirectVerdict const verdict = _redirects.Next(next, _redirect, negotiation - 1, MaxNegotiations - 1);
        if (verdict != RedirectVerdict::Follow) {
            if (verdict == RedirectVerdict::Refused)
                XTrace::Error("Redirect URL is not valid: {0,s}", FormatArgs(ShownAddress(target)));
            else if (verdict == RedirectVerdict::TooMany)
                XTrace::Error("Too many redirects.  Cancelling web service connection.");
            GiveUpOnRedirect(verdict, target, MaxNegotiations - 1);
            return;
        }
        SayRedirected(currentText, target, String("its reply to the negotiation names that address"));
        currentText = target;
        current = next;
    }
}

// Sends the request and repeats it at each 301 target that may be followed. The result is left in
// _connected and _redirect; location receives the last 301 target and stays empty when there was
// none.
void OstivWebServiceConnection::SendNegotiateProtocol(Url const& url, IString const& text, String& location)
{
    QORVA_FRAME();
    XTrace::Info("Sending negotiate protocol");
    Url current(url);
    String currentText(text);
    for (int request = 1; request <= MaxNegotiateRequests; ++request) {
        // Cleared before each request, because only an accepted response sets it again and the
        // caller judges success by it alone.
        _connected = false;
        _sentTo = currentText;
        Ostiv_Operation_NegotiateProtocol_ostivsrv operation;
        operation._requestElement.client.Copy(
            FixedString("Ostiv.exe {0,s}", FormatArgs(String(StaticState::Instance()->_version))));
        // The first negotiation offers every protocol. After one has been agreed, only that one is
        // offered, so a redirect or reconnection cannot switch the protocol in the middle of a
        // run.
        for (int i = 0; i < _protocols.Count(); ++i) {
            if (_negotiatedOnce && i != _chosenProtocol)
                continue;
            auto* supported = new Ostiv_ProtocolVersionType_ostivsrv();
            supported->version = _protocols[i]->GetProtocolVersion();
            operation._requestElement.SupportedProtocol.Add(supported);
        }
        NewSession(current);
        _session->_customHeaders = _headers[0];
        // Must come before Invoke, since it sets the dump path the operation is to use.
        int const number = SetLoggingForOperation(operation);
        operation.Invoke(_session);
        // Any answer counts as reached, even a fault or a redirect, and the flag is not cleared
        // for later requests.
        if (operation._connectFailure.empty())
            _reached = true;
        else
            // A refused certificate is said with its fingerprint, not as a failed handshake.
            _lastConnectFailure = operation._cause.empty() ? operation._connectFailure : operation._cause;

        if (operation._state == soapXmlBaseOperation::StateSuccess) {
            LogOutcome(number, "succeeded");
            // The returned bool can be ignored: a rejected response has already given up and left
            // _connected false.
            AcceptNegotiateResponse(operation);
            return;
        }
        // The service's protocol moves a negotiation by 301 alone, a few times and never back.
        if (operation._statusCode == HttpMovedPermanently) {
            // Read from the session that made the request, so it has to be taken before the next
            // NewSession replaces it.
            String const written = _session->_location;
            // A relative Location is on the server that answered; none at all is no address.
            Url target(written);
            if (!written.empty())
                target.SetFromRelative(current, written);
            String const resolved = target._address;
            RedirectVerdict const verdict = _redirects.Next(target, written, request - 1, MaxNegotiateRequests - 1);
            if (verdict == RedirectVerdict::Follow) {
                XTrace::Info("HTTP 301 redirecting NegotiateProtocol to {0,s}",
                             FormatArgs(ShownRedirectTarget(resolved)));
                SayRedirected(currentText, resolved,
                              String(FixedString("it answered HTTP {0,n} {1,s}",
                                                 FormatArgs(HttpMovedPermanently,
                                                            String(HttpStatusMeaning(HttpMovedPermanently))))));
                location = resolved;
                current = target;
                currentText = resolved;
                continue;
            }
            LogOutcome(number, "failed.");
            if (verdict == RedirectVerdict::Refused)
                XTrace::Error("HTTP 301 Location URL is not valid: {0,s}", FormatArgs(ShownRedirectTarget(resolved)));
            else if (verdict == RedirectVerdict::TooMany)
                XTrace::Error("Too many HTTP 301 redirects.  Cancelling web service connection.");
            GiveUpOnRedirect(verdict, resolved, MaxNegotiateRequests - 1);
            return;
        }
        if (operation._state == soapXmlBaseOperation::StateFault) {
            LogOutcome(number, "failed (fault)");
            TraceFault(operation, "NegotiateProtocol");
            _lastCause = FaultCause(operation);
        } else {
            _lastCause = operation._cause.empty() ? String("its reply was not what the collection web service sends")
                                                  : operation._cause;
            LogOutcome(number, "failed.");
            XTrace::Error("Connection to web service failed.");
            // Stored before the give-up below, which turns it into the certificate flag of its
            // last callback.
            _lastError = operation._socketErrorCode;
            if (_lastError == SocketErrorInvalidCertificate)
                XTrace::Info("Invalid SSL certificate.  Will not retry web service connection.");
            else
                XTrace::Info("Maximum allowable retries reached.");
            DropSession();
        }
        TerminateWebServiceConnection();
        return;
    }
}

// The cast is unchecked, so only a NegotiateProtocol operation may be passed. Accepts the reply if
// it names a protocol from _protocols, and gives up with a cause otherwise.
bool OstivWebServiceConnection::AcceptNegotiateResponse(soapXmlBaseOperation& base)
{
    auto& operation = static_cast<Ostiv_Operation_NegotiateProtocol_ostivsrv&>(base);
    Ostiv_NegotiateProtocolResponse_ostivsrv* response = operation._response;
    if (response == nullptr) {
        XTrace::Error("Successful soap operation returned NULL response!");
        TerminateWebServiceConnection(String("its reply to the negotiation was empty"));
        return false;
    }
    // An empty value overwrites the address of an earlier negotiation, which would otherwise be
    // followed again.
    if (response->Redirect.empty()) {
        _redirect = String("");
    } else {
        XTrace::Info("NegotiateProtocolResponse returned a redirect URL {0,s}", FormatArgs(ShownAddress(response->Redirect)));
        _redirect = response->Redirect;
    }
    if (response->UseProtocol.IsNull()) {
        XTrace::Error("NegotiateProtocolResponse had no redirect URL and no supported protocol.");
        TerminateWebServiceConnection(String("its reply to the negotiation named no protocol"));
        return false;
    }
    String const& version = response->UseProtocol->version;
    for (int i = 0; i < _protocols.Count(); ++i) {
        // Versions must match exactly; there is no fallback to a nearby one.
        if (version.Compare(_protocols[i]->GetProtocolVersion()) != 0)
            continue;
        XTrace::Info("Server version {0,s} negotiated {1,s}", FormatArgs(response->server, version));
        _chosenProtocol = i;
        _connected = true;
        _negotiatedOnce = true;
        return true;
    }
    XTrace::Error("Server version {0,s} returned a negotiated protocol that is not supported: \"{1,s}\"",
                  FormatArgs(response->server, version));
    TerminateWebServiceConnection(String(
        FixedString("it offered only protocol {0,s}, which this collector does not speak", FormatArgs(version))));
    return false;
}

// Takes the first free name from msg_0 to msg_999, where a plain file of that name also counts as
// taken: with msg_0 and msg_1 present it creates msg_2. A failed creation turns logging off
// without trying further names.
void OstivWebServiceConnection::InitLogDirectory()
{
    for (int n = 0; n <= 999; ++n) {
        String name(FixedString("msg_{0,n}", FormatArgs(n)));
        if (File::Exists(name) || File::ExistsAndIsDirectory(name))
            continue;
        if (!File::CreateFolder(name)) {
            XTrace::Error("Unable to create message folder.  Message logging disabled.");
            _logMessages = false;
            return;
        }
        _logFolder = name;
        XTrace::Info("Message log directory created at \"{0,s}\"", FormatArgs(_logFolder));
        return;
    }
    XTrace::Error("Unable to find a unique message folder name.  Message logging disabled.");
    _logMessages = false;
}

// Returns the message number for LogOutcome, or -1 when logging is off. In folder msg_2, number 5
// is written to msg_2/msg_5.xml.
int OstivWebServiceConnection::SetLoggingForOperation(soapXmlBaseOperation& operation)
{
    if (!_logMessages)
        return -1;
    int const number = _logCounter++;
    operation._dumpPath = String(FixedString("{0,s}/msg_{1,n}.xml", FormatArgs(_logFolder, number)));
    return number;
}

void OstivWebServiceConnection::LogOutcome(int number, char const* outcome)
{
    if (number < 0)
        return;
    XTrace::Info("msg_{0,n} {1,s}", FormatArgs(number, String(outcome)));
}

} // namespace Qorva
