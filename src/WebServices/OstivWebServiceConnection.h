// OstivWebServiceConnection: streams one collection run to the Ostiv collection web service
// (inventory once, then every poll's samples in batches) on a worker thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>

#include "Core/Containers/List.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Framework/Reference/Shared.h"
#include "Core/Queues/MessageQueue.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/String.h"
#include "Core/Threading/AutoResetEvent.h"
#include "Core/Threading/Lock.h"
#include "Core/Threading/Thread.h"
#include "Core/Time/DateTime.h"
#include "Core/Net/Http/Http.h"
#include "Core/Net/Http/RateFloor.h"
#include "Core/Net/Http/RedirectTrail.h"
#include "Core/Net/Http/Url.h"
#include "VmSoap/Ostiv_DiscoveryCompleteType_ostivdata.h"
#include "VmSoap/Ostiv_DiskPerformanceRecordType_ostivdata.h"
#include "VmSoap/Ostiv_GuestVmUpdateType_ostivdata.h"
#include "VmSoap/Ostiv_NetworkInterfacePerformanceRecordType_ostivdata.h"
#include "VmSoap/Ostiv_ServerPerformanceRecordType_ostivdata.h"
#include "TargetFramework/Messaging/PollResultSinks.h"
#include "WebServices/IOstivWebServiceConnectionCallback.h"

namespace Qorva {

class Device;
class IString;
class Machine;
class NetworkInterface;
class PLogEntry;
class PLogInterfaceEntry;
class PLogMachineEntry;
class Ostiv_OstivDataType_ostivdata;
class OstivMetaTag;
class SslCertificate;
class soapXmlBaseOperation;

// How many records of each kind one data request carries: at most 1,024 in all, disks first;
// more than 1,023 waiting disks fill a batch alone.
struct RecordBatchSizes
{
    int disks;
    int servers;
    int interfaces;
    int guests;
};
RecordBatchSizes ChooseRecordBatch(int disks, int servers, int interfaces, int guests);

// Threads: every public operation but the destructor's wait runs on the owner's (main) thread,
// which only appends records and queues messages; the worker does all the network work and
// calls the callback. The given-up and stop flags are read by both threads; the run-session id
// is read by the owner as a copy taken under a lock.
class OstivWebServiceConnection : public Thread, public IGuestVmPerformanceSink
{
public:
    class OstivProtocol;
    class OstivProtocol_1_0;
    class OstivProtocol_1_1;
    class MsgBase;
    class BeginConnectionMsg;
    class SendDiscoveryCompleteMsg;
    class SendPerformanceMsg;
    class CloseConnectionMsg;
    class FlushMsg;

    // Most records in one data request.
    static constexpr int MaxBatchRecords = 1024;
    // Transport or parse failures in a row after which the connection gives up; an accepted
    // push clears the count, so short outages scattered over a long run never add up.
    static constexpr int MaxFailures = 9;
    // A service that refuses or redirects every push (a redirect is never a failure the count
    // above sees, as the negotiation starts over each time) is given up once its pushes have
    // failed in a row for this long, or once more records wait than this many polls of the
    // session hand over, whichever comes first; never on the first failed push of a row. The
    // session goes on with the performance log alone.
    static constexpr int RefusedPushSeconds = 600;
    static constexpr int RefusedPushPolls = 10;
    // Every reply of the service (negotiation, session start, data push, end, a fault) is a few
    // kilobytes of SOAP; a parsed SOAP document of empty elements costs some 300 times its text,
    // so a larger reply is refused unread (a fault's body is kept no larger). A data push's reply
    // may take the service minutes to begin (the idle time-out); once it comes, a reply below the
    // floor is given up, however long one above it takes.
    static constexpr int64_t ReplyBound = 64 * 1024;
    static constexpr RateFloor ReplyRateFloor = UsableRate;

    // The clock of the pushes and of the give-up above (UTC); tests move it.
    using UtcClock = std::function<DateTime()>;

    // The certificate is the meta tag's client certificate (presented when loaded); the URL is
    // where every (re)connection starts negotiating. Starts the worker.
    OstivWebServiceConnection(NeverNull<IOstivWebServiceConnectionCallback> const& callback,
                              NeverNull<SslCertificate> const& clientCertificate, IString const& url,
                              bool logMessages, bool includeInstalledApps, UtcClock utcClock = &DateTime::UtcNow);
    // Lets the worker finish every queued message (so the run session ends first), then joins.
    ~OstivWebServiceConnection() override;

