// Target: the abstract base of every collection target - its machines, poll schedule, fetch
// bookkeeping and close handshake, and the operations that post its jobs to the pool and its
// callbacks to the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "Core/Containers/BTree.h"
#include "Core/Containers/List.h"
#include "Core/Containers/SimpleList.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"
#include "Core/Threading/AutoResetEvent.h"
#include "Core/Threading/Lock.h"
#include "Core/Time/DateTime.h"

namespace Qorva {

class AuthenticationComplete;
class CommunicationError;
class Credentials;
class Device;
class IString;
class Json;
class Machine;
class NewDevice;
class Ostiv_IgnoreDevice_ostivconfig;
class Ostiv_Target_ostivconfig;
class PollResults;
class ProgressUpdate;
class RequestSudoMsg;
class TargetManager;
class TargetManagerMsg;
class TargetNotice;
class ZelvanManifest;

// Owned by the manager from AddTarget until the manager is destroyed. Its own work runs as jobs
// on pool threads, what it reports reaches the application as callbacks on the main thread.
// Locks: _targetLock (machines, the subclass's devices), _fetchLock (_fetchRunning, the missed fetch) and
// _fetchQueueLock (pending poll time, queued fetches); never two of them at once.
class Target
{
public:
    // The jobs (Target jobs header).
    class AuthMessage;
    class FetchMessage;
    class CloseMessage;
    class SaveInventoryMessage;
    class DoTargetV2GenericMessage;
    class CustomTargetMessage;
    // Holds _targetLock; see below.
    class LockScope;

    // The longest the close job waits for a running fetch.
    static constexpr int CloseWaitSeconds = 190;
    // The most fetch jobs of one target outstanding at once.
    static constexpr int MaxQueuedFetches = 3;

    // FailedValidationException "The target polling interval of {0,n} is not a legal value.  It
    // must be an interval of {1,n} seconds." unless the interval is a multiple of 5 seconds.
    Target(int type, NeverNull<TargetManager> const& manager, IString const& address, int pollSeconds);
    virtual ~Target();

    Target(Target const&) = delete;
    Target& operator=(Target const&) = delete;

    // Posts a CommunicationError with the code and the text.
    virtual void SendError(IString const& text, int code);
    // Posts a TargetNotice with the text: news for the user, the target's status untouched.
    virtual void SendNotice(IString const& text);
    // A job of the target threw (TargetMessage::Run): reports the text as the target's error,
    // re-establishing after a failed poll, fatal otherwise.
    virtual void OnJobFailed(bool fetch, IString const& text);
    virtual void RemoveDevice(NeverNull<Device> const& device);
    virtual int DeviceCount() const;
    virtual CanBeNull<Device> GetDevice(int index) const;
    virtual IString const& GetDisplayName() const = 0;
    virtual void FillConfiguration(NeverNull<Ostiv_Target_ostivconfig> const& config);
    virtual void AddZelvanManifestFiles(NeverNull<ZelvanManifest> const& manifest);
    virtual void OnThreadStarted();
    // The close job calls OnThreadClosing, then OnClose.
    virtual void OnThreadClosing();
    virtual void OnClose();
    // Called once by ShutdownTarget, on the thread that asks for the close, once IsClosing() holds
    // and before the close job is posted: a target whose job only waits on its peer (a login
    // under way) ends that wait here, as the close job waits for the job to end.
    virtual void OnCloseRequested() {}
    // Run by the authentication job on a pool thread; credentials are the job's own copy.
    virtual void Authenticate(CanBeNull<Credentials> const& credentials) = 0;
    // Run by a fetch job on a pool thread; never twice at once for one target.
    virtual void Fetch(int sequence, DateTime time);
    // StopPolling calls it on every active target before ShutdownTarget.
    virtual void CollectionComplete();
    // Whether the host's tools still owe their first figures of something (a sampling loop
    // started and not yet through its first period): the poll time from which a poll can read
    // them; no time (0 ticks) when nothing is owed. On the main thread, while no fetch of the
    // target is outstanding.
    virtual DateTime FirstFiguresDue() const { return DateTime(); }
    // Adds the target's machines and disks (and guests when asked) through the registered
    // inventory writer, logs a failure, and reports to the manager in every case.
    virtual void SaveInventory(NeverNull<Json> const& document);
    // NotImplementedException "DoTargetV2GenericAction not implemented for this target".
    virtual void DoTargetV2GenericAction(NeverNull<Json> const& document);

    // None for an index outside the machine list.
    CanBeNull<Machine> GetMachine(int index) const;
    int GetMachineCount() const;
    // Adds the first device whose name and machine name equal the filter's, if any.
    void ProcessFilter(NeverNull<Ostiv_IgnoreDevice_ostivconfig> const& filter, SimpleList<Device*>& out);
    // The option "GuestVMPerformance" equals "true" in any letter case.
    bool IsGrabPerfVMEnabled() const;
    // A CommunicationError of this target, not posted.
    NeverNullTransfer<CommunicationError> GenerateError(int code, IString const& text);
    NeverNullTransfer<CommunicationError> GenerateError(int code, IString const& format, FormatArgs const& args);
    // Without the constructor's check.
    void OverridePollInterval(int seconds);
    // Marks the target closing and posts its close job, once.
    void ShutdownTarget();
    // The name a notice of the close ("Still closing the connections to: ...") gives the target:
    // the one the user knows it by. By default its display name, else its address.
    virtual std::string ClosingNoticeName() const;

