// Test targets and jobs for the target manager's suites: a target whose Authenticate, Fetch and
// OnClose record their calls and can be held at a Gate the test opens, with machines and
// devices of its own; and a custom job that records where it ran and can be held the same way.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core/Containers/List.h"
#include "Core/Strings/String.h"
#include "Core/Time/DateTime.h"
#include "Support/Gate.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Framework/Target.h"
#include "TargetFramework/Framework/TargetJobs.h"

namespace Qorva::Test {

class TestTarget : public Target
{
public:
    struct FetchCall
    {
        int sequence;
        DateTime time;
        std::thread::id thread;
    };

    // Polled every 120 seconds unless told otherwise. The manager owns it once added.
    TestTarget(NeverNull<TargetManager> const& manager, std::string const& name, int pollSeconds = 120);
    ~TestTarget() override;

    IString const& GetDisplayName() const override
    {
        if (onDisplayName)
            onDisplayName();
        return _name;
    }
    // Each records itself, runs its hook, then passes its gate when held.
    void Authenticate(CanBeNull<Credentials> const& credentials) override;
    void Fetch(int sequence, DateTime time) override;
    void OnClose() override;
    void OnThreadClosing() override;
    void CollectionComplete() override;
    // Writes configurationAddress as the element's address.
    void FillConfiguration(NeverNull<Ostiv_Target_ostivconfig> const& config) override;

    // The target's own machines and devices, as a discovery would add them.
    Machine& AddMachine(std::string const& name);
    Device& AddDevice(Machine& machine, std::string const& name);
    void RemoveDevice(NeverNull<Device> const& device) override;
    int DeviceCount() const override;
    CanBeNull<Device> GetDevice(int index) const override;

    // What happened, in order: "Authenticate", "Fetch", "OnThreadClosing", "OnClose",
    // "CollectionComplete".
    std::vector<std::string> Events() const;
    int EventCount(std::string const& event) const;
    std::vector<FetchCall> Fetches() const;

    int QueuedFetches() const;
    int TicksPerPoll() const { return _ticksPerPoll; }
    int Tick() const { return _tick; }
    void SetCloseWaitMs(int ms) { _closeWaitMs = ms; }
    void SetOption(std::string const& name, std::string const& value);

    std::string configurationAddress;
    // Set before the job is posted: the call then waits at its gate until the test opens it.
    bool holdAuthenticate = false;
    bool holdFetch = false;
    bool holdClose = false;
    Gate authenticateGate;
    Gate fetchGate;
    Gate closeGate;
    void OpenGates();
    // Run before the gate, on the job's thread.
    std::function<void(TestTarget&, CanBeNull<Credentials> const&)> onAuthenticate;
    std::function<void(TestTarget&, int, DateTime)> onFetch;
    std::function<void(TestTarget&)> onClose;
    std::function<void(TestTarget&)> onCollectionComplete;
    // Run whenever the name is asked for (the poll clock asks while it ticks, with polltrace).
    std::function<void()> onDisplayName;
    // Run by the destructor (the manager deletes its targets).
    std::function<void()> onDestroyed;

private:
    void Note(std::string const& event);

    String _name;
    mutable std::mutex _mutex;
    std::vector<std::string> _events;
    std::vector<FetchCall> _fetches;
    List<Device> _devices;
};

// Where the jobs of a test ran: one entry per job, by its number.
class JobLog
{
public:
    void Started(int job);
    void Ended(int job);
    // True once `count` jobs have started; false at the deadline.
    bool WaitForStarted(int count, std::chrono::milliseconds deadline = DefaultDeadline);
    bool WaitForEnded(int count, std::chrono::milliseconds deadline = DefaultDeadline);
    int StartedCount() const;
    int EndedCount() const;
    bool HasStarted(int job) const;
    // The thread the job ran on (a default id when it has not started).
    std::thread::id ThreadOf(int job) const;

private:
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::pair<int, std::thread::id>> _started;
    std::vector<int> _ended;
};

// A custom job that notes its start in the log, passes its gate (when set) and notes its end.
class TestJob : public Target::CustomTargetMessage
{
public:
    TestJob(NeverNull<Target> const& target, JobLog& log, int number, Gate* gate = nullptr);
    void OnProcessCustomMessage(NeverNull<Target> const& target) override;

private:
    JobLog& _log;
    int _number;
    Gate* _gate;
};

} // namespace Qorva::Test
