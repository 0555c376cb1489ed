// The session's end: it waits for the hosts' first polls under way, so that a session that ends
// at its first poll (one of 0 hours, Ctrl-C right after the first table, a host given up) keeps
// every host whose poll was about to come back; then every host the log will not hold is named
// on the console with its reason.
#include <string>

#include "Collecting/Unix/Linux/App/ConsoleText.h"
#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Framework/Target.h"
#include "TargetFramework/Messaging/TargetManagerMsg.h"

namespace Qorva {

namespace {

enum Message
{
    MsgSessionComplete = 132,
    MsgHostErrorNoRecords = 209,
    MsgHostPollRunningNoRecords = 210,
    MsgHostNoSampleNoRecords = 211,
    MsgHostNoPollNoRecords = 212,
};

// A poll under way is bounded by its own reads; this bound is the one a target's close allows
// a running fetch, past which the close goes on without it as well.
constexpr int64_t EndWaitLimitMs = static_cast<int64_t>(Target::CloseWaitSeconds) * 1000;

// A fetch job of the target has ended: posted after what the job posted itself, so that the
// main thread has taken its results (or its error) when this comes.
class FetchEndedState : public CustomMsgState
{
public:
    explicit FetchEndedState(Target& target) : _target(target) {}
    void ProcessCustomMsg(NeverNull<TargetManager> const& manager) override
    {
        static_cast<qorva&>(*manager).OnFetchEndedOnMainThread(_target);
    }

private:
    Target& _target;
};

// Looks again once what was queued before it has run.
class ContinueSessionEndState : public CustomMsgState
{
public:
    void ProcessCustomMsg(NeverNull<TargetManager> const& manager) override
    {
        static_cast<qorva&>(*manager).ContinueSessionEnd();
    }
};

// The error as one line: the texts of the message tables end with a line end or none.
String OneLine(IString const& text)
{
    std::string line(text.GetPtr() == nullptr ? "" : text.GetPtr());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return String(line.c_str());
}

} // namespace

void qorva::EndSessionAfterPolls(SessionEndCause cause)
{
    if (_state.load() != AppPolling)
        return;
    if (_endAwaitsPolls.load()) {
        ContinueSessionEnd();
        return;
    }
    _endCause = cause;
    _endWaitStartMs = _steadyClockMs();
    // The end has begun: a Ctrl-C from now on only asks the user to wait.
    _finishRequested.store(true);
    // Set before the fetches are looked at: a job that ends after the look tells the main thread.
    _endAwaitsPolls.store(true);
    HoldNewPolls();
    std::string names;
    for (SessionHost& host : _sessionHosts) {
        host.awaited = !host.pollCameBack && !host.target->IsClosing() && host.target->IsFetchOutstanding();
        if (host.awaited)
            names += (names.empty() ? "" : ", ") + std::string(host.machine->_MachineName.GetPtr());
    }
    if (!names.empty())
        XTrace::Info("The session ends once the first polls under way have come back: {0,s}.",
                     FormatArgs(String(names.c_str())));
    // After what is queued already: a result or an error posted just before this end.
    PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(
        new CustomMsg(NeverNullTransfer<CustomMsgState>(new ContinueSessionEndState()))));
}

void qorva::ContinueSessionEnd()
{
    if (_state.load() != AppPolling || !_endAwaitsPolls.load())
        return;
    if (!HostsAwaitingFirstPoll().empty()) {
        int64_t const waited = _steadyClockMs() - _endWaitStartMs;
        if (waited < EndWaitLimitMs)
            return;
        XTrace::Error("First polls were still under way {0,n} seconds after the session's end began; it ends "
                      "without them.",
                      FormatArgs(static_cast<int>(waited / 1000)));
    }
    if (_endCause == EndTimeUp) {
        PrintReport(MsgSessionComplete);
        ReportHostsWithoutRecords();
        PrintReportText("Please wait while the data files are finalized...");
    }
    FinishUp();
}

std::vector<qorva::SessionHost const*> qorva::HostsAwaitingFirstPoll() const
{
    std::vector<SessionHost const*> awaited;
    for (SessionHost const& host : _sessionHosts)
        if (host.awaited)
            awaited.push_back(&host);
    return awaited;
}

void qorva::OnFetchJobEnded(Target& target)
{
    if (_endAwaitsPolls.load())
        PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(
            new CustomMsg(NeverNullTransfer<CustomMsgState>(new FetchEndedState(target)))));
}

void qorva::OnFetchEndedOnMainThread(Target& target)
{
    SessionHost* host = SessionHostOf(target);
    if (host == nullptr || !host->awaited)
        return;
    // Another job of the target may still be queued: it is the poll awaited then.
    host->awaited = target.IsFetchOutstanding();
    ContinueSessionEnd();
}

qorva::SessionHost* qorva::SessionHostOf(Target const& target)
{
    for (SessionHost& host : _sessionHosts)
        if (host.target == &target)
            return &host;
    return nullptr;
}

void qorva::ReportHostsWithoutRecords()
{
    if (_hostsWithoutRecordsReported)
        return;
    _hostsWithoutRecordsReported = true;
    int const waitedSeconds =
        _endAwaitsPolls.load() ? static_cast<int>((_steadyClockMs() - _endWaitStartMs) / 1000) : 0;
    for (SessionHost const& host : _sessionHosts) {
        Machine const& machine = *host.machine;
        if (machine.HasRecords())
            continue;
        String const& name = machine._MachineName;
        if (!host.error.empty())
            PrintReport(MsgHostErrorNoRecords, FormatArgs(name, OneLine(host.error)));
        else if (host.pollCameBack)
            PrintReport(MsgHostNoSampleNoRecords, FormatArgs(name));
        else if (host.awaited || host.target->IsFetchOutstanding())
            PrintReport(MsgHostPollRunningNoRecords, FormatArgs(name, waitedSeconds));
        else
            PrintReport(MsgHostNoPollNoRecords, FormatArgs(name));
    }
}

} // namespace Qorva
