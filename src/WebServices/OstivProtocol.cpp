/*
 * Sends the requests of a collector run session: its start, its data and its end. The start
 * obtains the session id (crsid) that the data and end requests carry, and each data request adds
 * a checkpoint that advances when the request is accepted. The work is done on the state of the
 * owning connection: its HTTP session, record queues, counters and flags. A failed start or data
 * request either terminates the connection or drops the HTTP session and leaves the connection
 * able to try again. The end is sent once and shuts the connection down whatever the service
 * answers.
 */
#include "WebServices/OstivProtocol.h"

#include "Core/Framework/Context.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Net/Http/HttpSession.h"
#include "Core/Net/Http/RedirectTrail.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Time/DateTime.h"
#include "VmSoap/Ostiv_Operation_CollectorRunSessionData_ostivsrv.h"
#include "VmSoap/Ostiv_Operation_EndCollectorRunSession_ostivsrv.h"
#include "VmSoap/Ostiv_Operation_StartCollectorRunSession_ostivsrv.h"
#include "VmSoap/Ostiv_OstivDataType_ostivdata.h"
#include "WebServices/WebServiceSessionAuth.h"

namespace Qorva {

namespace {

// Header blocks by request, as the connection keeps them.
constexpr int StartHeaders = 1;
constexpr int EndHeaders = 2;
constexpr int DataHeaders = 3;

constexpr int DataTimeoutSeconds = 180;
constexpr int EndTimeoutSeconds = 30;

StaticString const Version_1_0("1.0");
StaticString const Version_1_1("1.1");

// Puts the batch back in front of what is still queued.
template <class T> void PutBack(List<T>& queue, List<T>& batch)
{
    // With a batch of 1, 2 and a queue of 3, the batch becomes 1, 2, 3 and the queue takes it
    // over, so a failed send does not change the order of the records.
    batch.Append(queue);
    queue.Claim(batch);
}

} // namespace

IString const& OstivWebServiceConnection::OstivProtocol_1_0::GetProtocolVersion() const
{
    return Version_1_0;
}

IString const& OstivWebServiceConnection::OstivProtocol_1_1::GetProtocolVersion() const
{
    return Version_1_1;
}

void OstivWebServiceConnection::OstivProtocol_1_0::SendStartCollectorRunSession()
{
    QORVA_FRAME();
    OstivWebServiceConnection& c = *_connection;
    WebServiceSessionAuth auth;
    if (c._metaTag)
        auth.CollectorId = c._metaTag->CollectorId;
    auth.Protocol = GetProtocolVersion();
    DateTime now = DateTime::UtcNow();
    auth.SetTimestamp(now);
    // Called once id, protocol and timestamp are set. The request copies these same fields from
    // auth, so the signature and the values sent come from one set.
    if (!auth.GenerateSignature(*c._clientCertificate))
        XTrace::Error("Failed to generate signature for collector run session authentication!");

    Ostiv_Operation_StartCollectorRunSession_ostivsrv operation;
    Ostiv_StartCollectorRunSession_ostivsrv& request = operation._requestElement;
    auto* supported = new Ostiv_ProtocolVersionType_ostivsrv();
    supported->version = GetProtocolVersion();
    // True hands the new object over to the request, which then deletes it.
    request.SupportedProtocol.Set(supported, true);
    request.Protocol = auth.Protocol;
    request.Timestamp = auth.Timestamp;
    request.CollectorId = auth.CollectorId;
    request.Signature = auth.Signature;

    XTrace::Info("Sending Start Collector Run Session...");
    // The requests share one HTTP session, so each puts its own header block there before it
    // posts.
    c._session->_customHeaders = c._headers[StartHeaders];
    // Has to come before Invoke to have an effect on the call; the number ties the later
    // LogOutcome to it.
    int const number = c.SetLoggingForOperation(operation);
    operation.Invoke(c._session);

    switch (operation._state) {
    case soapXmlBaseOperation::StateSuccess:
        c.LogOutcome(number, "succeeded");
        // A readable reply is not yet a session: without a response element or with an empty
        // crsid, the later requests would have no session to name, so the connection ends here.
        if (operation._response == nullptr) {
            XTrace::Error("Successful soap operation returned NULL response!");
            c.TerminateWebServiceConnection(String("its reply to the session's start was empty"));
        } else if (operation._response->crsid.empty()) {
            XTrace::Error("Collector Run Session ID was NULL");
            c.TerminateWebServiceConnection(String("its reply to the session's start named no session"));
        } else {
            c.SetCrsid(operation._response->crsid);
            XTrace::Info("Collector Run Session: {0,s}", FormatArgs(operation._response->crsid));
        }
        return;
    case soapXmlBaseOperation::StateFault:
        c.LogOutcome(number, "failed (fault)");
        TraceFault(operation, "Start Collector Run Session");
        c.TerminateWebServiceConnection(FaultCause(operation));
        return;
    default:
        c.LogOutcome(number, "failed.");
        XTrace::Error("Connection to web service failed.");
        // The operation's _cause is empty after a 200, which leaves an unreadable reply as the
        // reason. Stored first because the calls below are given no cause.
        c._lastCause = operation._cause.empty() ? String("its reply to the session's start could not be read")
                                                : operation._cause;
        // No retry mends a refused certificate or a refused collector, nor a redirect, which the
        // service's protocol follows at the negotiation only.
        if (operation._refused || IsHttpRedirect(operation._statusCode) || c.CountFailure()) {
            c.TerminateWebServiceConnection();
            return;
        }
        // The connection itself survives: only its HTTP session is dropped, and _connected goes
        // false without a session id having been set.
        c.SayRetrying();
        c.DropSession();
        c._connected = false;
        return;
    }
}

// Sends a pending discovery first, then the records, one request per batch until the four queues
// are empty. The first failure ends the call and leaves what was not accepted with the connection.
void OstivWebServiceConnection::OstivProtocol_1_0::SendCollectorRunData()
{
    OstivWebServiceConnection& c = *_connection;
    if (c._discoveryToSend) {
        Ostiv_OstivDataType_ostivdata data;
        // Borrowed, so data does not delete the discovery, which is needed again if this send
        // fails.
        data.DiscoveryComplete.Set(c._discovery.ptr(), false);
        if (!SendCollectorRunDataInternal(NeverNull<Ostiv_OstivDataType_ostivdata>(&data)))
            return;
        // Let go only after acceptance. The flag is cleared before any records are sent because
        // SendCollectorRunDataInternal reads it to tell a failed discovery from a failed batch.
        c._discovery.Assign(CanBeNullTransfer<Ostiv_DiscoveryCompleteType_ostivdata>());
        c._discoveryToSend = false;
    }
    while (c._sendDisks.Count() + c._sendServers.Count() + c._sendInterfaces.Count() + c._sendGuests.Count() > 0) {
        // The loop relies on each choice taking at least one record while any is queued; empty
        // batches would keep it posting without end.
        RecordBatchSizes const sizes = ChooseRecordBatch(c._sendDisks.Count(), c._sendServers.Count(),
                                                         c._sendInterfaces.Count(), c._sendGuests.Count());
        Ostiv_OstivDataType_ostivdata data;
        // The chosen records move out of the queues, so during the request data alone holds them
        // and a failure has to bring them back.
        data.d.ClaimPartial(c._sendDisks, sizes.disks);
        data.s.ClaimPartial(c._sendServers, sizes.servers);
        data.n.ClaimPartial(c._sendInterfaces, sizes.interfaces);
        data.gvm.ClaimPartial(c._sendGuests, sizes.guests);
        // False covers both a terminated connection and one that may try again. In either case the
        // records return to the front of their queues.
        if (!SendCollectorRunDataInternal(NeverNull<Ostiv_OstivDataType_ostivdata>(&data))) {
            // Given up: the records stay queued but are never sent.
            PutBack(c._sendDisks, data.d);
            PutBack(c._sendServers, data.s);
            PutBack(c._sendInterfaces, data.n);
            PutBack(c._sendGuests, data.gvm);
            return;
        }
    }
}

bool OstivWebServiceConnection::OstivProtocol_1_0::SendCollectorRunDataInternal(
    NeverNull<Ostiv_OstivDataType_ostivdata> const& data)
{
    QORVA_FRAME();
    OstivWebServiceConnection& c = *_connection;
    Ostiv_Operation_CollectorRunSessionData_ostivsrv operation;
    operation._requestElement.crsid = c.GetCrsid();
    // Advances only on success: if the request with checkpoint 4 fails, the next attempt carries 4
    // again; once it is accepted, the following one carries 5.
    operation._requestElement.checkpoint = static_cast<unsigned int>(c._checkpoint);
    operation._requestElement.Data.Set(data.ptr(), false);

    c._session->_customHeaders = c._headers[DataHeaders];
    // These settings belong to the HTTP session, which is dropped after a failure, so every data
    // request sets them anew.
    c._session->_timeoutSeconds = DataTimeoutSeconds;
    c._session->_closeAfterResponse = true;
    c._session->_gzipPayload = _gzip;
    int const number = c.SetLoggingForOperation(operation);
    operation.Invoke(c._session);

    if (operation._state == soapXmlBaseOperation::StateSuccess) {
        c.LogOutcome(number, "succeeded");
        ++c._checkpoint;
        // An accepted data request wipes out earlier failures, so occasional ones do not add up
        // over a long session.
        c._failureCount = 0;
        return true;
    }
    // Still set only while the discovery itself is being sent, so a failed record batch does not
    // raise this flag.
    if (c._discoveryToSend)
        c._discoverySendFailed = true;
    if (operation._state == soapXmlBaseOperation::StateFault) {
        c.LogOutcome(number, "failed (fault)");
        TraceFault(operation, "CollectorRunSessionData");
        c.TerminateWebServiceConnection(FaultCause(operation));
        return false;
    }
    c.LogOutcome(number, "failed");
    XTrace::Error("Connection to web service failed.");
    if (operation._state == soapXmlBaseOperation::StateHttpError)
        XTrace::Error("HTTP status {0,n}", FormatArgs(operation._statusCode));
    c._lastCause = operation._cause.empty() ? String("its reply to the session's data could not be read")
                                            : operation._cause;
    // CountFailure is evaluated last and only for failures a repeat might mend; a refusal or a
    // redirect terminates at once without being counted.
    if (operation._refused || IsHttpRedirect(operation._statusCode) || c.CountFailure()) {
        c.TerminateWebServiceConnection();
        return false;
    }
    c.SayRetrying();
    c.DropSession();
    c._connected = false;
    return false;
}

void OstivWebServiceConnection::OstivProtocol_1_0::SendEndCollectorRunSession(bool userClosed)
{
    QORVA_FRAME();
    OstivWebServiceConnection& c = *_connection;
    Ostiv_Operation_EndCollectorRunSession_ostivsrv operation;
    operation._requestElement.UserClosed = userClosed;
    operation._requestElement.crsid = c.GetCrsid();

    XTrace::Info("Sending End Collector Run Session...");
    c._session->_customHeaders = c._headers[EndHeaders];
    c._session->_timeoutSeconds = EndTimeoutSeconds;
    // The session's end waits for this reply: a service that trickles it holds the end no longer
    // than one that says nothing.
    c._session->_replyDeadlineSeconds = EndTimeoutSeconds;
    c._session->_closeAfterResponse = true;
    int const number = c.SetLoggingForOperation(operation);
    operation.Invoke(c._session);
    if (operation._state == soapXmlBaseOperation::StateSuccess) {
        c.LogOutcome(number, "succeeded");
    } else {
        bool const fault = operation._state == soapXmlBaseOperation::StateFault;
        c.LogOutcome(number, fault ? "failed (fault)" : "failed");
        XTrace::Error("Failed to end collector run session.");
        // The Fault is looked at first because one that came with an HTTP error status has a
        // _cause as well, and the Fault says more than the status.
        String const cause = fault                     ? FaultCause(operation)
                             : operation._cause.empty() ? String("its reply to the session's end could not be read")
                                                        : operation._cause;
        c._callback->OnOWSEndFailed(ShownAddress(c._sentTo), cause);
    }
    // Done after success and failure alike, since the end is not repeated. The flags are stored
    // last with release order, so a thread that sees one set through an acquire load also sees the
    // session dropped.
    c.DropSession();
    c._connected = false;
    c._stop.store(true, std::memory_order_release);
    c._givenUp.store(true, std::memory_order_release);
}

} // namespace Qorva
