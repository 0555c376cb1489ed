// HpUx11_3: the background sar loop, the per-poll disk and machine results, and the clean-up
// of the host's shell.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Collecting/Unix/HpUx/HpUx11_3.h"
#include "Collecting/Unix/HpUx/Parse/SarResults.h"
#include "Collecting/Unix/HpUx/Parse/SwapinfoMemory.h"
#include "Collecting/Unix/Parse/ShellJobs.h"
#include "Collecting/Unix/HostQuote.h"
#include "Collecting/Unix/LoginFiles.h"
#include "Collecting/Unix/LoopRetry.h"
#include "Collecting/Unix/LoopStop.h"
#include "Collecting/Unix/SamplerResultsFile.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/TerminalText.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Targets/Unix/UnixDisk.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

constexpr int MessageSarFailed = 67;
// The loop's period, and how much later its next results may come before it counts as stuck.
constexpr uint64_t TicksPerSecond = 10000000;
constexpr uint64_t PeriodTicks = 120 * TicksPerSecond;
constexpr uint64_t StaleTicks = PeriodTicks + 60 * TicksPerSecond;

// Each pass writes the results into a new file and renames it over the results file when
// complete: a poll reads the previous pass or this one, never one half rewritten. The pass's
// number closes the file (counting on from `lastPass`, so that a loop started again never
// repeats one): a poll tells results it read before from new ones; a sar that fails at once
// waits out its interval, so that the loop never spins on the host. The loop is checked for its
// login shell once a pass, after sar's wait; the login shell's trap ends it at once, and the
// keeper it starts first (LeaseKeeperScript, SAMPLE.k its mark) once the program went quiet. A
// loop started again first ends the one it replaces, when its id still names it. sar's reports
// are each of one interval: none is an average since boot. A sar that fails leaves a pass of its
// own: "failed", its first error line, "done" and the number, so that the polls can say why
// nothing is measured.
std::string SamplerScript(std::string const& sample, std::string const& token, uint64_t lastPass)
{
    std::string const files =
        "'" + sample + "' '" + sample + ".results' '" + sample + ".results.new' '" + sample + ".k'";
    // Every file of the login's token goes with them, the processor listing's among them.
    std::string const tokensFiles = RemoveLoginFilesCommand(token);
    std::string const remove = "rm -f " + files + (tokensFiles.empty() ? "" : "; " + tokensFiles);
    // The loop is a subshell of the login shell, the job's one process: the login shell's own
    // command line is what tells it from a process that took its id. Nothing of it writes to the
    // login's terminal.
    // It starts only once the lease's files are made (LeasedStartScript).
    std::string const loop = EndLoopScript(0) + "; ostivPass=" + std::to_string(lastPass) + "; { " +
           LeaseKeeperScript("'" + sample + ".k'", remove) + "; while [ 1 ]; do if ostivWhy=`sar -o " +
           sample + " 120 1 2>&1 >/dev/null`; then ostivSar=1; else ostivSar=; sleep 120; fi; " +
           LoginShellGoneScript(remove, "exit") + "; outfile=" + sample + ".results" +
           "; ostivPass=`expr $ostivPass + 1`; if [ -n \"$ostivSar\" ]; then " +
           ReplaceResultsFileScript(
               "sar -dRf " + sample +
               " | awk '/disk[0-9]*/ { if (NF == 9) print $2, $3, $4, $5, $6, $7, $8, $9; else "
               "print $1, $2, $3, $4, $5, $6, $7, $8; }' >> \"$outfile.new\" && echo cpu >> \"$outfile.new\" && "
               "sar -uf " +
               sample +
               " | tail -n 1 | awk '{ print $5 }' >> \"$outfile.new\" && echo done >> \"$outfile.new\" && "
               "echo $ostivPass >> \"$outfile.new\"") +
           "; else " +
           ReplaceResultsFileScript("echo failed >> \"$outfile.new\" && printf '%s\\n' \"$ostivWhy\" | head -n 1 >> "
                                    "\"$outfile.new\" && echo done >> \"$outfile.new\" && echo $ostivPass >> "
                                    "\"$outfile.new\"") +
           "; fi; done; } 2>/dev/null & " + LoopLeaderScript(0) + "; " +
           ArmCleanupTrapScript(OwnLoopsScript(1) + "; " + EndJobsScript("$ourJobPids", files) +
                                (tokensFiles.empty() ? "" : "; " + tokensFiles));
    return LeasedStartScript("'" + sample + ".k'", loop);
}

