// The session's end: it waits for the hosts' polls under way, so that a session that ends while
// they run (its time up, one of 0 hours at its first poll, Ctrl-C, a host given up) keeps every
// poll that was about to come back; then every host the log will not hold, and every poll it
// went on without, is named on the console with its reason.
#include <algorithm>
#include <string>

#include "Collecting/Unix/Linux/App/ConsoleText.h"
#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"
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
    MsgAwaitingFirstFigures = 215,
    MsgFirstFiguresNotCome = 216,
    MsgDiskNoRecords = 217,
    MsgInterfaceNoRecords = 218,
    MsgMachineSampleNoRecords = 219,
    MsgEndWaitCut = 248,
    MsgEndWaitBounded = 249,
    MsgEndAwaitsPolls = 259,
    MsgEndTakesPollsUnderWay = 260,
    MsgPollGivenUp = 262,
    MsgPollLostWithHost = 274,
};

// A poll under way is bounded by its own reads; this bound is the one a target's close allows
// a running fetch, past which the close goes on without it as well.
constexpr int64_t EndWaitLimitMs = static_cast<int64_t>(Target::CloseWaitSeconds) * 1000;
// A press during the end gives the polls under way no more than a stop signal does: a poll that
// has read its counters is kept, a hanging one is not waited for long.
constexpr int64_t StopSignalWaitMs = static_cast<int64_t>(qorva::StopSignalWaitSeconds) * 1000;
// How much later than due first figures may come (a loop's first pass is written once its tool
// reported, a moment after its period).
constexpr int64_t FirstFiguresMarginSeconds = 30;
constexpr int64_t TicksPerMs = 10000;
constexpr int64_t TicksPerSecond = 1000 * TicksPerMs;

// Milliseconds from `from` to `to` on the session's clock, rounded up; negative when `to` passed.
int64_t MsUntil(DateTime const& from, DateTime const& to)
{
    int64_t const ticks = static_cast<int64_t>(to.GetTicks() - from.GetTicks());
    return ticks <= 0 ? ticks / TicksPerMs : (ticks + TicksPerMs - 1) / TicksPerMs;
}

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

// Whole seconds, rounded up, of a wait of `ms` (none when it is over).
int SecondsOf(int64_t ms)
{
    return static_cast<int>((std::max<int64_t>(ms, 0) + 999) / 1000);
}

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
    int64_t const stop = _stopSignalMs.load();
    _endCutMs = stop != 0 ? stop + StopSignalWaitMs : 0;
    // The end has begun: a Ctrl-C from now on ends its wait for the hosts.
    _finishRequested.store(true);
    // Set before the fetches are looked at: a job that ends after the look tells the main thread.
    _endAwaitsPolls.store(true);
    HoldNewPolls();
    // Any poll of a host, not only its first: a poll whose results are in (the one that ended the
    // session among them) is not waited for.
    for (SessionHost& host : _sessionHosts)
        host.awaited = host.target->IsPollUnderWay(host.resultsTaken);
    std::string const names = AwaitedHostNames();
    if (!names.empty()) {
        // Said as it begins: a hanging tool would otherwise keep a silent console for minutes.
        int64_t bound = EndWaitLimitMs;
        if (_endCutMs != 0)
            bound = std::min(bound, _endCutMs - _endWaitStartMs);
        int const seconds = SecondsOf(bound);
        XTrace::Info("The session ends once the polls under way have come back, in {1,n} seconds at most: {0,s}.",
                     FormatArgs(String(names.c_str()), seconds));
        PrintReport(MsgEndAwaitsPolls, FormatArgs(String(names.c_str()), seconds,
                                                  SecondsOf(std::min(bound, StopSignalWaitMs))));
    }
    // After what is queued already: a result or an error posted just before this end.
    PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(
        new CustomMsg(NeverNullTransfer<CustomMsgState>(new ContinueSessionEndState()))));
}

