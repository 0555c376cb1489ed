/*
 * Turns requests on a target into jobs for the manager's pool and turns what the target reports
 * into callbacks on the manager's queue. The Begin methods and ShutdownTarget post the jobs; the
 * On methods, SendError, SendNotice and Publish all end in PostCallback. That posts at once,
 * unless the calling thread is inside a LockScope: then the message waits in _heldCallbacks until
 * the outermost scope has released _targetLock. BeginFetch and IsPollUnderWay share the count of
 * queued fetches, by which a slow host is kept from piling up jobs.
 */
#include "TargetFramework/Framework/Target.h"

#include <memory>

#include "Core/Framework/Credentials.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/Json/Json.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/format_argument.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/DiskSerialNumber.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Framework/TargetInventoryExport.h"
#include "TargetFramework/Framework/TargetJobs.h"
#include "TargetFramework/Framework/TargetManager.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Messaging/TargetCallback.h"
#include "TargetFramework/Messaging/TargetManagerMessages.h"
#include "VmSoap/Ostiv_IgnoreDevice_ostivconfig.h"

namespace Qorva {

namespace {

// Every interval must fit the 5-second clock; tested against the literal, whatever the
// manager's period.
constexpr int PollIntervalUnitSeconds = 5;

// A static, because the caller gets a reference that must outlive the call.
IString const& NoSerialKey()
{
    static StaticString const none("");
    return none;
}

} // namespace

// Turns the interval into timer ticks: 20 seconds with a 5-second timer gives 4, while 12 is
// refused. An interval of 0 passes the check and gives 0 ticks, which the poll clock skips.
Target::Target(int type, NeverNull<TargetManager> const& manager, IString const& address, int pollSeconds)
    : _address(address), _closing(false), _closeRequested(false), _fetchRunning(false), _fetchMissed(false),
      _missedFetchSequence(0), _status(0),
      _savePassword(false), _type(type), _manager(manager.ptr()), _pollSeconds(pollSeconds), _tick(0),
      _ticksPerPoll(0), _fetchSequence(0), _pendingFetchTime(), _queuedFetches(0),
      _closeWaitMs(CloseWaitSeconds * 1000), _lockHolder(std::thread::id()), _lockDepth(0)
{
    QORVA_FRAME();
    if (pollSeconds % PollIntervalUnitSeconds != 0)
        throw FailedValidationException(
            "The target polling interval of {0,n} is not a legal value.  It must be an interval of {1,n} seconds.",
            format_arguments(pollSeconds, PollIntervalUnitSeconds));
    _ticksPerPoll = pollSeconds / manager->GetTimerPeriodSeconds();
}

// Callbacks still held were never posted, so they still belong to the target.
Target::~Target()
{
    for (TargetManagerMsg* message : _heldCallbacks)
        delete message;
}

void Target::SendError(IString const& text, int code)
{
    QORVA_FRAME();
    OnCommunicationError(NeverNullTransfer<CommunicationError>(new CommunicationError(this, code, text)));
}

void Target::SendNotice(IString const& text)
{
    OnTargetNotice(NeverNullTransfer<TargetNotice>(new TargetNotice(this, text)));
}

void Target::OnJobFailed(bool fetch, IString const& text)
{
    SendError(text, fetch ? TargetErrorReconnect : TargetErrorFatal);
}

void Target::RemoveDevice(NeverNull<Device> const& device)
{
    (void)device;
}

int Target::DeviceCount() const
{
    return 0;
}

CanBeNull<Device> Target::GetDevice(int index) const
{
    (void)index;
    return CanBeNull<Device>();
}

void Target::FillConfiguration(NeverNull<Ostiv_Target_ostivconfig> const& config)
{
    (void)config;
}

void Target::AddZelvanManifestFiles(NeverNull<ZelvanManifest> const& manifest)
{
    (void)manifest;
}

void Target::OnThreadStarted() {}

void Target::OnThreadClosing() {}

void Target::OnClose() {}

void Target::Fetch(int sequence, DateTime time)
{
    (void)sequence;
    (void)time;
}

void Target::CollectionComplete() {}

void Target::SaveInventory(NeverNull<Json> const& document)
{
    TargetInventoryWriter const writer = GetTargetInventoryWriter();
    // A missing writer is logged like a failing one, and completion is posted after either, so
    // whoever waits for the inventory gets its answer.
    int const result = writer != nullptr ? writer(NeverNull<Target>(this), document) : NoInventoryWriter;
    if (result != 0)
        XTrace::Error("SaveInventory() failed for target {0,n} with rc {1,n}", FormatArgs(_type, result));
    OnTargetInventoryComplete();
}

void Target::DoTargetV2GenericAction(NeverNull<Json> const& document)
{
    (void)document;
    throw NotImplementedException("DoTargetV2GenericAction not implemented for this target");
}

CanBeNull<Machine> Target::GetMachine(int index) const
{
    // One lock covers the range check and the read, so the list cannot shrink between them.
    StackLock guard(_targetLock);
    if (index < 0 || index >= _machines.Count())
        return CanBeNull<Machine>();
    return CanBeNull<Machine>(_machines[index]);
}

int Target::GetMachineCount() const
{
    StackLock guard(_targetLock);
    return _machines.Count();
}

void Target::ProcessFilter(NeverNull<Ostiv_IgnoreDevice_ostivconfig> const& filter, SimpleList<Device*>& out)
{
    QORVA_FRAME();
    // The count is asked again at every step: a subclass may change its list meanwhile.
    for (int i = 0; i < DeviceCount(); ++i) {
        CanBeNull<Device> device = GetDevice(i);
        // The list may have become shorter since DeviceCount was asked, so an index that was valid
        // a moment ago can yield none.
        if (device.IsNull())
            continue;
        if (device->_Name.Compare(filter->Device) == 0 && device->GetMachine()._MachineName.Compare(filter->Machine) == 0) {
            out.Add(device.ptr());
            return;
        }
    }
}

bool Target::IsGrabPerfVMEnabled() const
{
    // Null when the option was not set, which counts as disabled.
    String const* value = _options.GetItem(String("GuestVMPerformance"));
    return value != nullptr && value->EqualsCaseInsensitive("true");
}

NeverNullTransfer<CommunicationError> Target::GenerateError(int code, IString const& text)
{
    return NeverNullTransfer<CommunicationError>(new CommunicationError(this, code, text));
}

NeverNullTransfer<CommunicationError> Target::GenerateError(int code, IString const& format, FormatArgs const& args)
{
    FixedString text(format, args);
    return GenerateError(code, text);
}

// The division drops the remainder. With a 5-second timer, 30 seconds gives 6 ticks; an interval
// shorter than the timer's period gives 0, which takes the target off the poll clock.
void Target::OverridePollInterval(int seconds)
{
    _ticksPerPoll = seconds / _manager->GetTimerPeriodSeconds();
}

void Target::ShutdownTarget()
{
    QORVA_FRAME();
    bool requested = false;
    // The exchange succeeds for one caller only, so repeated or simultaneous requests post a
    // single close job.
    if (!_closeRequested.compare_exchange_strong(requested, true))
        return;
    // Set before the hook and the post, so that both the work the hook ends and the jobs on the
    // pool already see the target closing.
    _closing.store(true, std::memory_order_release);
    OnCloseRequested();
    _manager->PostTargetJob(NeverNullTransfer<TargetMessage>(new CloseMessage(this)));
}

std::string Target::ClosingNoticeName() const
{
    IString const& name = GetDisplayName().GetLength() > 0 ? GetDisplayName() : GetAddress();
    // A null pointer must not reach the std::string constructor; such a name becomes an empty one.
    return name.GetPtr() != nullptr ? std::string(name.GetPtr(), static_cast<size_t>(name.GetLength())) : std::string();
}

void Target::OnRequestSudo(NeverNullTransfer<RequestSudoMsg> const& message)
{
    PostCallback(message.ptr());
}

void Target::OnDevicePollResultReceived(NeverNullTransfer<PollResults> const& message)
{
    PostCallback(message.ptr());
}

void Target::OnCommunicationError(NeverNullTransfer<CommunicationError> const& message)
{
    PostCallback(message.ptr());
}

void Target::OnTargetNotice(NeverNullTransfer<TargetNotice> const& message)
{
    PostCallback(message.ptr());
}

void Target::OnAutheticationComplete(NeverNullTransfer<AuthenticationComplete> const& message)
{
    PostCallback(message.ptr());
}

void Target::OnProgressUpdate(NeverNullTransfer<ProgressUpdate> const& message)
{
    PostCallback(message.ptr());
}

// Logs before posting: PostCallback gives the message away, and the main thread may be done with
// it before this method returns.
void Target::OnNewDevice(NeverNullTransfer<NewDevice> const& message)
{
    QORVA_FRAME();
    // 512-byte blocks to GB.
    constexpr double BlocksToGigabytes = 1.0 / 2097152.0;
    for (Device* device : message->_devices) {
        // A device may have no serial number; the null is replaced in the arguments below.
        DiskSerialNumber const* serial = device->GetSerialNumber();
        XTrace::Info("Invoking OnNewDevice'{0,s}' size={1,finv,0,2}GB used={2,finv,0,2}GB free={3,finv,0,2}GB "
                     "clusterId={4,u} index={5,u} sn='{6,s}' '{7,s}'",
                     FormatArgs(device->_Name, static_cast<double>(device->_blocks) * BlocksToGigabytes,
                                static_cast<double>(device->_blocksUsed) * BlocksToGigabytes,
                                static_cast<double>(device->_blocksFree) * BlocksToGigabytes, device->GetClusterId(),
                                device->GetId(), serial != nullptr ? serial->GetKey() : NoSerialKey(),
                                device->GetMachine()._MachineName));
    }
    PostCallback(message.ptr());
}

void Target::PostCustomMessage(NeverNullTransfer<TargetManagerMsg> const& message)
{
    PostCallback(message.ptr());
}

void Target::OnTargetInventoryComplete()
{
    PostCallback(new TargetManager::TargetInventoryCompleteMsg());
}

void Target::Publish(String const& eventName, NeverNullTransfer<Json> const& data)
{
    QORVA_FRAME();
    // Holds the node until it is attached to the event, so an exception on the way does not leak
    // it.
    std::unique_ptr<Json> owned(data.ptr());
    std::unique_ptr<Json> event(Json::GetRootNode().Release());
    // The node's own name wins inside the JSON only; the callback below is still posted under
    // eventName.
    String name = owned->_name.empty() ? eventName : owned->_name;
    event->AddChildPropertyString("eventName", name);
    event->AddChildPropertyString("messageId", "");
    event->AddChildPropertyString("correlationId", "");
    event->AddChildPropertyString("source", GetDisplayName());
    event->AddChildPropertyString("address", _address);
    event->AddChildProperty(String("data"), NeverNullTransfer<Json>(owned.release()));
    Publish(eventName, event->ToString());
}

void Target::Publish(String const& eventName, IString const& text)
{
    PostCallback(new TargetManager::TargetV2GenericCallbackMsg(this, eventName, text));
}

// Takes the message over, whether it is posted now or held for later.
void Target::PostCallback(TargetManagerMsg* message)
{
    // Readable without the lock: only this thread ever stores its own id here, so no other thread
    // can make the comparison true or false for it.
    if (_lockHolder.load(std::memory_order_acquire) == std::this_thread::get_id()) {
        // This thread holds _targetLock: the list is ours.
        _heldCallbacks.Add(message);
        return;
    }
    _manager->PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(message));
}