// A name or a tool's words from the host, for the console.
std::string Shown(std::string const& text)
{
    String const shown = TerminalName(String(text));
    return shown.IsNull() ? std::string() : std::string(shown.GetPtr(), static_cast<size_t>(shown.GetLength()));
}

std::string HostName(UnixTarget const& target)
{
    IString const& name = target._hostName;
    return name.IsNull() ? std::string() : std::string(name.GetPtr(), static_cast<size_t>(name.GetLength()));
}

void FillResult(LinuxDevicePollResult& result, SarDiskFigures const& figures)
{
    result._readIOPS = figures.readIops;
    result._writeIOPS = figures.writeIops;
    result._readBlocksPS = figures.readBlocksPerSecond;
    result._writeBlocksPS = figures.writeBlocksPerSecond;
    result._readLatency = figures.readLatency;
    result._avgReadSizeBlocks = figures.readSize;
    result._writeLatency = figures.writeLatency;
    result._avgWriteSizeBlocks = figures.writeSize;
    result._avgQueueDepth = figures.queueDepth;
}

} // namespace

void HpUx11_3::ReportSarFailure()
{
    if (target->CheckConnectionStatus())
        target->SendError(UnixTarget::ErrorNoDevices, Strings::Table[MessageSarFailed], FormatArgs(target->_hostName));
}

HpUx11_3::Claim HpUx11_3::ClaimResultsFile(String const& sampleFile)
{
    // T shows in /tmp while sar runs and T.results is first written a pass later: made now, by
    // the shell itself and never through a link (noclobber refuses one), nobody else can plant
    // one there in /tmp meanwhile.
    std::string const results =
        "'" + std::string(sampleFile.GetPtr(), static_cast<size_t>(sampleFile.GetLength())) + ".results'";
    std::vector<std::string> lines;
    if (RunScript(String("rm -f " + results + "; " + ClaimNewFileScript(results, "made", "taken")), lines) &&
        !lines.empty()) {
        if (lines.front() == "made")
            return Claim::Made;
        // No room for a new file in /tmp: said once; the next polls try again.
        if (lines.front() == ClaimRefused) {
            SayUnmade(QuoteOf(std::vector<std::string>(lines.begin() + 1, lines.end())));
            return Claim::Refused;
        }
    }
    XTrace::Error("Failed to create the sar results file.");
    return Claim::Failed;
}

void HpUx11_3::SayUnmade(std::string const& quote, char const* what)
{
    if (_unwritable)
        return;
    _unwritable = true;
    std::string const said = quote.empty() ? ", without a word" : ", saying \"" + Shown(quote) + "\"";
    SayMeasuring("The disks and the CPU of " + Shown(HostName(*target)) + " are not being measured: " +
                 Shown(HostName(*target)) + " cannot make " + what + " under /tmp" + said +
                 ". Its figures come back once the host has room for them.");
}

bool HpUx11_3::IsSamplerRunning(bool& running)
{
    // Sent alone: in a pipeline or backquotes a POSIX shell lists the jobs of a subshell, which
    // has none.
    std::vector<std::string> lines;
    if (!RunScript(StaticString("jobs"), lines))
        return false;
    running = JobsListRunning(lines);
    return true;
}