void qorva::ContinueSessionEnd()
{
    if (_state.load() != AppPolling || !_endAwaitsPolls.load())
        return;
    int64_t const nowMs = _steadyClockMs();
    int64_t const waited = nowMs - _endWaitStartMs;
    // Its own bound, or the one a stop signal or a further Ctrl-C set.
    bool const over = waited >= EndWaitLimitMs || (_endCutMs != 0 && nowMs >= _endCutMs);
    if (!over && !_figuresWaitEnded)
        AwaitFirstFigures();
    int const seconds = static_cast<int>(waited / 1000);
    if (EndAwaitsHosts()) {
        if (!over)
            return;
        XTrace::Error("Polls under way or first figures were still awaited {0,n} seconds after the session's end "
                      "began; it ends without them.",
                      FormatArgs(seconds));
    }
    // Said once the polls under way are in: one of them may have brought the figures.
    for (SessionHost& host : _sessionHosts)
        if (host.figuresAwaited && LacksSamples(host))
            PrintReport(MsgFirstFiguresNotCome, FormatArgs(host.machine->_MachineName, seconds));
    if (_endCause == EndTimeUp) {
        PrintReport(MsgSessionComplete);
        ReportHostsWithoutRecords();
        // A line of its own: what the finish says next begins a line.
        PrintReportText("Please wait while the data files are finalized...\n");
    }
    FinishUp();
}

void qorva::ShortenSessionEnd(bool stopSignal)
{
    if (_state.load() != AppPolling || !_endAwaitsPolls.load() || !EndAwaitsHosts()) {
        // Nothing is awaited: the log is being written, or is about to be.
        ShowFinishingNotice(stopSignal ? "A stop signal while the data file is written."
                                       : "OnSignalInt() while the data file is written; ignored.");
        ContinueSessionEnd();
        return;
    }
    int64_t const nowMs = _steadyClockMs();
    if (stopSignal) {
        int64_t const cut = _stopSignalMs.load() + StopSignalWaitMs;
        if (_endCutMs == 0 || cut < _endCutMs)
            _endCutMs = cut;
        int const seconds = SecondsOf(_endCutMs - nowMs);
        XTrace::Info("A stop signal: the session's end waits at most {0,n} more seconds for the hosts.",
                     FormatArgs(seconds));
        PrintReport(MsgEndWaitBounded, FormatArgs(seconds));
        ContinueSessionEnd();
        return;
    }
    // What the hosts' tools still owe is not waited for any longer; a poll under way has maybe
    // read its counters already, and is still taken for a bounded time.
    _figuresWaitEnded = true;
    for (SessionHost& host : _sessionHosts)
        if (host.awaitedForJobEnd) {
            host.awaited = false;
            host.awaitedForJobEnd = false;
        }
    std::string const names = AwaitedHostNames();
    if (!names.empty() && !_pollsWaitBoundByPress) {
        _pollsWaitBoundByPress = true;
        int64_t const cut = nowMs + StopSignalWaitMs;
        if (_endCutMs == 0 || cut < _endCutMs)
            _endCutMs = cut;
        int const seconds = SecondsOf(_endCutMs - nowMs);
        XTrace::Info("Ctrl-C: the session's end waits only for the polls under way of {0,s}, {1,n} more seconds at "
                     "most.",
                     FormatArgs(String(names.c_str()), seconds));
        PrintReport(MsgEndTakesPollsUnderWay, FormatArgs(String(names.c_str()), seconds));
    } else {
        _endCutMs = nowMs;
        XTrace::Info("Ctrl-C: the session's end waits no longer for the hosts.");
        PrintReport(MsgEndWaitCut);
    }
    ContinueSessionEnd();
}

bool qorva::EndAwaitsHosts() const
{
    return !HostsAwaitingPolls().empty() || (!_figuresWaitEnded && FiguresAwaited());
}

std::string qorva::AwaitedHostNames() const
{
    std::string names;
    for (SessionHost const* host : HostsAwaitingPolls())
        names += (names.empty() ? "" : ", ") + std::string(host->machine->_MachineName.GetPtr());
    return names;
}