Target::LockScope::LockScope(Target& target) : _target(target)
{
    _target._targetLock.Acquire();
    // Scopes nest on one thread, and the depth changes only while the lock is held. Only the
    // outermost scope records the holder.
    if (_target._lockDepth++ == 0)
        _target._lockHolder.store(std::this_thread::get_id(), std::memory_order_release);
}

Target::LockScope::~LockScope()
{
    // Stays empty in an inner scope, which therefore posts nothing and leaves the messages to the
    // outermost one.
    SimpleList<TargetManagerMsg*> held;
    if (--_target._lockDepth == 0) {
        _target._lockHolder.store(std::thread::id(), std::memory_order_release);
        // The list is taken while the lock is still held, since another thread may enter a scope
        // and fill it as soon as the lock is released.
        held = _target._heldCallbacks;
        _target._heldCallbacks.Clear();
    }
    _target._targetLock.Release();
    // Posted after the release, because the queue must not be entered with _targetLock held.
    for (TargetManagerMsg* message : held)
        _target._manager->PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(message));
}

void Target::BeginAuthenticate(CanBeNull<Credentials> const& credentials)
{
    QORVA_FRAME();
    _manager->PostTargetJob(NeverNullTransfer<TargetMessage>(new AuthMessage(this, credentials)));
}

