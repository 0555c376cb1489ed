// The session's polls on the main thread: each result becomes performance-log entries (values
// that are not finite numbers and implausible disk values zeroed), goes to the writer and the web-service connection and shows as the per-poll
// console table; the session's time is checked after each poll and by the message loop.
#include "Collecting/Unix/Linux/App/ConsoleText.h"
#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Collecting/Unix/Linux/App/SessionRules.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Time/DateTime.h"
#include "FileFormats/Zelvan/PLogWriter.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"
#include "TargetFramework/Entries/PLogEntry.h"
#include "TargetFramework/Entries/PLogInterfaceEntry.h"
#include "TargetFramework/Entries/PLogMachineEntry.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "WebServices/OstivWebServiceConnection.h"

namespace Qorva {

namespace {

enum Message
{
    MsgCpu = 21,
    MsgDiskRow = 34,
    MsgDiskHeader = 35,
    MsgFreeMemory = 73,
    MsgMachineName = 109,
    MsgRemaining = 136,
    MsgFreeMemoryNotRead = 179,
    MsgCpuNotRead = 180,
    MsgPollShortOfFiles = 195,
    MsgFreeMemoryNotKept = 220,
    MsgCpuNotKept = 221,
    MsgFiguresNotYetDue = 261,
    MsgPollWithoutFigure = 275,
};

// The hosts are polled every two minutes: a session that got no poll for this long past its
// end has lost them all.
constexpr int64_t PollPeriodSeconds = 120;

// Whether the poll's table shows a figure: a disk's row, or a machine sample whose figures all
// read (the table has no rows of interfaces).
bool ShowsAnyFigure(PollResults const& results)
{
    if (results._deviceResults.Count() > 0)
        return true;
    for (int i = 0; i < results._machineResults.Count(); ++i)
        if (results._machineResults[i]->AllRead())
            return true;
    return false;
}

} // namespace

void qorva::OnDevicePollResultReceived(NeverNull<PollResults> const& message)
{
    if (_state.load() != AppPolling)
        return;
    PollResults& results = *message;
    SessionHost* host = SessionHostOf(results.GetTarget());
    if (host != nullptr) {
        host->pollCameBack = true;
        host->jobEndUnseen = true;
        host->resultsTaken = results._fetchNumber;
        // A further poll of the host begun meanwhile is awaited in its turn.
        host->awaited = host->awaited && host->target->IsPollUnderWay(host->resultsTaken);
        host->awaitedForJobEnd = false;
    }
    NotePollShortOfFiles(results);
    // A poll that brought no figure because the host's tools give their first ones a period after
    // they start shows no table of nothing: the end said it waits for them, or one line says
    // when they are due.
    bool const noFigure = !ShowsAnyFigure(results);
    bool const figuresWaitPoll = _endAwaitsPolls.load() && host != nullptr && host->figuresAwaited;
    // A time that has passed is no promise to name: the tools are late (stopped, or ended and
    // started again), and the poll says only that it read no figure.
    bool const figuresOwed = results._firstFiguresDue.GetTicks() > _utcClock().GetTicks();
    // No table without a figure: a table of "not read" lines would pass for a poll in the log.
    bool const shown = !noFigure;
    String const name = results._machineResults.Count() > 0 ? results._machineResults[0]->_machine->_MachineName
                        : host != nullptr                   ? host->machine->_MachineName
                                                            : String();
    if (noFigure && (figuresWaitPoll || figuresOwed)) {
        XTrace::Info("The poll of {0,s} brought none of the first figures its tools owe yet.", FormatArgs(name));
        if (!figuresWaitPoll) {
            DateTime due(results._firstFiguresDue);
            due.ToLocal();
            String at;
            due.Display(at);
            PrintMessage(MsgFiguresNotYetDue, FormatArgs(name, at));
        }
    }
    bool queued = WriteMachineEntries(results, shown);
    queued |= WriteInterfaceEntries(results);
    if (shown)
        PrintMessage(MsgDiskHeader);
    queued |= WriteDiskEntries(results);
    if (queued)
        _webServiceConnection->EndPerformanceEntries();
    if (noFigure && !figuresWaitPoll && !figuresOwed) {
        // Given up during this poll (its error says why): nothing of the poll is kept.
        if (host != nullptr && host->target->GetStatus() == TargetErrorStatus && results._interfaceResults.Count() == 0) {
            SayPollLostWithHost(*host);
        } else {
            XTrace::Info("The poll of {0,s} read no figure of its machine or disks.", FormatArgs(name));
            PrintMessage(MsgPollWithoutFigure, FormatArgs(name));
        }
    }
    // The session's time is up already: this is a poll its end waited for.
    if (_endAwaitsPolls.load()) {
        ContinueSessionEnd();
        return;
    }

    DateTime const now = _utcClock();
    if (ElapsedSeconds(_sessionStart, now) / 60 < _sessionMinutes) {
        RemainingTime const left = SessionRemaining(_sessionStart, _sessionMinutes, now);
        DateTime start(_sessionStart);
        start.ToLocal();
        String shown;
        start.Display(shown);
        PrintMessage(MsgRemaining, FormatArgs(shown, left.hours, left.minutes));
        return;
    }
    XTrace::Info("Session timer has expired.");
    ExpireSession();
}

bool qorva::WriteMachineEntries(PollResults& results, bool shown)
{
    OstivWebServiceConnection* connection = _webServiceConnection.ptr();
    bool queued = false;
    for (int i = 0; i < results._machineResults.Count(); ++i) {
        MachinePollResult const& result = *results._machineResults[i];
        Machine& machine = *result._machine;
        PLogMachineEntry entry{NeverNull<Machine>(&machine)};
        result.PopulatePLogMachineEntry(NeverNull<PLogMachineEntry>(&entry));
        ScrubNonFiniteValues(entry, machine._MachineName);
        // Neither the log's machine entry nor the service's record can say "not measured": a
        // sample with a figure whose read failed stays out of both rather than carry a 0.
        if (result.AllRead()) {
            ++machine._MachineRecords;
            if (connection != nullptr)
                connection->AddServerPerformanceEntry(NeverNull<PLogMachineEntry>(&entry));
            queued |= connection != nullptr;
            _plogWriter->WriteEntry(GetThis(), NeverNull<PLogEntryBase>(&entry));
        } else {
            XTrace::Info("The sample of machine {0,s} is left out: not all of its figures could be read.",
                         FormatArgs(machine._MachineName));
        }
        if (!shown)
            continue;
        // The table shows only what the log keeps: a figure read in a sample left out is not kept.
        PrintMessage(MsgMachineName, FormatArgs(machine._MachineName));
        if (!result.WasRead(MachineFigure::FreeMemory))
            PrintMessage(MsgFreeMemoryNotRead);
        else if (result.AllRead())
            PrintMessage(MsgFreeMemory, FormatArgs(entry._freeMemoryKB));
        else
            PrintMessage(MsgFreeMemoryNotKept);
        if (!result.WasRead(MachineFigure::Cpu))
            PrintMessage(MsgCpuNotRead);
        else if (result.AllRead())
            PrintMessage(MsgCpu, FormatArgs(entry._cpu));
        else
            PrintMessage(MsgCpuNotKept);
    }
    return queued;
}

bool qorva::WriteInterfaceEntries(PollResults& results)
{
    OstivWebServiceConnection* connection = _webServiceConnection.ptr();
    for (int i = 0; i < results._interfaceResults.Count(); ++i) {
        NetworkInterfaceResult const& result = *results._interfaceResults[i];
        NeverNull<NetworkInterface> const networkInterface(result._interface);
        PLogInterfaceEntry entry(networkInterface);
        double sent = result._sentKBsec;
        double received = result._receivedKBsec;
        ScrubNonFiniteRates(sent, received, networkInterface->_Name);
        entry.SetNet(networkInterface, sent, received);
        entry._time = result._time;
        ++networkInterface->_Records;
        if (connection != nullptr)
            connection->AddNetworkInterfacePerformanceEntry(NeverNull<PLogInterfaceEntry>(&entry));
        _plogWriter->WriteEntry(GetThis(), NeverNull<PLogEntryBase>(&entry));
    }
    return connection != nullptr && results._interfaceResults.Count() > 0;
}

bool qorva::WriteDiskEntries(PollResults& results)
{
    OstivWebServiceConnection* connection = _webServiceConnection.ptr();
    for (int i = 0; i < results._deviceResults.Count(); ++i) {
        DevicePollResult& result = *results._deviceResults[i];
        Device& device = result.GetDevice();
        PLogEntry entry{NeverNull<Device>(&device)};
        result.PopulatePLogEntry(NeverNull<PLogEntry>(&entry));
        bool const notFinite = ScrubNonFiniteValues(entry, device._Name);
        if (ScrubImplausibleValues(entry) || notFinite)
            ++device._scrubs;
        ++device._records;
        ++device.GetMachine()._Records;
        if (connection != nullptr)
            connection->AddDiskPerformanceEntry(NeverNull<PLogEntry>(&entry));
        _plogWriter->WriteEntry(GetThis(), NeverNull<PLogEntryBase>(&entry));
        PrintMessage(MsgDiskRow, FormatArgs(device._Name, entry._readIOPS, entry._writeIOPS, entry._readLatency,
                                            entry._writeLatency));
    }
    return connection != nullptr && results._deviceResults.Count() > 0;
}

namespace {

// Whether the poll read every figure of its host: a poll short of descriptors reads none of the
// host's files.
bool EveryFigureRead(PollResults const& results)
{
    if (results._machineResults.Count() == 0 && results._deviceResults.Count() == 0)
        return false;
    for (int i = 0; i < results._machineResults.Count(); ++i)
        if (!results._machineResults[i]->AllRead())
            return false;
    return true;
}

} // namespace

// A shortage of descriptors met since the last result (the log writer's own, which its build
// makes good, among them) cost this poll its samples when figures are missing from it. Polls
// that lose samples one after another are one episode, said at its first.
void qorva::NotePollShortOfFiles(PollResults const& results)
{
    ++_pollCount;
    int const shortages = DescriptorShortages();
    int64_t const limitAtShortage = TakeLowestLimitAtShortages();
    bool const ranShort = shortages > _shortagesSeen;
    _shortagesSeen = shortages;
    bool const episodeGoesOn = _lastPollShortOfFiles;
    _lastPollShortOfFiles = ranShort && !EveryFigureRead(results);
    if (!_lastPollShortOfFiles)
        return;
    // The limit may have been raised since: the one in force when the figures were lost is named.
    int64_t const cost = limitAtShortage >= 0 ? limitAtShortage : OpenFileLimit();
    if (cost >= 0 && (_limitThatCostSamples < 0 || cost < _limitThatCostSamples))
        _limitThatCostSamples = cost;
    if (cost > _highestLimitThatCostSamples)
        _highestLimitThatCostSamples = cost;
    ++_pollsShortOfFiles;
    if (episodeGoesOn)
        return;
    String const limit(cost >= 0 ? std::to_string(cost) : OpenFileLimitText());
    XTrace::Error("Poll {0,n} ran short of descriptors; the open-file limit is {1,s}.", FormatArgs(_pollCount, limit));
    PrintReport(MsgPollShortOfFiles, FormatArgs(limit));
}

void qorva::CheckSessionTime()
{
    if (_state.load() != AppPolling)
        return;
    if (_endAwaitsPolls.load()) {
        ContinueSessionEnd();
        return;
    }
    int64_t const elapsed = ElapsedSeconds(_sessionStart, _utcClock());
    if (elapsed < static_cast<int64_t>(_sessionMinutes) * 60 + PollPeriodSeconds)
        return;
    XTrace::Info("Session timer has expired without a poll result.");
    ExpireSession();
}

void qorva::ExpireSession()
{
    // The end's messages come once the polls it waits for are in.
    EndSessionAfterPolls(EndTimeUp);
}

} // namespace Qorva
