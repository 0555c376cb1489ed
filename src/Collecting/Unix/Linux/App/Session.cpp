// The timed collection session: its start (temporary space, log writer, web-service session,
// polling), its end and the final report. The polls themselves are in SessionPolls.cpp.
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "Collecting/Unix/Linux/App/ConsoleText.h"
#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Collecting/Unix/Linux/App/SessionRules.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/IO/VisibleName.h"
#include "Core/Net/Http/Url.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Time/TimeSpan.h"
#include "FileFormats/Zelvan/PLogWriter.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/DataObjects/NetworkInterface.h"
#include "TargetFramework/Targets/Unix/ShellRedirector.h"
#include "WebServices/OstivWebServiceConnection.h"

namespace Qorva {

namespace {

enum Message
{
    MsgPostedToAccount = 46,
    MsgWebServiceEndFailed = 283,
    MsgConnectionLost = 44,
    MsgWebServiceNeverReached = 247,
    MsgWebServiceTookNoData = 266,
    MsgWebServiceStoppedTakingData = 267,
    MsgFinalFileFailed = 49,
    MsgTempFileFailed = 59,
    MsgGenerated = 70,
    MsgRecordWriteFailed = 81,
    MsgNoEntries = 97,
    MsgSpaceInsufficient = 101,
    MsgTempFolder = 117,
    MsgBeginning = 135,
    MsgCannotOpenTemporary = 143,
    MsgUnexpectedResponse = 151,
    MsgCopyGenerated = 174,
    MsgOpenFileLimit = 184,
    MsgLogNotMade = 186,
    MsgFolderGone = 187,
    MsgEntriesKept = 188,
    MsgInventoryKept = 189,
    MsgNotKept = 190,
    MsgWorkingFolderGone = 191,
    MsgTemporaryFolderGone = 192,
    MsgTemporaryFolderGoneLogMade = 193,
    MsgKeptNotEncrypted = 194,
    MsgPollsShortOfFiles = 196,
    MsgPollsShortOfFilesLimitChanged = 199,
    MsgTemporaryFolderRefusedLogMade = 200,
    MsgHiddenFileLeft = 207,
    MsgPollsShortOfFilesLimitStillShort = 208,
    MsgEntriesInLogFolder = 213,
    MsgEntriesHeldInMemory = 214,
    MsgEveryHostGivenUp = 280,
    MsgHostsGivenUp = 281,
};

// The answer buffer of the folder prompt held 1024 characters.
constexpr size_t FolderLimit = 1024;

String TemporaryDirectory()
{
    String const& chosen = StaticState::Instance()->_tempDirectory;
    return chosen.IsNull() ? String(".") : String(chosen);
}

// 0 when a temporary file can be made (and is deleted again) in the shared temporary folder,
// else the errno of the failed creation.
int TryTemporaryFile()
{
    File probe;
    errno = 0;
    if (probe.CreateTempFile() != 0)
        return errno != 0 ? errno : EIO;
    probe.Close();
    return 0;
}

// The cause after the words of what failed: another folder would not help.
void ReportOpenFileLimit()
{
    String const limit(OpenFileLimitText());
    XTrace::Error("The session cannot start: the open-file limit (ulimit -n) is {0,s}.", FormatArgs(limit));
    PrintReport(MsgOpenFileLimit, FormatArgs(limit));
}

// The test flag that polls every target every N seconds instead of at its own interval, so that a
// test of the whole program reaches its later polls soon.
constexpr const char* PollSecondsFlag = "PollSeconds";

} // namespace

void qorva::BeginPolling()
{
    ApplyTestPollInterval();
    StartPolling();
}

void qorva::ApplyTestPollInterval()
{
    String const value = StaticState::GetTestFlagValue(String(PollSecondsFlag));
    if (value.empty())
        return;
    int const period = GetTimerPeriodSeconds();
    char* end = nullptr;
    long const seconds = std::strtol(value.GetPtr(), &end, 10);
    if (end == value.GetPtr() || *end != '\0' || seconds <= 0 || seconds > 86400 || seconds % period != 0) {
        XTrace::Error("Test flag {0,s}={1,s} ignored: the interval must be a whole number of {2,n}-second ticks.",
                      FormatArgs(String(PollSecondsFlag), value, period));
        return;
    }
    XTrace::Info("Test flag: every target is polled every {0,n} seconds.", FormatArgs(static_cast<int>(seconds)));
    for (int i = 0; i < GetTargetCount(); ++i)
        GetTarget(i)->OverridePollInterval(static_cast<int>(seconds));
}

void qorva::RunSession()
{
    _logMade = false;
    _hostsGivenUp.clear();
    _endCause = EndTimeUp;
    XTrace::Info("Checking temporary storage availability...");
    double const neededMB = File::GetRecommendedTempStorageMB(TimeSpan(0, 0, _sessionMinutes, 0), GetDeviceCount(),
                                                              GetMachineCount());
    XTrace::Info("Requiring {0,f,0,1} MBs of temp disk space.", FormatArgs(neededMB));
    if (!FindTemporarySpace(neededMB)) {
        StopPolling();
        EndSessionRun();
        return;
    }
    XTrace::Info("Running session...");

    _plogWriter.Assign(CanBeNullTransfer<PLogWriter>(new PLogWriter()));
    _finalRequested = false;
    Shared<OstivMetaTag> tag = StaticState::GetMetaTag();
    if (tag->_valid && tag->_publicKey._rsa != nullptr) {
        _plogWriter->_rsaKey = &tag->_publicKey;
        _plogWriter->_keyId = tag->CollectorId;
    }
    RegisterSessionObjects();
    // Its folder takes the session's entries should the temporary folder refuse them.
    _plogWriter->_keepBeside = _outputName;
    _temporaryFolderDetourSaid = false;

    // The writer holds what building the log will need before the first poll: a session short of
    // descriptors ends here, having collected nothing, rather than at its end with all of it.
    int const error = _plogWriter->BeginSession(GetThis(), _includeInstalledApps, CanBeNull<DateTime>());
    if (error != 0) {
        XTrace::Error("Failed to open the plog writer temporary file.");
        PrintMessage(MsgCannotOpenTemporary);
        if (IsDescriptorShortage(error))
            ReportOpenFileLimit();
        StopPolling();
        EndSessionRun();
        return;
    }
    _endWaitPresses.store(0);
    _stopSignalMs.store(0);
    _endCutMs = 0;
    _figuresWaitEnded = false;
    _pollsWaitBoundByPress = false;
    ShellRedirector::ClearChildCloseDeadline();
    _state.store(AppPolling);
    PrintMessage(MsgBeginning);
    _sessionStart = _utcClock();
    _pollCount = 0;
    _pollsShortOfFiles = 0;
    _shortagesSeen = DescriptorShortages();
    // Shortages before the session cost none of its samples.
    (void)TakeLowestLimitAtShortages();
    _limitThatCostSamples = -1;
    _highestLimitThatCostSamples = -1;
    _lastPollShortOfFiles = false;
    _endAwaitsPolls.store(false);
    _hostsWithoutRecordsReported = false;

    if (!_webServiceConnection.IsNull()) {
        XTrace::Info("Sending discovery complete event to the ostiv web service connection.");
        _webServiceConnection->BeginConnection();
        _webServiceConnection->DiscoveryComplete(_sessionMinutes / 60, IsRunFlagSet(FlagUncompressed), false,
                                                 _utcClock());
    }
    BeginPolling();
}

bool qorva::FindTemporarySpace(double neededMB)
{
    for (;;) {
        String const directory = TemporaryDirectory();
        int const error = TryTemporaryFile();
        if (error != 0) {
            PrintMessage(MsgTempFileFailed, FormatArgs(directory));
            if (IsDescriptorShortage(error)) {
                ReportOpenFileLimit();
                return false;
            }
        } else {
            int const freeMB = File::GetMB(directory);
            if (freeMB < 0) {
                XTrace::Error("Unable to determine the available temporary storage.");
                return true;
            }
            XTrace::Info("{0,n} MBs of available temp disk space.", FormatArgs(freeMB));
            if (neededMB <= static_cast<double>(freeMB))
                return true;
            XTrace::Info("Prompting user that they do not have enough free disk space.");
            PrintMessage(MsgSpaceInsufficient, FormatArgs(directory, neededMB));
        }
        // An empty answer tries the same folder again.
        PrintMessage(MsgTempFolder, FormatArgs(neededMB));
        std::string answer;
        ConsoleInput::LineResult const result = _input.ReadLine(answer, FolderLimit);
        if (result == ConsoleInput::EndOfInput) {
            PrintText("\n");
            XTrace::Info("End of input at the temporary folder prompt.  Exiting.");
            return false;
        }
        // A folder name longer than the prompt takes is refused, never cut and used.
        if (result == ConsoleInput::LineTooLong) {
            PrintMessage(MsgUnexpectedResponse);
            continue;
        }
        if (!answer.empty())
            StaticState::Instance()->_tempDirectory = String(answer.c_str());
    }
}

void qorva::RegisterSessionObjects()
{
    OstivWebServiceConnection* connection = _webServiceConnection.ptr();
    _sessionHosts.clear();
    for (int t = 0; t < GetTargetCount(); ++t) {
        CanBeNull<Target> target = GetTarget(t);
        if (target.IsNull())
            continue;
        CanBeNull<Machine> machine = target->GetMachine(0);
        if (machine.IsNull())
            continue;
        SessionHost host{};
        host.target = target.ptr();
        host.machine = machine.ptr();
        NeverNull<Machine> const each(machine.ptr());
        _plogWriter->AddMachine(each);
        if (connection != nullptr)
            connection->AddMachineToDiscoveryList(each);
        for (int i = 0; i < machine->_NetworkInterfaces.Count(); ++i) {
            NeverNull<NetworkInterface> const networkInterface(machine->_NetworkInterfaces[i]);
            _plogWriter->AddNetworkInterface(networkInterface);
            if (connection != nullptr)
                connection->AddNetworkInterfaceToDiscoveryList(networkInterface);
        }
        for (int d = 0; d < target->DeviceCount(); ++d) {
            CanBeNull<Device> device = target->GetDevice(d);
            if (device.IsNull())
                continue;
            NeverNull<Device> const disk(device.ptr());
            _plogWriter->AddDevice(disk);
            if (connection != nullptr)
                connection->AddDeviceToDiscoveryList(disk);
            host.devices.push_back(device.ptr());
        }
        _sessionHosts.push_back(std::move(host));
    }
}

void qorva::FinishUp()
{
    if (_state.load() == AppFinished) {
        XTrace::Error("FinishUp() invoked more than once.");
        return;
    }
    XTrace::Info("Finishing up.");
    // While polling still runs: which polls were under way is part of the reasons.
    ReportHostsWithoutRecords();
    EndPolling();
    XTrace::Info("Polling stopped.");
    CloseWebService();
    RequestFinalLog();
}

void qorva::EndPolling()
{
    _state.store(AppFinished);
    StopPolling();
    // A host may have been given up just now, its report still queued: its status says it.
    for (SessionHost& host : _sessionHosts)
        if (host.target->GetStatus() == TargetErrorStatus)
            NoteHostGivenUp(host);
}

void qorva::NoteHostGivenUp(SessionHost& host)
{
    if (host.givenUp)
        return;
    host.givenUp = true;
    _hostsGivenUp.emplace_back(host.machine->_MachineName.IsNull() ? "" : host.machine->_MachineName.GetPtr());
}

void qorva::CloseWebService()
{
    if (_webServiceConnection.IsNull())
        return;
    if (_webServiceWorkerFailed.load()) {
        // Its worker is gone: closing would queue work nobody runs, and deleting it would wait for
        // that worker for ever. The process ends without tearing the run down.
        _webServiceConnection.Release();
        return;
    }
    if (!_plogWriter.IsNull())
        _plogWriter->_webService = _webServiceConnection->GetCrsid();
    _webServiceClosed = true;
    _webServiceConnection->Close(_userClosed.load());
    // Its destructor waits until the end of the run session has been sent.
    _webServiceConnection.DeletePtr();
    XTrace::Info("Web service closed.");
}

void qorva::RequestFinalLog()
{
    if (_plogWriter.IsNull()) {
        EndSessionRun();
        return;
    }
    _finalRequested = true;
    // Entries still queued for the writer thread count: a session that ends right after a poll
    // has handed over its data even when none of it is in the file yet.
    if (_plogWriter->_postedEntryCount.load() == 0) {
        PrintReport(MsgNoEntries);
        _plogWriter->Cancel(GetThis());
        return;
    }
    _finalFileName = ChooseFinalFileName(_outputName, OutputExtension(), _utcClock(),
                                         [](IString const& name) { return File::Exists(name); });
    XTrace::Info("Compressing qorva file to '{0,s}'...", FormatArgs(_finalFileName));
    _plogWriter->CompressToFile(GetThis(), _finalFileName, IsRunFlagSet(FlagUncompressed));
}

void qorva::OnCompressionComplete()
{
    XTrace::Info("Qorva file OnCompressionComplete()");
    if (_plogWriter.IsNull())
        return;
    if (_plogWriter->_status != 0) {
        ReportLogNotMade();
    } else {
        _logMade = true;
        ReportGoneFolders(true);
        PrintReport(MsgGenerated, FormatArgs(_finalFileName));
        // Only the plain format has an uncompressed copy.
        if (IsRunFlagSet(FlagUncompressed) && _plogWriter->_rsaKey == nullptr)
            PrintReport(MsgCopyGenerated, FormatArgs(_finalFileName));
        Shared<OstivMetaTag> tag = StaticState::GetMetaTag();
        if (_webServiceLost.load()) {
            std::string address, cause;
            bool answered = false;
            bool tookData = false;
            {
                std::lock_guard<std::mutex> guard(_webServiceUnreachableLock);
                address = _webServiceUnreachableAddress;
                cause = _webServiceUnreachableCause;
                answered = _webServiceAnswered;
                tookData = _webServiceTookData;
            }
            if (cause.empty())
                PrintReport(MsgConnectionLost, FormatArgs(ShownAddress(tag->AppUrl), _finalFileName));
            else if (answered)
                PrintReport(tookData ? MsgWebServiceStoppedTakingData : MsgWebServiceTookNoData,
                            FormatArgs(String(address), String(cause), ShownAddress(tag->AppUrl), _finalFileName));
            else
                PrintReport(MsgWebServiceNeverReached,
                            FormatArgs(String(address), String(cause), ShownAddress(tag->AppUrl), _finalFileName));
        } else if (_webServiceClosed) {
            ReportWebServiceEnd(*tag);
        }
    }
    ReportHiddenFilesLeft();
    ReportPollsShortOfFiles();
    CloseWriterAndExit();
}

void qorva::ReportWebServiceEnd(OstivMetaTag const& tag)
{
    std::string address, cause;
    bool failed = false;
    {
        std::lock_guard<std::mutex> guard(_webServiceUnreachableLock);
        failed = _webServiceEndFailed;
        address = _webServiceEndAddress;
        cause = _webServiceEndCause;
    }
    // The pushes were taken, the end was not: the run is not said as posted, and the log holds it.
    if (failed)
        PrintReport(MsgWebServiceEndFailed, FormatArgs(String(address), String(cause), _finalFileName));
    else
        PrintReport(MsgPostedToAccount,
                    FormatArgs(tag.UserDisplayFirstName, tag.UserDisplayLastName, tag.UserDisplayCompany));
}

void qorva::OnCancelComplete()
{
    XTrace::Info("Qorva file OnCancelComplete()");
    if (!_plogWriter.IsNull())
        ReportKeptData();
    ReportHiddenFilesLeft();
    ReportPollsShortOfFiles();
    CloseWriterAndExit();
}

void qorva::ReportLogNotMade()
{
    PLogFailure const& failure = _plogWriter->_failure;
    // Not an input or output error of this program when the folder was taken away under it.
    if (!ReportGoneFolders(false)) {
        PrintReport(MsgFinalFileFailed);
        if (failure.Known())
            PrintReport(MsgLogNotMade, FormatArgs(_finalFileName, String(failure.Text())));
    }
    ReportKeptData();
}

bool qorva::ReportGoneFolders(bool logMade)
{
    // By whole paths: "." still answers while the program stands in it, removed or not.
    auto gone = [](std::string const& folder) {
        return !folder.empty() && !File::ExistsAndIsDirectory(String(folder.c_str()));
    };
    std::string const working = WorkingFolder();
    std::string const logFolder =
        _finalFileName.IsNull() ? std::string() : WholePath(FolderOf(std::string(_finalFileName.GetPtr())));
    std::string const temporary = WholePath(std::string(TemporaryDirectory().GetPtr()));
    bool const logFolderGone = !logMade && gone(logFolder);
    if (logFolderGone)
        PrintReport(logFolder == working ? MsgWorkingFolderGone : MsgFolderGone, FormatArgs(String(logFolder)));
    // A folder still there that refused the build's files is named with its cause, not as gone.
    int const refused = _plogWriter.IsNull() ? 0 : _plogWriter->_temporaryFolderRefused;
    if (logMade && refused != 0 && refused != ENOENT && File::Exists(String(temporary.c_str())) &&
        !_temporaryFolderDetourSaid)
        PrintReport(MsgTemporaryFolderRefusedLogMade,
                    FormatArgs(String(temporary), String(DescribeLogError(refused))));
    else if (gone(temporary) && !(logFolderGone && temporary == logFolder))
        PrintReport(logMade ? MsgTemporaryFolderGoneLogMade : MsgTemporaryFolderGone, FormatArgs(String(temporary)));
    return logFolderGone;
}

void qorva::ReportKeptData()
{
    PLogKeptData const& kept = _plogWriter->_kept;
    if (!kept.asked)
        return;
    // Each file is named only where it is when the program has ended.
    if (!kept.entries.path.empty())
        PrintReport(MsgEntriesKept, FormatArgs(String(kept.entries.path)));
    if (!kept.inventory.path.empty())
        PrintReport(MsgInventoryKept, FormatArgs(String(kept.inventory.path)));
    if (kept.entries.path.empty())
        PrintReport(MsgNotKept, FormatArgs(String("the collected entries (" + kept.entries.problem + ")")));
    if (kept.inventory.path.empty())
        PrintReport(MsgNotKept, FormatArgs(String("the machines and devices (" + kept.inventory.problem + ")")));
    if (!kept.entriesMissing.empty())
        PrintReport(MsgNotKept, FormatArgs(String(kept.entriesMissing)));
    // They were written before the log's encryption, which never came.
    if (_plogWriter->_rsaKey != nullptr && (!kept.entries.path.empty() || !kept.inventory.path.empty()))
        PrintReport(MsgKeptNotEncrypted);
}

void qorva::ReportPollsShortOfFiles()
{
    if (_pollsShortOfFiles == 0)
        return;
    int64_t const limitNow = OpenFileLimit();
    String const now(OpenFileLimitText());
    if (_limitThatCostSamples < 0 ||
        (_limitThatCostSamples == limitNow && _highestLimitThatCostSamples == limitNow)) {
        XTrace::Error("{0,n} of {1,n} polls lost samples for want of descriptors; the open-file limit is {2,s}.",
                      FormatArgs(_pollsShortOfFiles, _pollCount, now));
        PrintReport(MsgPollsShortOfFiles, FormatArgs(_pollsShortOfFiles, _pollCount, now));
        return;
    }
    String const then(std::to_string(_limitThatCostSamples));
    // A limit no higher than one that lost samples is never offered as the remedy.
    if (limitNow >= 0 && limitNow <= _highestLimitThatCostSamples) {
        String const highest(std::to_string(_highestLimitThatCostSamples));
        XTrace::Error("{0,n} of {1,n} polls lost samples for want of descriptors; the open-file limit was {2,s} at the "
                      "lowest and {3,s} at the highest then, and is {4,s} now.",
                      FormatArgs(_pollsShortOfFiles, _pollCount, then, highest, now));
        PrintReport(MsgPollsShortOfFilesLimitStillShort, FormatArgs(_pollsShortOfFiles, _pollCount, then, highest, now));
        return;
    }
    // Raised past every limit that lost samples since: the user is told the limit that cost them.
    XTrace::Error("{0,n} of {1,n} polls lost samples for want of descriptors; the open-file limit was {2,s} then and "
                  "is {3,s} now.",
                  FormatArgs(_pollsShortOfFiles, _pollCount, then, now));
    PrintReport(MsgPollsShortOfFilesLimitChanged, FormatArgs(_pollsShortOfFiles, _pollCount, then, now));
}

void qorva::ReportHiddenFilesLeft()
{
    if (_plogWriter.IsNull())
        return;
    for (PLogWriter::LeftFile const& left : _plogWriter->_leftBehind)
        PrintReport(MsgHiddenFileLeft, FormatArgs(String(left.path.c_str()), String(DescribeFileError(left.error))));
}

void qorva::OnPLogWriterError()
{
    if (_plogWriter.IsNull() || _finalRequested)
        return;
    // The session goes on: its entries are written elsewhere or held until there is room.
    if (!_plogWriter->StoringFailed()) {
        ReportTemporaryFolderDetour();
        return;
    }
    XTrace::Error("Write entry error with plog. Cancelling...");
    PrintReport(MsgRecordWriteFailed);
    PrintReportText("\n");
    if (_plogWriter->_failure.Known())
        PrintReport(MsgLogNotMade, FormatArgs(_outputName, String(_plogWriter->_failure.Text())));
    // Nothing more can be stored: later polls would only be dropped by a writer being closed.
    if (_state.load() == AppPolling)
        EndPolling();
    CloseWebService();
    _finalRequested = true;
    // What was written is kept beside where the log was to go; the cancel's end says where.
    _plogWriter->_keepBeside = _outputName;
    _plogWriter->Cancel(GetThis());
}

void qorva::ReportTemporaryFolderDetour()
{
    if (_temporaryFolderDetourSaid)
        return;
    _temporaryFolderDetourSaid = true;
    PLogWriter::Detour const detour = _plogWriter->TakeDetour();
    String const cause(DescribeLogError(detour.error));
    if (detour.to.empty())
        PrintReport(MsgEntriesHeldInMemory,
                    FormatArgs(String(detour.from), cause,
                               static_cast<int>(_plogWriter->_heldEntriesBudget >> 20)));
    else
        PrintReport(MsgEntriesInLogFolder, FormatArgs(String(detour.from), cause, String(detour.to)));
}

void qorva::CloseWriterAndExit()
{
    if (!_plogWriter.IsNull())
        _plogWriter->Close(GetThis());
    EndSessionRun();
}

void qorva::EndSessionRun()
{
    if (!_hostsGivenUp.empty()) {
        std::string names;
        for (std::string const& name : _hostsGivenUp)
            names += (names.empty() ? "" : ", ") + name;
        // Ended by the loss itself, not by its time or the user, with nothing left to poll.
        bool const everyHostEarly = _endCause == EndHostFailed && _hostsGivenUp.size() == _sessionHosts.size();
        XTrace::Error(everyHostEarly ? "The session ended early: every host was given up ({0,s}); it is incomplete."
                                     : "Given up during the session: {0,s}; it is incomplete.",
                      FormatArgs(String(names.c_str())));
        PrintReport(everyHostEarly ? MsgEveryHostGivenUp : MsgHostsGivenUp, FormatArgs(String(names.c_str())));
    }
    // A status set before the session (a failure of its own) stands.
    if (_exitCode == ExitDone)
        _exitCode = SessionExitStatus();
    Exit();
}

int qorva::SessionExitStatus() const
{
    bool const whole = _logMade && _pollsShortOfFiles == 0 && _hostsGivenUp.empty();
    return whole ? ExitDone : ExitIncomplete;
}

} // namespace Qorva
