/*
 * Scripted targets and jobs that let a test watch and steer work running on other threads. A
 * target's call is first recorded, then handed to its hook and, for those that have one, held at a
 * gate; a job does likewise between its start and end entries in a JobLog. The records have a
 * mutex of their own, released before any hook or gate, so a test can read them while a call is
 * held. Machines and devices are guarded by the base class's target lock instead.
 */
#include "Support/TestTargets.h"

#include <algorithm>

#include "Core/Framework/Credentials.h"
#include "VmSoap/Ostiv_Target_ostivconfig.h"

namespace Qorva::Test {

TestTarget::TestTarget(NeverNull<TargetManager> const& manager, std::string const& name, int pollSeconds)
    : Target(2, manager, String(name), pollSeconds), _name(name)
{
}

TestTarget::~TestTarget()
{
    // Runs before the members are destroyed, so the hook itself is still intact while it executes.
    if (onDestroyed)
        onDestroyed();
}

void TestTarget::Note(std::string const& event)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _events.push_back(event);
}

// The event is visible before the gate is reached, so a test can see that the call has arrived
// while it is still held.
void TestTarget::Authenticate(CanBeNull<Credentials> const& credentials)
{
    Note("Authenticate");
    if (onAuthenticate)
        onAuthenticate(*this, credentials);
    if (holdAuthenticate)
        authenticateGate.Pass();
}

void TestTarget::Fetch(int sequence, DateTime time)
{
    {
        // One lock covers both lists, so no reader sees a "Fetch" event without the lock having
        // covered its details too. The block ends before the hook, which may therefore call
        // Events() or Fetches(); the mutex is not recursive.
        std::lock_guard<std::mutex> guard(_mutex);
        _events.push_back("Fetch");
        _fetches.push_back({sequence, time, std::this_thread::get_id()});
    }
    if (onFetch)
        onFetch(*this, sequence, time);
    if (holdFetch)
        fetchGate.Pass();
}

void TestTarget::OnClose()
{
    Note("OnClose");
    if (onClose)
        onClose(*this);
    if (holdClose)
        closeGate.Pass();
}

void TestTarget::OnThreadClosing()
{
    Note("OnThreadClosing");
}

void TestTarget::CollectionComplete()
{
    Note("CollectionComplete");
    if (onCollectionComplete)
        onCollectionComplete(*this);
}

void TestTarget::FillConfiguration(NeverNull<Ostiv_Target_ostivconfig> const& config)
{
    config->Address = String(configurationAddress);
}

Machine& TestTarget::AddMachine(std::string const& name)
{
    StackLock guard(_targetLock);
    Machine* machine = Machine::Allocate(String("test"), String(name)).Release();
    _machines.Add(machine);
    return *machine;
}

Device& TestTarget::AddDevice(Machine& machine, std::string const& name)
{
    StackLock guard(_targetLock);
    auto* device = new Device(NeverNull<Target>(this), NeverNull<Machine>(&machine), String(name));
    _devices.Add(device);
    return *device;
}

void TestTarget::RemoveDevice(NeverNull<Device> const& device)
{
    StackLock guard(_targetLock);
    // Matches by address, not by name, and stops at the first hit. A device that is not listed
    // changes nothing.
    for (int i = 0; i < _devices.Count(); ++i)
        if (_devices[i] == device.ptr()) {
            _devices.RemoveAt(i);
            return;
        }
}

int TestTarget::DeviceCount() const
{
    StackLock guard(_targetLock);
    return _devices.Count();
}

CanBeNull<Device> TestTarget::GetDevice(int index) const
{
    StackLock guard(_targetLock);
    // The range check and the read share one lock, so a removal cannot come between them. A caller
    // looping up to DeviceCount() locks anew for each call and must expect a null when the list
    // has shrunk meanwhile.
    if (index < 0 || index >= _devices.Count())
        return CanBeNull<Device>();
    return CanBeNull<Device>(_devices[index]);
}

std::vector<std::string> TestTarget::Events() const
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _events;
}

int TestTarget::EventCount(std::string const& event) const
{
    // Counts in a copy, so the mutex is held only while Events() makes it.
    std::vector<std::string> events = Events();
    return static_cast<int>(std::count(events.begin(), events.end(), event));
}

std::vector<TestTarget::FetchCall> TestTarget::Fetches() const
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _fetches;
}

void TestTarget::OpenGates()
{
    authenticateGate.Open();
    fetchGate.Open();
    closeGate.Open();
}

int TestTarget::QueuedFetches() const
{
    StackLock guard(_fetchQueueLock);
    return _queuedFetches;
}

void TestTarget::SetOption(std::string const& name, std::string const& value)
{
    _options.Add(String(name), NeverNullTransfer<String>(new String(value)));
}

void JobLog::Started(int job)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _started.emplace_back(job, std::this_thread::get_id());
    _changed.notify_all();
}

void JobLog::Ended(int job)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _ended.push_back(job);
    _changed.notify_all();
}

bool JobLog::WaitForStarted(int count, std::chrono::milliseconds deadline)
{
    std::unique_lock<std::mutex> lock(_mutex);
    // The condition is checked before the first wait and after each wake-up, so jobs that started
    // before this call count too, and more than `count` also satisfies it.
    return _changed.wait_for(lock, deadline, [&] { return static_cast<int>(_started.size()) >= count; });
}

bool JobLog::WaitForEnded(int count, std::chrono::milliseconds deadline)
{
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, deadline, [&] { return static_cast<int>(_ended.size()) >= count; });
}

int JobLog::StartedCount() const
{
    std::lock_guard<std::mutex> guard(_mutex);
    return static_cast<int>(_started.size());
}

int JobLog::EndedCount() const
{
    std::lock_guard<std::mutex> guard(_mutex);
    return static_cast<int>(_ended.size());
}

bool JobLog::HasStarted(int job) const
{
    // A default id names no thread, so no started job can have it. ThreadOf takes the mutex
    // itself, so it must not be locked here already.
    return ThreadOf(job) != std::thread::id();
}

std::thread::id JobLog::ThreadOf(int job) const
{
    std::lock_guard<std::mutex> guard(_mutex);
    // If a number was logged twice, its first start wins.
    for (auto const& entry : _started)
        if (entry.first == job)
            return entry.second;
    return std::thread::id();
}

TestJob::TestJob(NeverNull<Target> const& target, JobLog& log, int number, Gate* gate)
    : Target::CustomTargetMessage(target), _log(log), _number(number), _gate(gate)
{
}

void TestJob::OnProcessCustomMessage(NeverNull<Target> const& target)
{
    (void)target;
    // Logged before the gate, so with one held job WaitForStarted(1) returns true while
    // EndedCount() is still 0. Without a gate the job runs straight through. The log and the gate
    // are not owned and must outlive the job.
    _log.Started(_number);
    if (_gate != nullptr)
        _gate->Pass();
    _log.Ended(_number);
}

} // namespace Qorva::Test