    OstivWebServiceConnection(OstivWebServiceConnection const&) = delete;
    OstivWebServiceConnection& operator=(OstivWebServiceConnection const&) = delete;

    void BeginConnection();
    void DiscoveryComplete(int durationHours, bool generateUncompressedXml, bool shareWithPartner,
                           DateTime const& start);
    // The discovery document is built on the caller's thread, before BeginConnection.
    void AddMachineToDiscoveryList(NeverNull<Machine> const& machine);
    void AddDeviceToDiscoveryList(NeverNull<Device> const& device);
    void AddNetworkInterfaceToDiscoveryList(NeverNull<NetworkInterface> const& networkInterface);

    // One poll's entries as records; EndPerformanceEntries hands them to the worker in one
    // message. Nothing is kept once given up.
    void AddDiskPerformanceEntry(NeverNull<PLogEntry> const& entry);
    void AddServerPerformanceEntry(NeverNull<PLogMachineEntry> const& entry);
    // The entry's interface id, rates (KB/s) and sample time in UTC.
    void AddNetworkInterfacePerformanceEntry(NeverNull<PLogInterfaceEntry> const& entry);
    void AddGuestVmPerformance(NeverNull<GuestVmPerfPollResult> const& result) override;
    // The same for records made elsewhere.
    void AddDiskPerformanceRecord(NeverNullTransfer<Ostiv_DiskPerformanceRecordType_ostivdata> record);
    void AddServerPerformanceRecord(NeverNullTransfer<Ostiv_ServerPerformanceRecordType_ostivdata> record);
    void AddNetworkInterfacePerformanceRecord(
        NeverNullTransfer<Ostiv_NetworkInterfacePerformanceRecordType_ostivdata> record);
    void AddGuestVmUpdate(NeverNullTransfer<Ostiv_GuestVmUpdateType_ostivdata> record);
    void EndPerformanceEntries();

    // Ends the run session (once; nothing after a give-up).
    void Close(bool userClosed);
    // Pushes what is pending on the worker's next turn instead of waiting for the interval.
    void Flush();

    // A copy of the run-session id; null until the service returned one.
    String GetCrsid() const;
    bool IsGivenUp() const { return _givenUp.load(std::memory_order_acquire); }

protected:
    void DoWork() override;

    // Records waiting for the service: those added since the last EndPerformanceEntries and
    // those the worker's last push left queued. Owner's thread; read by tests.
    int WaitingRecords() const;
    // The Flush requests the worker has carried out, each with its push when records were
    // waiting. Read by tests.
    int FlushesDone() const { return _flushesDone.load(std::memory_order_acquire); }

private:
    // --- worker side: pushes and batches
    int PushoutAnyReadyData();
    bool IsPending() const;
    void DoFlushBackground();
    // After a push that left records queued: gives up (as on a lost connection, dropping them)
    // by the rule of RefusedPushSeconds and RefusedPushPolls.
    void GiveUpWhenRefusedTooLong();
    // Learns from one poll's batch how many records a poll of every machine hands over.
    void CountPollBatch(int records, int32_t machineId);
    int QueuedRecords() const;
    void CompleteDiscovery(int durationHours, bool generateUncompressedXml, bool shareWithPartner,
                           DateTime const& start);
    void TakePerformanceLists(List<Ostiv_DiskPerformanceRecordType_ostivdata>& disks,
                              List<Ostiv_ServerPerformanceRecordType_ostivdata>& servers,
                              List<Ostiv_NetworkInterfacePerformanceRecordType_ostivdata>& interfaces,
                              List<Ostiv_GuestVmUpdateType_ostivdata>& guests);
    void CloseBackground(bool userClosed);

    // --- worker side: the SOAP operations
    void DoBeginConnectionBackground();
    // `text` is the address as written (the one said); `location` gets the last 301 target
    // followed, if any.
    void SendNegotiateProtocol(Url const& url, IString const& text, String& location);
    // Offers the protocols, sends and reads one NegotiateProtocol on a new session.
    bool AcceptNegotiateResponse(soapXmlBaseOperation& operation);
    void SendStartCollectorRunSession();
    void SendCollectorRunData();
    void SendEndCollectorRunSession(bool userClosed);
    // Counts a transport or parse failure; true (after the log line) at the tenth in a row.
    bool CountFailure();
    void TerminateWebServiceConnection();
    // Gives up with this cause (in the console's words) of a service that answered.
    void TerminateWebServiceConnection(IString const& cause);
    // A failed request that the next push tries again, said with its cause.
    void SayRetrying();
    // A redirect the connection follows, said: from where, to where, and how it came.
    void SayRedirected(IString const& from, IString const& target, IString const& how);
    // A redirect not followed (refused, a loop, one too many): gives up with its cause.
    void GiveUpOnRedirect(RedirectVerdict verdict, IString const& target, int limit);
    void DropSession();
    void NewSession(Url const& url);
    void SetCrsid(IString const& crsid);
    OstivProtocol& Chosen() const { return *_protocols[_chosenProtocol]; }

