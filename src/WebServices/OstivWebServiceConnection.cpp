/*
 * Connects the two sides of an upload: the owner's calls become queued messages, and a worker loop
 * processes them and decides when to push. Records go from the owner's pending lists, inside a
 * message, to the send lists used by the worker, so neither set needs a lock. Pushes start only
 * after BeginConnection's message has run, then go out at once when asked for, or else about every
 * five minutes. A push that leaves records waiting feeds the give-up rule, which can end the
 * upload for good.
 */
#include "WebServices/OstivWebServiceConnection.h"

#include <algorithm>
#include <memory>

#include "Core/Async/Message.h"
#include "Core/Framework/Context.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/string_span.h"
#include "Core/Time/TimeSpan.h"
#include "VmSoap/Ostiv_OstivDataType_ostivdata.h"
#include "VmSoap/SoapXmlOstiv.h"
#include "WebServices/OstivProtocol.h"

namespace Qorva {

namespace {

// DateTime ticks are 100 nanoseconds long, so tick differences are divided by this to give
// seconds.
constexpr int64_t TicksPerSecond = 10000000;

} // namespace

RecordBatchSizes ChooseRecordBatch(int disks, int servers, int interfaces, int guests)
{
    int const limit = OstivWebServiceConnection::MaxBatchRecords;
    if (disks > limit - 1)
        return {limit, 0, 0, 0};
    RecordBatchSizes sizes{disks, 0, 0, 0};
    // Each kind gets the room left by those before it. With 1,000 disks, 30 servers and 5
    // interfaces the room is 24: 24 servers go, and interfaces and guests get 0. Disks are at most
    // 1,023 here, so the room never starts below 1.
    int room = limit - disks;
    sizes.servers = std::min(servers, room);
    room -= sizes.servers;
    sizes.interfaces = std::min(interfaces, room);
    room -= sizes.interfaces;
    sizes.guests = std::min(guests, room);
    return sizes;
}

// ---------------------------------------------------------------- messages

class OstivWebServiceConnection::MsgBase : public Message
{
public:
    explicit MsgBase(OstivWebServiceConnection& connection) : _connection(connection) {}
    virtual void Process() = 0;

protected:
    // Not owned: the connection must outlive its queued messages, which is why its destructor
    // waits for the worker to empty the queue.
    OstivWebServiceConnection& _connection;
};

class OstivWebServiceConnection::BeginConnectionMsg : public OstivWebServiceConnection::MsgBase
{
public:
    using MsgBase::MsgBase;
    void Process() override
    {
        if (_connection.IsGivenUp())
            return;
        // Set before connecting, so that the worker's later pushes may try again even if this
        // first attempt fails.
        _connection._begun = true;
        _connection.DoBeginConnectionBackground();
        // The first push does not wait for the interval. If nothing is pending yet, the worker's
        // loop leaves the flag set until something is.
        _connection._flushAtOnce = true;
    }
};

class OstivWebServiceConnection::SendDiscoveryCompleteMsg : public OstivWebServiceConnection::MsgBase
{
public:
    SendDiscoveryCompleteMsg(OstivWebServiceConnection& connection, int hours, bool uncompressed, bool share,
                             DateTime const& start)
        : MsgBase(connection), _hours(hours), _uncompressed(uncompressed), _share(share), _start(start)
    {
    }
    void Process() override
    {
        if (!_connection.IsGivenUp())
            _connection.CompleteDiscovery(_hours, _uncompressed, _share, _start);
    }

private:
    int _hours;
    bool _uncompressed;
    bool _share;
    DateTime _start;
};

// Carries one poll's records between the threads. The owner fills the public lists before queueing
// the message and must not touch them afterwards.
class OstivWebServiceConnection::SendPerformanceMsg : public OstivWebServiceConnection::MsgBase
{
public:
    using MsgBase::MsgBase;
    void Process() override
    {
        if (!_connection.IsGivenUp())
            _connection.TakePerformanceLists(disks, servers, interfaces, guests);
    }