    // Callbacks: each takes the message over and posts it to the manager's queue.
    void OnRequestSudo(NeverNullTransfer<RequestSudoMsg> const& message);
    void OnDevicePollResultReceived(NeverNullTransfer<PollResults> const& message);
    void OnCommunicationError(NeverNullTransfer<CommunicationError> const& message);
    void OnTargetNotice(NeverNullTransfer<TargetNotice> const& message);
    void OnAutheticationComplete(NeverNullTransfer<AuthenticationComplete> const& message);
    void OnProgressUpdate(NeverNullTransfer<ProgressUpdate> const& message);
    // Logs each new device at Info first.
    void OnNewDevice(NeverNullTransfer<NewDevice> const& message);
    void PostCustomMessage(NeverNullTransfer<TargetManagerMsg> const& message);
    void OnTargetInventoryComplete();
    // Posts a TargetV2GenericCallbackMsg with the event as JSON: eventName (the data node's own
    // name when it has one), messageId, correlationId, source, address and data.
    void Publish(String const& eventName, NeverNullTransfer<Json> const& data);
    void Publish(String const& eventName, IString const& text);

    // Job starters, from any thread.
    // The job keeps its own clone of the credentials, so the caller keeps its object.
    void BeginAuthenticate(CanBeNull<Credentials> const& credentials);
    // Records the poll time and posts a fetch job unless three are outstanding.
    void BeginFetch(DateTime& time);
    void BeginSaveInventory(NeverNull<Json> const& document);
    void BeginDoTargetV2GenericMethod(IString const& json);

    bool IsClosing() const { return _closing.load(std::memory_order_acquire); }
    // A fetch job of the target is queued or running (any thread).
    bool IsFetchOutstanding() const;
    // The fetches the target's jobs began; a poll's results carry the count of theirs.
    int32_t FetchesBegun() const { return _fetchesBegun.load(std::memory_order_acquire); }
    // A poll of the target is under way whose results were not handed over yet (any thread): a
    // fetch job queued and not yet running, a fetch running other than fetch `resultsTaken` (whose
    // results the caller has), or one the running job still owes for a poll it missed. None once
    // the target is closing.
    bool IsPollUnderWay(int32_t resultsTaken) const;
    // 4 is the error status every kind of target sets before it reports a fatal error.
    int32_t GetStatus() const { return _status.load(); }
    void SetStatus(int32_t status) { _status = status; }
    int32_t GetType() const { return _type; }
    IString const& GetAddress() const { return _address; }
    TargetManager& GetManager() const { return *_manager; }

protected:
    String _address;
    // Set when the close job is posted: the pool then drops the target's other jobs, a finishing
    // fetch signals _fetchDone, and subclasses stop long work early. Read on pool threads.
    std::atomic<bool> _closing;
    std::atomic<bool> _closeRequested;
    List<Machine> _machines;
    // Lock order of the target framework, outermost first: the manager's _stateLock, the
    // manager's _targetsLock, then one target's locks (_targetLock, then _fetchLock or
    // _fetchQueueLock, never both), then the queues' own locks. Nothing takes an outer lock while
    // holding an inner one, and no callback is posted while _targetLock is held: a callback a
    // target reports under a LockScope (an error of the back-end during a poll) waits in
    // _heldCallbacks and is posted as the outermost scope lets go.
    mutable Lock _targetLock;
    AutoResetEvent _fetchDone;
    mutable Lock _fetchLock;
    bool _fetchRunning;
    // Set by a fetch job that ended at once because a fetch was running, with the newest such
    // job's sequence: the running fetch then fetches the newest poll before it ends. Under
    // _fetchLock.
    bool _fetchMissed;
    int32_t _missedFetchSequence;
    // Counted by the fetch job before each fetch it runs; one job fetches at a time.
    std::atomic<int32_t> _fetchesBegun{0};
    // Devices the user removed, for the saved configuration.
    List<Ostiv_IgnoreDevice_ostivconfig> _ignoredDevices;
    // Written on pool threads, read on the main thread.
    std::atomic<int32_t> _status;
    bool _savePassword;
    BTree<String> _options;
    int32_t _type;
    TargetManager* _manager;
    int32_t _pollSeconds;
    // The poll clock's counter; the timer thread alone changes it, under the manager's lock.
    int32_t _tick;
    int32_t _ticksPerPoll;
    int32_t _fetchSequence;
    // The newest poll asked for and not yet taken by a fetch job; 0 ticks: none.
    DateTime _pendingFetchTime;
    int32_t _queuedFetches;
    mutable Lock _fetchQueueLock;
    // How long the close job waits for a running fetch; tests shorten it.
    int _closeWaitMs;

private:
    friend class TargetManager;
    // Every callback goes through here: posted at once, or held while this thread holds the
    // target's lock through a LockScope.
    void PostCallback(TargetManagerMsg* message);

    std::atomic<std::thread::id> _lockHolder;
    int _lockDepth;
    // Its close job has ended; under the manager's _targetsLock.
    bool _closeEnded = false;
    // Owned until posted.
    SimpleList<TargetManagerMsg*> _heldCallbacks;
};

// _targetLock held for a step that may report to the application (a discovery step, a poll).
class Target::LockScope
{
public:
    explicit LockScope(Target& target);
    ~LockScope();
    LockScope(LockScope const&) = delete;
    LockScope& operator=(LockScope const&) = delete;

private:
    Target& _target;
};

} // namespace Qorva