bool HpUx11_3::SpinupSarScript()
{
    QORVA_FRAME();
    uint32_t const login = target->_loginNumber.load();
    if (_sampleFile.IsNull() || login != _login) {
        String name;
        if (!GetTempFilename(name))
            return false;
        Claim const claim = ClaimResultsFile(name);
        // A /tmp without room waits for some, as a loop kept from writing does.
        if (claim != Claim::Made)
            return claim == Claim::Refused;
        if (!_sampleFile.IsNull())
            XTrace::Info("The host was logged in again: the sar script starts again with files of its own.");
        _sampleFile.Adopt(name);
        _login = login;
        _lastPass = 0;
        _resultsCommand.Format("outfile={0,s}.results; cat $outfile", FormatArgs(_sampleFile));
    }
    bool running = false;
    if (!IsSamplerRunning(running)) {
        XTrace::Error("Failed to check if the sar command was running.");
        return false;
    }
    if (running && !_restartSampler)
        return true;
    // Given up: nothing runs until it is due to be tried again.
    if (_sarGivenUp && _pollTicks < _retryTicks)
        return true;
    XTrace::Info("Spinning up sar script...");
    _retrying = _sarGivenUp;
    _triedTicks = _pollTicks;
    _sarScript.Copy(
        SamplerScript(std::string(_sampleFile.GetPtr(), static_cast<size_t>(_sampleFile.GetLength())),
                      _tokenLogin == _login ? _filesToken : std::string(), _lastPass));
    std::vector<std::string> lines;
    std::vector<std::string> started;
    if (!RunScript(String(LeaseKeeperFunction()), lines) || !RunScript(_sarScript, started)) {
        XTrace::Error("Failed to run the sar script.");
        return false;
    }
    // No loop runs without its lease: one whose files found no room waits for some, as its
    // results file does, and is started at a later poll.
    if (!started.empty() && started.front() == LeaseRefused) {
        SayUnmade(QuoteOf(std::vector<std::string>(started.begin() + 1, started.end())),
                  "the file that keeps its sampling's lease");
        return true;
    }
    // Its first results are due a period and the margin from now.
    bool const endedByStop = !running && _stopGapTicks != 0 && _renewedTicks != 0;
    _restartSampler = false;
    _renewedTicks = _pollTicks;
    _awaitingFirstPass = true;
    if (endedByStop)
        SayMeasuring(LoopsEndedByStopText(Shown(HostName(*target)), _stopGapTicks, _renewedTicks + PeriodTicks));
    _stopGapTicks = 0;
    return true;
}

DateTime HpUx11_3::FirstFiguresDue() const
{
    // Started at the discovery and not polled since: no poll time to count from yet.
    if (!_awaitingFirstPass || _sarGivenUp || _renewedTicks == 0)
        return DateTime();
    return DateTime(_renewedTicks + PeriodTicks, false);
}