void qorva::AwaitFirstFigures()
{
    DateTime const now = _utcClock();
    for (SessionHost& host : _sessionHosts) {
        if (host.awaited || !host.pollCameBack || host.figuresWaitOver)
            continue;
        Target& target = *host.target;
        bool const lacking =
            !target.IsClosing() && target.GetStatus() != TargetErrorStatus && host.error.empty() && LacksSamples(host);
        if (target.IsFetchOutstanding() || host.jobEndUnseen) {
            // Its results are in, its poll's job not yet over (or over with what it posted after
            // them, its host's error among it, still queued): what its tools owe is asked once
            // the job's end is seen here, and the end waits for that. A wait announced before
            // would be one for a host already failing.
            host.awaited = lacking;
            host.awaitedForJobEnd = lacking;
            continue;
        }
        DateTime const due = lacking ? target.FirstFiguresDue() : DateTime();
        if (due.GetTicks() == 0) {
            host.figuresAwaited = false;
            continue;
        }
        if (!host.figuresAwaited) {
            // The bound is set once: a loop started again meanwhile does not put it off.
            host.figuresDeadline = DateTime(due.GetTicks() + FirstFiguresMarginSeconds * TicksPerSecond, false);
            if (!(now < host.figuresDeadline)) {
                host.figuresWaitOver = true;
                continue;
            }
            host.figuresAwaited = true;
            host.figuresAsked = now;
            host.figuresSpacing = TimerPeriodSeconds;
            int64_t waitMs = MsUntil(now, host.figuresDeadline);
            // A stop signal's bound comes first.
            if (_endCutMs != 0)
                waitMs = std::min(waitMs, _endCutMs - _steadyClockMs());
            int const seconds = SecondsOf(waitMs);
            // What a press leaves of the wait: the polls under way, for a stop signal's bound.
            int64_t pollsMs = StopSignalWaitMs;
            if (_endCutMs != 0)
                pollsMs = std::min(pollsMs, _endCutMs - _steadyClockMs());
            XTrace::Info("The session's end waits up to {0,n} seconds for the first figures of {1,s}.",
                         FormatArgs(seconds, host.machine->_MachineName));
            PrintReport(MsgAwaitingFirstFigures, FormatArgs(host.machine->_MachineName, seconds, SecondsOf(pollsMs)));
        }
        host.figuresDue = due;
        if (!(now < host.figuresDeadline)) {
            host.figuresAwaited = false;
            host.figuresWaitOver = true;
            int const waited = static_cast<int>((_steadyClockMs() - _endWaitStartMs) / 1000);
            XTrace::Error("The first figures of {0,s} had not come {1,n} seconds after the session's end began.",
                          FormatArgs(host.machine->_MachineName, waited));
            PrintReport(MsgFirstFiguresNotCome, FormatArgs(host.machine->_MachineName, waited));
            continue;
        }
        if (now < NextFiguresPoll(host))
            continue;
        // Before they are due, each poll waits twice as long as the last for the next.
        if (now < due)
            host.figuresSpacing *= 2;
        host.figuresAsked = now;
        host.awaited = true;
        XTrace::Info("Polling {0,s} for its first figures.", FormatArgs(host.machine->_MachineName));
        DateTime time = now;
        target.BeginFetch(time);
    }
}

DateTime qorva::NextFiguresPoll(SessionHost const& host) const
{
    int64_t const spacing = host.figuresAsked < host.figuresDue ? host.figuresSpacing : TimerPeriodSeconds;
    DateTime const next(host.figuresAsked.GetTicks() + static_cast<uint64_t>(spacing * TicksPerSecond), false);
    // The time they are due is never passed over.
    return host.figuresAsked < host.figuresDue && host.figuresDue < next ? host.figuresDue : next;
}

bool qorva::FiguresAwaited() const
{
    for (SessionHost const& host : _sessionHosts)
        if (host.figuresAwaited)
            return true;
    return false;
}

bool qorva::LacksSamples(SessionHost const& host) const
{
    Machine const& machine = *host.machine;
    if (machine._MachineRecords == 0)
        return true;
    for (int i = 0; i < machine._NetworkInterfaces.Count(); ++i)
        if (machine._NetworkInterfaces[i]->_Records == 0)
            return true;
    for (Device const* device : host.devices)
        if (device->_records == 0)
            return true;
    return false;
}

unsigned qorva::SessionWaitMs() const
{
    if (!_endAwaitsPolls.load())
        return _sessionCheckMs;
    int64_t next = EndWaitLimitMs - (_steadyClockMs() - _endWaitStartMs);
    if (_endCutMs != 0)
        next = std::min(next, _endCutMs - _steadyClockMs());
    DateTime const now = _utcClock();
    for (SessionHost const& host : _sessionHosts) {
        if (!host.figuresAwaited || _figuresWaitEnded)
            continue;
        next = std::min(next, MsUntil(now, host.figuresDeadline));
        if (!host.awaited)
            next = std::min(next, MsUntil(now, NextFiguresPoll(host)));
    }
    return static_cast<unsigned>(std::clamp<int64_t>(next, 1, _sessionCheckMs));
}