    List<Ostiv_DiskPerformanceRecordType_ostivdata> disks;
    List<Ostiv_ServerPerformanceRecordType_ostivdata> servers;
    List<Ostiv_NetworkInterfacePerformanceRecordType_ostivdata> interfaces;
    List<Ostiv_GuestVmUpdateType_ostivdata> guests;
};

class OstivWebServiceConnection::CloseConnectionMsg : public OstivWebServiceConnection::MsgBase
{
public:
    CloseConnectionMsg(OstivWebServiceConnection& connection, bool userClosed)
        : MsgBase(connection), _userClosed(userClosed)
    {
    }
    // Needs no given-up test of its own, as CloseBackground tests before and after its last push.
    void Process() override { _connection.CloseBackground(_userClosed); }

private:
    bool _userClosed;
};

class OstivWebServiceConnection::FlushMsg : public OstivWebServiceConnection::MsgBase
{
public:
    using MsgBase::MsgBase;
    void Process() override
    {
        if (_connection.IsPending())
            _connection.DoFlushBackground();
        // Counted even when nothing was pending, so whoever watches FlushesDone sees each request
        // finish. The release order pairs with the acquire there, which makes the push's effects
        // visible as well.
        _connection._flushesDone.fetch_add(1, std::memory_order_acq_rel);
    }
};

// ---------------------------------------------------------------- owner side

OstivWebServiceConnection::OstivWebServiceConnection(NeverNull<IOstivWebServiceConnectionCallback> const& callback,
                                                     NeverNull<SslCertificate> const& clientCertificate,
                                                     IString const& url, bool logMessages, bool includeInstalledApps,
                                                     UtcClock utcClock)
    : _callback(callback.ptr()), _clientCertificate(clientCertificate.ptr()), _url(url), _urlText(url),
      _logMessages(logMessages), _stop(false), _lastPush(utcClock()), _connected(false), _flushAtOnce(false),
      _chosenProtocol(0), _negotiatedOnce(false), _logCounter(0), _givenUp(false), _utcClock(std::move(utcClock)),
      _refusedPushes(0), _recordsPerPoll(0), _failureCount(0), _checkpoint(0), _begun(false), _pushInterval(300),
      _includeInstalledApps(includeInstalledApps), _discoveryToSend(false), _discoverySendFailed(false),
      _closeRequested(false), _metaTag(StaticState::GetMetaTag()), _lastError(0), _reached(false), _sentTo(url), _closing(false)
{
    QORVA_FRAME();
    if (_logMessages)
        InitLogDirectory();
    // _chosenProtocol is an index into this list and starts at 0, so the order here makes 1.1 the
    // initial choice.
    _protocols.Add(new OstivProtocol_1_1(*this));
    _protocols.Add(new OstivProtocol_1_0(*this));

    static char const* const names[5] = {"NegotiateProtocolRequest", "StartCollectorRunSessionRequest",
                                         "EndCollectorRunSessionRequest", "CollectorRunSessionDataRequest",
                                         "GetCollectorInfoRequest"};
    String const action(string_span(SoapXmlOstiv::ostivsrv.uri).std_str() + "/OstivPortType");
    String const collectorId(_metaTag ? _metaTag->CollectorId : String(""));
    // The action is the service's namespace URI, the port type and the request name, joined by
    // slashes. "Expect: 100-continue" lets the server turn a request down on its headers, before
    // the body is sent.
    for (int i = 0; i < 5; ++i)
        _headers[i].Format("Content-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \"{0,s}/{1,s}\"\r\n"
                           "Expect: 100-continue\r\nCollectorId: {2,s}\r\n",
                           FormatArgs(action, String(names[i]), collectorId));
    // Has to come last: the worker may run at once, and it reads the protocols and headers without
    // a lock.
    Start();
}

OstivWebServiceConnection::~OstivWebServiceConnection()
{
    // The worker looks at this flag only when its queue is empty, so a Close queued earlier still
    // runs. The event wakes a worker that sleeps without a time limit.
    _stop.store(true, std::memory_order_release);
    _workEvent.Set();
    // A worker that was never started would not set the exit event, and this wait would hang.
    if (IsStarted())
        _exitedEvent.Wait();
    Join();
}

void OstivWebServiceConnection::BeginConnection()
{
    if (IsGivenUp())
        return;
    // The message goes in before the event is set. The other way round, the worker could use up
    // the event on an empty queue and go back to sleep.
    _queue.AddMessage(NeverNullTransfer<Message>(new BeginConnectionMsg(*this)));
    _workEvent.Set();
}

void OstivWebServiceConnection::DiscoveryComplete(int durationHours, bool generateUncompressedXml,
                                                  bool shareWithPartner, DateTime const& start)
{
    if (IsGivenUp())
        return;
    _queue.AddMessage(NeverNullTransfer<Message>(
        new SendDiscoveryCompleteMsg(*this, durationHours, generateUncompressedXml, shareWithPartner, start)));
    _workEvent.Set();
}

void OstivWebServiceConnection::AddDiskPerformanceRecord(
    NeverNullTransfer<Ostiv_DiskPerformanceRecordType_ostivdata> record)
{
    // Ownership is taken before the test, so a record that arrives after a give-up is freed on
    // return.
    std::unique_ptr<Ostiv_DiskPerformanceRecordType_ostivdata> owned(record.Release());
    if (!IsGivenUp())
        _pendingDisks.Add(owned.release());
}

void OstivWebServiceConnection::AddServerPerformanceRecord(
    NeverNullTransfer<Ostiv_ServerPerformanceRecordType_ostivdata> record)
{
    std::unique_ptr<Ostiv_ServerPerformanceRecordType_ostivdata> owned(record.Release());
    if (!IsGivenUp())
        _pendingServers.Add(owned.release());
}

void OstivWebServiceConnection::AddNetworkInterfacePerformanceRecord(
    NeverNullTransfer<Ostiv_NetworkInterfacePerformanceRecordType_ostivdata> record)
{
    _pendingInterfaces.Add(record.Release());
}

void OstivWebServiceConnection::AddGuestVmUpdate(NeverNullTransfer<Ostiv_GuestVmUpdateType_ostivdata> record)
{
    _pendingGuests.Add(record.Release());
}

void OstivWebServiceConnection::EndPerformanceEntries()
{
    if (IsGivenUp()) {
        // Empties what was added since the last poll, which would otherwise pile up for the rest
        // of the run.
        _pendingDisks.Clear();
        _pendingServers.Clear();
        _pendingInterfaces.Clear();
        _pendingGuests.Clear();
        return;
    }
    auto* message = new SendPerformanceMsg(*this);
    // The records move into the message, so the owner can fill its lists for the next poll while
    // the worker handles this one.
    message->disks.Claim(_pendingDisks);
    message->servers.Claim(_pendingServers);
    message->interfaces.Claim(_pendingInterfaces);
    message->guests.Claim(_pendingGuests);
    _queue.AddMessage(NeverNullTransfer<Message>(message));
    _workEvent.Set();
}

void OstivWebServiceConnection::Close(bool userClosed)
{
    // _closeRequested is not reset, so a second Close queues nothing.
    if (_closeRequested || IsGivenUp())
        return;
    _closeRequested = true;
    _queue.AddMessage(NeverNullTransfer<Message>(new CloseConnectionMsg(*this, userClosed)));
    _workEvent.Set();
}

void OstivWebServiceConnection::Flush()
{
    if (IsGivenUp())
        return;
    _queue.AddMessage(NeverNullTransfer<Message>(new FlushMsg(*this)));
    _workEvent.Set();
}

int OstivWebServiceConnection::WaitingRecords() const
{
    // The worker's own lists cannot be read from this thread, so their count comes from the atomic
    // that DoFlushBackground stores after a push.
    return _pendingDisks.Count() + _pendingServers.Count() + _pendingInterfaces.Count() + _pendingGuests.Count() +
           _leftQueued.load(std::memory_order_acquire);
}

String OstivWebServiceConnection::GetCrsid() const
{
    StackLock lock(_crsidLock);
    return _crsid;
}

void OstivWebServiceConnection::SetCrsid(IString const& crsid)
{
    StackLock lock(_crsidLock);
    _crsid = crsid;
}

Ostiv_DiscoveryCompleteType_ostivdata& OstivWebServiceConnection::GetDiscovery()
{
    // Created on first use, so CompleteDiscovery has a document to fill in even if nothing was
    // added to it. There is no lock: the owner must be done with it before the worker takes over.
    if (_discovery.IsNull())
        _discovery.Assign(CanBeNullTransfer<Ostiv_DiscoveryCompleteType_ostivdata>(
            new Ostiv_DiscoveryCompleteType_ostivdata()));
    return *_discovery;
}

// ---------------------------------------------------------------- worker side

void OstivWebServiceConnection::DoWork()
{
    QORVA_FRAME();
    for (;;) {
        // Messages come first, then the stop flag, then timed pushes; this order lets queued work
        // finish before the thread ends.
        CanBeNullTransfer<Message> next = _queue.Dequeue();
        if (!next.IsNull()) {
            std::unique_ptr<Message> message(next.Release());
            // The cast is unchecked, so only classes derived from MsgBase may be put in this
            // queue.
            static_cast<MsgBase*>(message.get())->Process();
            continue;
        }
        if (_stop.load(std::memory_order_acquire))
            break;
        if (_begun) {
            // A positive result is the longest sleep, which a new message cuts short. With -1
            // nothing is pending, and the worker sleeps until the event is set.
            int const seconds = PushoutAnyReadyData();
            if (seconds > 0) {
                _workEvent.Wait(seconds);
                continue;
            }
        }
        _workEvent.Wait();
    }
    _exitedEvent.Set();
}

int OstivWebServiceConnection::PushoutAnyReadyData()
{
    if (!IsPending())
        return -1;
    if (_flushAtOnce) {
        DoFlushBackground();
        return _pushInterval;
    }
    int64_t const elapsed = static_cast<int64_t>(_utcClock().GetTicks() - _lastPush.GetTicks());
    // Two seconds short of the interval, so a slightly early wake-up still pushes. With an
    // interval of 300 the mark is 298 seconds: after 100.5 seconds 197.5 remain, and the worker
    // sleeps 198.
    int64_t const mark = static_cast<int64_t>(_pushInterval - 2) * TicksPerSecond;
    if (elapsed < mark) {
        // Rounded up: a remainder under a second must still wake the worker, not put it to
        // sleep until the next message.
        return static_cast<int>((mark - elapsed + TicksPerSecond - 1) / TicksPerSecond);
    }
    DoFlushBackground();
    return _pushInterval;
}

bool OstivWebServiceConnection::IsPending() const
{
    if (IsGivenUp())
        return false;
    return _sendDisks.Count() > 0 || _sendServers.Count() > 0 || _sendInterfaces.Count() > 0 || _discoveryToSend;
}

void OstivWebServiceConnection::DoFlushBackground()
{
    if (IsGivenUp())
        return;
    // Stamped before sending, whatever the outcome, so a failed push waits for the interval
    // instead of being repeated in a tight loop.
    _lastPush = _utcClock();
    _flushAtOnce = false;
    if (!_begun)
        return;
    // Goes round again only after a successful connect. One push makes at most one
    // SendCollectorRunData call, and a failed connect or session start ends it.
    while (IsPending()) {
        if (_connected) {
            if (GetCrsid().IsNull()) {
                SendStartCollectorRunSession();
                if (!_connected)
                    break;
            }
            SendCollectorRunData();
            break;
        }
        DoBeginConnectionBackground();
        if (!_connected)
            break;
    }
    GiveUpWhenRefusedTooLong();
    // Read after the give-up rule, so records dropped there no longer count as waiting.
    _leftQueued.store(QueuedRecords(), std::memory_order_release);
}

void OstivWebServiceConnection::GiveUpWhenRefusedTooLong()
{
    if (IsGivenUp())
        return;
    if (!IsPending()) {
        _refusedPushes = 0;
        return;
    }
    DateTime const now = _utcClock();
    // The row is timed from its first push. At the normal interval the second comes about 300
    // seconds later and the third about 600, where the time limit is met.
    if (_refusedPushes == 0)
        _refusedSince = now;
    // One refused push is no sign of a lost service (a 503, a time-out), however many polls it
    // carries when they come faster than the pushes.
    if (++_refusedPushes < 2)
        return;
    int64_t const seconds = static_cast<int64_t>(now.GetTicks() - _refusedSince.GetTicks()) / TicksPerSecond;
    int const queued = QueuedRecords();
    // Either limit is enough. At 80 records a poll, 801 waiting records pass the second one,
    // however young the row is.
    if (seconds < RefusedPushSeconds && queued <= RefusedPushPolls * _recordsPerPoll)
        return;
    XTrace::Error("The web service refused the collector's data for {0,n} seconds with {1,n} records waiting.",
                  FormatArgs(static_cast<int>(seconds), queued));
    TerminateWebServiceConnection();
    // Nothing more is sent: what waits only costs memory.
    _sendDisks.Clear();
    _sendServers.Clear();
    _sendInterfaces.Clear();
    _sendGuests.Clear();
}

void OstivWebServiceConnection::CountPollBatch(int records, int32_t machineId)
{
    // A machine not seen before starts at 0 and so adds its whole batch. Batches of 40 and then 50
    // from one machine and 30 from another bring the sum to 40, 50 and 80; a smaller batch later
    // changes nothing.
    int32_t& largest = _largestPollByMachine[machineId];
    if (records > largest) {
        _recordsPerPoll += records - largest;
        largest = records;
    }
}

int OstivWebServiceConnection::QueuedRecords() const
{
    return _sendDisks.Count() + _sendServers.Count() + _sendInterfaces.Count() + _sendGuests.Count();
}

void OstivWebServiceConnection::CompleteDiscovery(int durationHours, bool generateUncompressedXml,
                                                  bool shareWithPartner, DateTime const& start)
{
    Ostiv_DiscoveryCompleteType_ostivdata& discovery = GetDiscovery();
    // Zero hours means a run of ten minutes. Otherwise both fields give the same length: 24 hours
    // is also stored as 1,440 minutes.
    if (durationHours == 0) {
        discovery.durationHours = 0;
        discovery.durationMinutes = 10;
    } else {
        discovery.durationHours = durationHours;
        discovery.durationMinutes = durationHours * 60;
    }
    discovery.generateUncompressedXml = generateUncompressedXml;
    discovery.shareWithPartner = shareWithPartner;
    discovery.timestamp = start;
    discovery.utcOffsetMinutes = DateTime::GetUtcOffsetMinutes();
    // The run takes the name of the first server in the discovery, cut to 64; without a server the
    // name stays as it was.
    if (discovery.Server.Count() > 0)
        discovery.collectorRunName.TrimAndTrunc(discovery.Server[0]->name, 64);
    if (!discovery.projectName.empty()) {
        // Copied first, so that the field is not both source and target of TrimAndTrunc.
        String project(discovery.projectName);
        discovery.projectName.TrimAndTrunc(project, 128);
    }
    // This flag alone makes a push pending, so the inventory goes out even before any samples
    // arrive.
    _discoveryToSend = true;
    _flushAtOnce = true;
}

void OstivWebServiceConnection::TakePerformanceLists(
    List<Ostiv_DiskPerformanceRecordType_ostivdata>& disks, List<Ostiv_ServerPerformanceRecordType_ostivdata>& servers,
    List<Ostiv_NetworkInterfacePerformanceRecordType_ostivdata>& interfaces,
    List<Ostiv_GuestVmUpdateType_ostivdata>& guests)
{
    // Counted before the appends, so the size and machine id do not depend on what Append leaves
    // in the lists.
    CountPollBatch(disks.Count() + servers.Count() + interfaces.Count() + guests.Count(),
                   servers.Count() > 0 ? servers[0]->mac : -1);
    _sendDisks.Append(disks);
    _sendServers.Append(servers);
    _sendInterfaces.Append(interfaces);
    _sendGuests.Append(guests);
}

void OstivWebServiceConnection::CloseBackground(bool userClosed)
{
    if (IsGivenUp())
        return;
    XTrace::Info("Closing ostiv web service connection.");
    // Set before the last push, so that a failure in it is already handled as part of closing.
    _closing = true;
    DoFlushBackground();
    if (IsGivenUp())
        return;
    // Without a connection or a run-session id there is no session to end at the service, so the
    // connection is simply terminated.
    if (!_connected || GetCrsid().empty()) {
        TerminateWebServiceConnection();
        return;
    }
    SendEndCollectorRunSession(userClosed);
    DropSession();
    _connected = false;
    // Lets DoWork leave its loop once the queue is empty, without waiting for the destructor.
    _stop.store(true, std::memory_order_release);
}

} // namespace Qorva