void HpUx11_3::Fetch(NeverNull<PollResults> const& results, int sequence, DateTime time)
{
    QORVA_FRAME();
    // A collector that did not run past the lease (stopped) finds its loop ended by the keeper.
    uint64_t const previous = _pollTicks;
    _pollTicks = time.GetTicks();
    _stopGapTicks = previous != 0 && _pollTicks > previous && _pollTicks - previous > LeaseEndingGapTicks()
                        ? _pollTicks - previous
                        : 0;
    _idle = 0;
    _idleKnown = false;
    for (int i = 0; i < _rdisks.Count(); ++i)
        _rdisks[i]->seen = false;
    // A new login runs no loop yet, and the last login's results are no measurement of it.
    if (_sampleFile.IsNull() || _login != target->_loginNumber.load())
        return;
    std::vector<std::string> lines;
    if (!RunScript(_resultsCommand, lines)) {
        XTrace::Error("Failed to execute sar disk io script.");
        ReportSarFailure();
        return;
    }
    SarResults const parsed = ParseSarResults(lines);
    // A sampler started at the discovery, before any poll had a time: its first pass is awaited
    // from the first poll on.
    if (_renewedTicks == 0)
        _renewedTicks = _pollTicks;
    // An empty or cut file holds no pass (none written yet), and the results a poll used before
    // are no measurement of this interval: nothing of either is a figure.
    if (parsed.pass == 0 || parsed.pass == _lastPass) {
        if (parsed.pass != 0 && !_leftOutSaid) {
            XTrace::Info("No new results from the sar script; the disks' and the CPU figures are left out until "
                         "it writes some.");
            _leftOutSaid = true;
        }
        // A pass missed has the folder asked at once (a full /tmp is said within a poll or two,
        // not once the results are stale). A loop kept from writing by its folder (a full /tmp, a
        // quota) waits for room: a new one would fare no better. One that wrote no new pass for a
        // period and the margin is started again (one that ended, at once). A loop given up costs
        // the host nothing until it is tried again.
        bool const refuses = !_sarGivenUp && FolderRefuses();
        _restartSampler = parsed.pass != 0 && _pollTicks > _renewedTicks && _pollTicks - _renewedTicks > StaleTicks &&
                          !refuses;
        return;
    }
    _lastPass = parsed.pass;
    _renewedTicks = _pollTicks;
    _leftOutSaid = false;
    _awaitingFirstPass = false;
    // A failed pass written after the loop was given up, between the poll's read and the loop's
    // end, is the ended loop's, not a start of a loop tried again: it changes no try.
    if (parsed.sarFailed) {
        if (!_sarGivenUp || _retrying)
            SarFailed(parsed.sarError);
        return;
    }
    SarMeasures();
    for (SarNote const& note : parsed.notes) {
        if (note.kind == SarNoteKind::UnexpectedDiskLine)
            XTrace::Error("Unexpected sar output: {0,s}", FormatArgs(String(note.line)));
        else
            XTrace::Error("Unexpected CPU script format: {0,s}", FormatArgs(String(note.line)));
    }
    if (parsed.idleKnown) {
        _idle = parsed.idle;
        _idleKnown = true;
    }
    bool anyResult = false;
    for (SarDiskLine const& line : parsed.disks) {
        RDisk* disk = _rdisks.GetItem(String(line.device));
        if (disk == nullptr || disk->disk == nullptr)
            continue;
        auto* result = new LinuxDevicePollResult(NeverNull<Device>(&disk->disk->device), sequence, time);
        FillResult(*result, ComputeSarDiskFigures(line));
        disk->seen = true;
        results->_deviceResults.Add(result);
        anyResult = true;
    }
    // sar lists only the disks that did I/O: the others were idle. That holds only for a file
    // read to its cpu line, and never for a disk whose own line did not read.
    if (!anyResult || !parsed.disksComplete)
        return;
    for (std::string const& device : parsed.unreadDevices)
        if (RDisk* disk = _rdisks.GetItem(String(device)))
            disk->seen = true;
    for (int i = 0; i < _rdisks.Count(); ++i) {
        RDisk& disk = *_rdisks[i];
        if (!disk.seen && disk.disk != nullptr)
            results->_deviceResults.Add(new LinuxDevicePollResult(NeverNull<Device>(&disk.disk->device), sequence, time));
    }
}

void HpUx11_3::SayMeasuring(std::string const& text)
{
    XTrace::Info("{0,s}", FormatArgs(String(text)));
    target->SendNotice(String(text));
}

void HpUx11_3::SarFailed(std::string const& error)
{
    if (++_failedPasses < FailedPassesToGiveUp)
        return;
    // Counted from the give-up: a try seen failing a poll late may be due again at this poll.
    if (!_sarGivenUp)
        _givenUpTicks = _pollTicks;
    _retryTicks = NextLoopRetryTicks(_givenUpTicks, _sarGivenUp ? _triedTicks : _pollTicks);
    _retrying = false;
    // Its sar fails at each start: the loop goes, costing the host nothing until it is tried again.
    std::vector<std::string> ignored;
    RunScript(String(EndLoopScript(0)), ignored);
    if (_sarGivenUp)
        return;
    _sarGivenUp = true;
    std::string const said = error.empty() ? ", without a word" : ", saying \"" + Shown(CutQuote(error)) + "\"";
    SayMeasuring("The disks and the CPU of " + Shown(HostName(*target)) +
                 " are not being measured: its sar failed at each of its last " +
                 std::to_string(FailedPassesToGiveUp) + " starts" + said + ". " + LoopRetryText());
}

bool HpUx11_3::FolderRefuses()
{
    std::vector<std::string> lines;
    std::string const results =
        std::string(_sampleFile.GetPtr(), static_cast<size_t>(_sampleFile.GetLength())) + ".results";
    if (!RunScript(String(FolderWriteCommand(results)), lines))
        return false;
    std::string const quote = QuoteOf(lines);
    if (quote.empty())
        return false;
    if (!_unwritable)
        SayMeasuring("The disks and the CPU of " + Shown(HostName(*target)) + " are not being measured: " +
                     Shown(HostName(*target)) + " cannot write its results file under /tmp, saying \"" + Shown(quote) +
                     "\". Its figures come back once the host has room for them.");
    _unwritable = true;
    return true;
}