std::vector<qorva::SessionHost const*> qorva::HostsAwaitingPolls() const
{
    std::vector<SessionHost const*> awaited;
    for (SessionHost const& host : _sessionHosts)
        if (host.awaited)
            awaited.push_back(&host);
    return awaited;
}

void qorva::OnFetchJobEnded(Target& target)
{
    // Every job's end while polling, not only those during the end's wait: results taken before
    // the end began may belong to a job whose end comes after it.
    if (_state.load() == AppPolling)
        PostTargetCallback(NeverNullTransfer<TargetManagerMsg>(
            new CustomMsg(NeverNullTransfer<CustomMsgState>(new FetchEndedState(target)))));
}

void qorva::OnFetchEndedOnMainThread(Target& target)
{
    SessionHost* host = SessionHostOf(target);
    if (host == nullptr)
        return;
    host->jobEndUnseen = false;
    // Another job of the target may still be queued: it is the poll awaited then.
    bool const pollAwaited = host->awaited && !host->awaitedForJobEnd;
    if (host->awaited)
        host->awaited = target.IsPollUnderWay(host->resultsTaken);
    host->awaitedForJobEnd = host->awaitedForJobEnd && host->awaited;
    // The poll ended without results, its host given up during it.
    if (pollAwaited && !host->awaited && target.GetStatus() == TargetErrorStatus)
        SayPollLostWithHost(*host);
    // Its results are in by now: whether it still owes first figures is known.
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
        String const& name = machine._MachineName;
        // A later poll the end went on without: the log holds the host's earlier polls, if any,
        // not this one. A poll for first figures is said by their own line.
        bool const pollGivenUp = host.awaited && !host.awaitedForJobEnd && !host.figuresAwaited;
        if (machine.HasRecords()) {
            ReportObjectsWithoutRecords(host);
        } else if (!host.error.empty()) {
            PrintReport(MsgHostErrorNoRecords, FormatArgs(name, OneLine(host.error)));
        } else if (host.pollCameBack) {
            PrintReport(MsgHostNoSampleNoRecords, FormatArgs(name));
        } else if (host.awaited || host.target->IsFetchOutstanding()) {
            // Its only poll: this line says it was not waited for longer.
            PrintReport(MsgHostPollRunningNoRecords, FormatArgs(name, waitedSeconds));
            continue;
        } else {
            PrintReport(MsgHostNoPollNoRecords, FormatArgs(name));
        }
        if (pollGivenUp) {
            XTrace::Error("The poll of {0,s} under way was given up {1,n} seconds after the session's end began.",
                          FormatArgs(name, waitedSeconds));
            PrintReport(MsgPollGivenUp, FormatArgs(name, waitedSeconds));
        }
    }
}

void qorva::SayPollLostWithHost(SessionHost& host)
{
    if (host.pollLossSaid || !host.machine->HasRecords())
        return;
    host.pollLossSaid = true;
    XTrace::Error("The poll of {0,s} is not in the log: the host was given up during it.",
                  FormatArgs(host.machine->_MachineName));
    PrintReport(MsgPollLostWithHost, FormatArgs(host.machine->_MachineName));
}

void qorva::ReportObjectsWithoutRecords(SessionHost const& host)
{
    Machine const& machine = *host.machine;
    String const& name = machine._MachineName;
    if (machine._MachineRecords == 0)
        PrintReport(MsgMachineSampleNoRecords, FormatArgs(name));
    for (Device const* device : host.devices)
        if (device->_records == 0)
            PrintReport(MsgDiskNoRecords, FormatArgs(device->_Name, name));
    for (int i = 0; i < machine._NetworkInterfaces.Count(); ++i)
        if (machine._NetworkInterfaces[i]->_Records == 0)
            PrintReport(MsgInterfaceNoRecords, FormatArgs(machine._NetworkInterfaces[i]->_Name, name));
}

} // namespace Qorva