    // --- message log
    void InitLogDirectory();
    // The next file number for the operation, or -1 when the log is off.
    int SetLoggingForOperation(soapXmlBaseOperation& operation);
    void LogOutcome(int number, char const* outcome);

    Ostiv_DiscoveryCompleteType_ostivdata& GetDiscovery();

    // In the order NegotiateProtocol, StartCollectorRunSession, EndCollectorRunSession,
    // CollectorRunSessionData, GetCollectorInfo.
    FixedString _headers[5];
    CanBeNullOwner<Ostiv_DiscoveryCompleteType_ostivdata> _discovery;
    List<Ostiv_DiskPerformanceRecordType_ostivdata> _pendingDisks;
    List<Ostiv_ServerPerformanceRecordType_ostivdata> _pendingServers;
    List<Ostiv_NetworkInterfacePerformanceRecordType_ostivdata> _pendingInterfaces;
    List<Ostiv_GuestVmUpdateType_ostivdata> _pendingGuests;
    IOstivWebServiceConnectionCallback* _callback;
    SslCertificate* _clientCertificate;
    Url _url;
    // The URL as given: the text Redirects are compared with.
    String _urlText;
    bool _logMessages;
    String _logFolder;
    MessageQueue _queue;
    std::atomic<bool> _stop;
    AutoResetEvent _workEvent;
    AutoResetEvent _exitedEvent;
    DateTime _lastPush;
    bool _connected;
    String _crsid;
    mutable Lock _crsidLock;
    bool _flushAtOnce;
    List<OstivProtocol> _protocols;
    int32_t _chosenProtocol;
    bool _negotiatedOnce;
    int32_t _logCounter;
    std::atomic<bool> _givenUp;
    UtcClock _utcClock;
    // The first push of the current row of refused pushes, and how many the row holds (0 once
    // a push leaves nothing queued).
    DateTime _refusedSince;
    int32_t _refusedPushes;
    // The largest poll batch each machine handed over (a batch is one target's poll, named by
    // its machine record; -1 for a batch without one), and their sum: the records one poll of
    // the whole session hands over, so the give-up scales with the disks and the hosts.
    std::map<int32_t, int32_t> _largestPollByMachine;
    int64_t _recordsPerPoll;
    // The worker's QueuedRecords after its last push, for WaitingRecords.
    std::atomic<int32_t> _leftQueued{0};
    // Counted by the worker after each Flush request, for FlushesDone.
    std::atomic<int32_t> _flushesDone{0};
    // Failed starts and pushes since the last accepted push.
    int32_t _failureCount;
    Shared<Http::Session> _session;
    int32_t _checkpoint;
    bool _begun;
    String _redirect;
    int32_t _pushInterval;
    List<Ostiv_DiskPerformanceRecordType_ostivdata> _sendDisks;
    List<Ostiv_ServerPerformanceRecordType_ostivdata> _sendServers;
    List<Ostiv_NetworkInterfacePerformanceRecordType_ostivdata> _sendInterfaces;
    List<Ostiv_GuestVmUpdateType_ostivdata> _sendGuests;
    bool _includeInstalledApps;
    bool _discoveryToSend;
    bool _discoverySendFailed;
    bool _closeRequested;
    Shared<OstivMetaTag> _metaTag;
    int32_t _lastError;
    // Worker only: whether any negotiation made a connection, and why the last one that made
    // none failed; a service never reached is said so when the connection gives up.
    bool _reached;
    String _lastConnectFailure;
    // Why the last request of a service that answered failed, in the console's words.
    String _lastCause;
    // Where the last request went (the given address, or where redirects sent it): the address
    // a failure names.
    String _sentTo;
    // Where the current connection sequence's redirects have been.
    RedirectTrail _redirects;
    // The owner's close is under way: a failed push is not tried again, and its give-up alone
    // says it.
    bool _closing;
};

} // namespace Qorva