void HpUx11_3::SarMeasures()
{
    _failedPasses = 0;
    if (!_sarGivenUp && !_unwritable)
        return;
    _sarGivenUp = false;
    _unwritable = false;
    SayMeasuring("The disks and the CPU of " + Shown(HostName(*target)) + " are measured again.");
}

void HpUx11_3::FetchMachinePollInfo(NeverNull<PollResults> const& results, int, DateTime time)
{
    QORVA_FRAME();
    _pollTicks = time.GetTicks();
    if (results->_machineResults.Count() == 0)
        return;
    MachinePollResult& machine = *results->_machineResults[0];
    CanBeNull<Machine> host = target->GetMachine(0);
    if (!host.IsNull())
        machine._machine = host.ptr();
    machine._time = time;
    machine._cpu = 0;
    machine._maxCpu = 100.0;
    machine._freeMemoryKB = 0;
    // No sampler yet, its results file not written yet or not read: no CPU figure this poll.
    if (_idleKnown)
        machine._cpu = SarCpuBusy(_idle);
    else
        machine.MarkNotRead(MachineFigure::Cpu);
    std::vector<std::string> lines;
    ToolRun const ran = RunTool("swapinfo", StaticString("swapinfo -a"), lines);
    if (ran == ToolRun::ScriptFailed || (ran == ToolRun::Ran && lines.empty())) {
        XTrace::Error("Failed to execute free memory script.");
        machine.MarkNotRead(MachineFigure::FreeMemory);
        ReportSarFailure();
        return;
    }
    // A swapinfo that failed (it answers root alone) leaves the figure out; the trace said why.
    std::optional<std::string> const field = SwapinfoMemoryField(lines, SwapinfoFreeField);
    if (ran == ToolRun::ToolFailed) {
        machine.MarkNotRead(MachineFigure::FreeMemory);
    } else if (!field || !ParseSwapinfoKb(*field, machine._freeMemoryKB)) {
        XTrace::Error("Unexpected Free Memory script format: {0,s}",
                      FormatArgs(String(field ? *field : lines.front())));
        machine.MarkNotRead(MachineFigure::FreeMemory);
    }
    if (!SpinupSarScript())
        ReportSarFailure();
}

void HpUx11_3::Cleanup()
{
    QORVA_FRAME();
    if (!target->CheckConnectionStatus()) {
        XTrace::Info("Unable to clean up HP-UX shell because connection is closed.");
        return;
    }
    XTrace::Info("Cleaning up HP-UX shell.");
    std::vector<std::string> lines;
    if (!RunScript(StaticString("jobs -p"), lines))
        return;
    std::vector<std::string> const pids = ParseJobPids(lines);
    if (!pids.empty()) {
        // With job control each job is a process group led by the id: the group takes the sar
        // the loop is waiting for along; without it the id alone ends the loop. The files go
        // once nothing of the loops is left: one still dying would write its results back.
        std::string list;
        for (std::string const& pid : pids)
            list += (list.empty() ? "" : " ") + pid;
        std::vector<std::string> ignored;
        RunScript(String(EndJobsScript(list, "")), ignored);
    }
    // Only this back-end's own files: another collector may sample the same host.
    std::string remove;
    if (!_sampleFile.IsNull())
        remove += FixedString(" '{0,s}' '{1,s}.results' '{2,s}.results.new' '{3,s}.k'",
                              FormatArgs(_sampleFile, _sampleFile, _sampleFile, _sampleFile))
                      .GetPtr();
    if (!_cpropFile.IsNull())
        remove += FixedString(" '{0,s}'", FormatArgs(_cpropFile)).GetPtr();
    // Every other file of the login's token too: a listing's that a command cut short left.
    std::string const tokensFiles =
        _tokenLogin == target->_loginNumber.load() ? RemoveLoginFilesCommand(_filesToken) : std::string();
    std::vector<std::string> ignored;
    RunScript(String((remove.empty() ? std::string() : "rm -f" + remove + "; ") +
                     (tokensFiles.empty() ? std::string() : tokensFiles + "; ") + DisarmCleanupTrap),
              ignored);
}

} // namespace Qorva