void Target::BeginFetch(DateTime& time)
{
    QORVA_FRAME();
    {
        StackLock guard(_fetchQueueLock);
        // Recorded also when no job is posted: the job that runs next fetches the newest poll.
        _pendingFetchTime = time;
        // With three jobs outstanding, a fourth poll only replaces the pending time; the polls in
        // between are merged into the newest.
        if (_queuedFetches >= MaxQueuedFetches)
            return;
        ++_queuedFetches;
    }
    // Reached only when a job is posted, so a merged poll uses up no sequence number.
    int sequence = _fetchSequence++;
    _manager->PostTargetJob(NeverNullTransfer<TargetMessage>(new FetchMessage(this, sequence, time)));
}

bool Target::IsFetchOutstanding() const
{
    StackLock guard(_fetchQueueLock);
    return _queuedFetches > 0;
}

// The two locks are taken one after the other, never nested, so the values may stem from slightly
// different moments. With a fetch running, 2 queued means another job is waiting and the answer is
// true; 1 queued is the running job itself, and the fetch count decides.
bool Target::IsPollUnderWay(int32_t resultsTaken) const
{
    if (IsClosing())
        return false;
    bool running;
    bool missed;
    {
        StackLock guard(_fetchLock);
        running = _fetchRunning;
        missed = _fetchMissed;
    }
    int32_t queued;
    {
        StackLock guard(_fetchQueueLock);
        queued = _queuedFetches;
    }
    if (queued == 0)
        return false;
    // A job queued besides the running one, or a poll the running one fetches next.
    if (missed || queued > (running ? 1 : 0))
        return true;
    // The running job's fetch: under way until its results are taken (after them the job only
    // ends).
    return FetchesBegun() != resultsTaken;
}

void Target::BeginSaveInventory(NeverNull<Json> const& document)
{
    _manager->PostTargetJob(NeverNullTransfer<TargetMessage>(new SaveInventoryMessage(this, document)));
}

void Target::BeginDoTargetV2GenericMethod(IString const& json)
{
    _manager->PostTargetJob(NeverNullTransfer<TargetMessage>(new DoTargetV2GenericMessage(this, json)));
}

} // namespace Qorva
