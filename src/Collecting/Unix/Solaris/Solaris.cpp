#include "Collecting/Unix/Solaris/Solaris.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Collecting/Unix/LoginFiles.h"
#include "Collecting/Unix/LoopRetry.h"
#include "Collecting/Unix/LoopStop.h"
#include "Collecting/Unix/SamplerResultsFile.h"
#include "Collecting/Unix/Solaris/SolarisShell.h"
#include "Collecting/Unix/ToolRun.h"
#include "Core/Crypto/CryptoRandom.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"
#include "Core/Strings/TerminalText.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"
#include "TargetFramework/Targets/Unix/UnixVariantFactory.h"

namespace Qorva {

namespace {

std::string Std(IString const& text)
{
    return text.IsNull() ? std::string() : std::string(text.GetPtr(), static_cast<size_t>(text.GetLength()));
}

UnixVariant* MakeSolaris(NeverNull<UnixTarget> const& target)
{
    return new Solaris(target);
}

} // namespace

void RegisterSolaris()
{
    RegisterUnixVariant(UnixVariantKind::Solaris, &MakeSolaris);
}

Solaris::Solaris(NeverNull<UnixTarget> const& target)
    : _target(target.ptr()), _checkDiskScripts(true), _checkVmstatScript(true), _dladmShowDev(true)
{
}

Solaris::~Solaris() = default;

bool Solaris::Run(IString const& command, std::vector<std::string>& lines, int timeoutSeconds,
                  CommandOutcome* outcome)
{
    return RunToolCommand(*_target, nullptr, command, lines, timeoutSeconds, outcome) == ToolRun::Ran;
}

ToolRun Solaris::RunTool(char const* tool, IString const& command, std::vector<std::string>& lines,
                         int timeoutSeconds)
{
    return RunToolCommand(*_target, tool, command, lines, timeoutSeconds);
}

ToolRun Solaris::RunTool(char const* tool, std::string const& command, std::vector<std::string>& lines)
{
    return RunTool(tool, String(command), lines);
}

bool Solaris::Run(std::string const& command, std::vector<std::string>& lines, int timeoutSeconds)
{
    return Run(String(command), lines, timeoutSeconds);
}

VeritasDevice* Solaris::FindVeritasDevice(std::string const& diskName)
{
    for (auto const& device : _veritasDevices)
        if (device->diskName == diskName)
            return device.get();
    return nullptr;
}

Solaris::TempClaim Solaris::ClaimTempFile(std::string const& prefix, std::string const& failure, std::string& path,
                                          size_t slot, std::string_view disk)
{
    // No file system takes a name longer than this: no attempt could ever succeed.
    constexpr size_t LongestFileName = 255;
    std::string const longest = prefix + std::to_string(TempNameAttempts - 1) + ".tmp";
    if (longest.size() - longest.rfind('/') - 1 > LongestFileName) {
        XTrace::Error(failure);
        return TempClaim::Exhausted;
    }
    std::vector<std::string> lines;
    for (int attempt = 0; attempt < TempNameAttempts; ++attempt) {
        std::string const candidate = prefix + std::to_string(attempt) + ".tmp";
        // The names are predictable and the loops write them much later: the test claims the
        // name at once, and a planted link (dangling or not) or a name another collector
        // holds answers "exists".
        if (!Run(ClaimTempFileCommand(candidate), lines) || lines.empty()) {
            XTrace::Error("Failed to test for temp file.");
            return TempClaim::Failed;
        }
        bool const refused = lines.front() == ClaimRefused;
        if (lines.front() != "nope" && !refused)
            continue;
        path = candidate;
        if (slot < _ownFiles.size())
            _ownFiles[slot] = candidate;
        else
            _ownFiles.push_back(candidate);
        LoopPass& loop = Loop(LoopSlot(candidate));
        loop.unclaimed = refused;
        if (!refused)
            return TempClaim::Claimed;
        // No room for a new file: no other name would fare better. The name is kept for the slot
        // and tried again at the polls.
        loop.claimPrefix = prefix;
        loop.claimFailure = failure;
        SayUnclaimed(LoopSlot(candidate), Measured{disk},
                     QuoteOf(std::vector<std::string>(lines.begin() + 1, lines.end())));
        return TempClaim::Refused;
    }
    XTrace::Error(failure);
    return TempClaim::Exhausted;
}

bool Solaris::ClaimAgain(size_t slot, std::string_view disk, bool& failed)
{
    failed = false;
    LoopPass& loop = Loop(slot);
    if (loop.claimExhausted)
        return false;
    std::string const prefix = loop.claimPrefix;
    std::string const failure = loop.claimFailure;
    std::string path;
    TempClaim const claim = ClaimTempFile(prefix, failure, path, slot, disk);
    failed = claim == TempClaim::Failed;
    Loop(slot).claimExhausted = claim == TempClaim::Exhausted;
    if (claim != TempClaim::Claimed)
        return false;
    // The login shell's clean-up trap removes what the shell keeps of the claimed files.
    std::vector<std::string> lines;
    for (std::string const& command : ClaimedFilesCommands(ClaimedFiles()))
        if (!Run(command, lines)) {
            failed = true;
            return false;
        }
    return true;
}

std::vector<std::string> Solaris::ClaimedFiles() const
{
    std::vector<std::string> files;
    for (size_t slot = 0; slot < _ownFiles.size(); ++slot)
        if (slot >= _passes.size() || !_passes[slot].unclaimed)
            files.push_back(_ownFiles[slot]);
    return files;
}

Solaris::TempClaim Solaris::GetDiskTempFilePath(std::string const& diskName, std::string& path)
{
    if (_loginToken.empty() && !DrawLoginToken())
        return TempClaim::Failed;
    return ClaimTempFile("/tmp/ostiv.disk." + diskName + "." + _loginToken + ".",
                         "Failed to find a unique file name for disk " + diskName, path, SIZE_MAX, diskName);
}

bool Solaris::DrawLoginToken()
{
    if (!DrawLoginFilesToken(_loginToken)) {
        XTrace::Error("Failed to draw a name for the login's temp files.");
        return false;
    }
    return true;
}

bool Solaris::TakeNewLogin()
{
    uint32_t const login = _target->_loginNumber.load();
    if (login == _login || _ownFiles.empty())
        return true;
    XTrace::Info("The host was logged in again: its background scripts start again with files of their own.");
    // The disks with a loop, by the slot of their file in the last login.
    std::vector<std::pair<size_t, UnixDisk*>> loops;
    for (int i = 0; i < _target->_disks.Count(); ++i) {
        UnixDisk* disk = _target->_disks[i];
        if (VeritasDevice* veritas = FindVeritasDevice(Std(disk->name))) {
            for (auto const& path : veritas->pathDisks)
                loops.emplace_back(LoopSlot(Std(path->statPath)), path.get());
        } else {
            loops.emplace_back(LoopSlot(Std(disk->statPath)), disk);
        }
    }
    size_t const vmstatSlot = LoopSlot(_vmstatFile);
    // Until every file is claimed the login counts as not taken: the next poll tries again.
    if (!DrawLoginToken())
        return false;
    for (auto const& [slot, disk] : loops) {
        std::string const name = Std(disk->name);
        std::string file;
        TempClaim const claim = ClaimTempFile("/tmp/ostiv.disk." + name + "." + _loginToken + ".",
                                              "Failed to find a unique file name for disk " + name, file, slot, name);
        if (claim == TempClaim::Failed)
            return false;
        if (claim == TempClaim::Claimed || claim == TempClaim::Refused)
            disk->statPath = String(file);
    }
    if (vmstatSlot < _ownFiles.size()) {
        TempClaim const claim = ClaimTempFile("/tmp/ostiv.vmstat." + _loginToken + ".",
                                              "Failed to find a unique file name for vmstat", _vmstatFile,
                                              vmstatSlot);
        if (claim == TempClaim::Failed)
            return false;
    }
    _login = login;
    // The new files hold no pass yet; the new shell runs no loop. A loop given up is tried at once
    // in the new login, and said to measure again once it does.
    for (LoopPass& pass : _passes) {
        LoopPass fresh;
        fresh.givenUp = pass.givenUp;
        fresh.failedStarts = pass.failedStarts;
        fresh.givenUpTicks = pass.givenUpTicks;
        fresh.unwritable = pass.unwritable;
        // Claimed (or refused) just now for the new login.
        fresh.unclaimed = pass.unclaimed;
        fresh.claimPrefix = pass.claimPrefix;
        fresh.claimFailure = pass.claimFailure;
        pass = fresh;
    }
    _checkDiskScripts = true;
    _checkVmstatScript = true;
    return true;
}

bool Solaris::ClaimDiskFile(std::string const& diskName, std::string& path, bool& claimed)
{
    TempClaim const claim = GetDiskTempFilePath(diskName, path);
    // A disk whose file waits for room is kept: its loop starts once the file is made.
    claimed = claim == TempClaim::Claimed || claim == TempClaim::Refused;
    return claim != TempClaim::Failed;
}

bool Solaris::StartVmstatScript()
{
    std::vector<std::string> lines;
    for (std::string const& command : ClaimedFilesCommands(ClaimedFiles()))
        if (!Run(command, lines)) {
            XTrace::Error("Failed to start vmstat.");
            return false;
        }
    size_t const slot = LoopSlot(_vmstatFile);
    std::vector<std::string> started;
    if (!Run(LeaseKeeperFunction(), lines) ||
        !Run(VmstatScriptCommand(_vmstatFile, _loginToken, _ownFiles.size(), slot, Loop(slot).pass), started)) {
        XTrace::Error("Failed to start vmstat.");
        return false;
    }
    // No loop runs without its lease: one whose files found no room waits for some, as a file to
    // claim does, and is looked for again at the next poll.
    if (!started.empty() && started.front() == LeaseRefused) {
        SayUnclaimed(slot, Measured{}, QuoteOf(std::vector<std::string>(started.begin() + 1, started.end())),
                     "the file that keeps its sampling's lease");
        return true;
    }
    _checkVmstatScript = false;
    MarkStarted(slot);
    return true;
}

size_t Solaris::LoopSlot(std::string const& file) const
{
    size_t slot = 0;
    while (slot < _ownFiles.size() && _ownFiles[slot] != file)
        ++slot;
    return slot;
}

bool Solaris::IsLoopRunning(size_t slot, bool& failed)
{
    std::vector<std::string> lines;
    failed = !Run(LoopRunningCommand(slot), lines);
    return !failed && std::find(lines.begin(), lines.end(), "running") != lines.end();
}

Solaris::LoopPass& Solaris::Loop(size_t slot)
{
    if (_passes.size() <= slot)
        _passes.resize(slot + 1);
    return _passes[slot];
}

namespace {

constexpr uint64_t TicksPerSecond = 10000000;

// A disk's name or the host's for the console: it comes from the host.
std::string Shown(std::string const& text)
{
    String const shown = TerminalName(String(text));
    return Std(shown);
}

} // namespace

void Solaris::MarkStarted(size_t slot)
{
    LoopPass& loop = Loop(slot);
    // A loop of this login that ran before the collector was stopped past the lease: said once.
    if (loop.started && _stopGapTicks != 0) {
        std::string const text =
            LoopsEndedByStopText(Shown(Std(_target->_hostName)), _stopGapTicks,
                                 _pollTicks + static_cast<uint64_t>(ScriptIntervalSeconds) * TicksPerSecond);
        _stopGapTicks = 0;
        XTrace::Info("{0,s}", FormatArgs(String(text)));
        _target->SendNotice(String(text));
    }
    // Its time to write a first pass counts from now; the pass number read last stays, so that
    // the stopped loop's last line, still in the file, is no new one.
    loop.startedTicks = _pollTicks;
    loop.renewedTicks = _pollTicks;
    loop.started = true;
    loop.renewedSinceStart = false;
    loop.retrying = loop.givenUp;
}

bool Solaris::RenewLoop(size_t slot, bool stale, Measured const& measured, std::function<bool()> const& start)
{
    if (!stale) {
        bool failed = false;
        bool const running = IsLoopRunning(slot, failed);
        if (failed) {
            XTrace::Error("Script failed: {0,s}", FormatArgs(String(LoopRunningCommand(slot))));
            return false;
        }
        if (running)
            return true;
    }
    LoopPass& loop = Loop(slot);
    // A loop started by this back-end that ended (or stalled) before its first pass: its tool
    // failed at the start.
    if (loop.started && !loop.renewedSinceStart && ++loop.failedStarts >= FailedStartsToGiveUp) {
        GiveUp(slot, measured);
        // A try seen failing a poll late: the next one may be due at this very poll.
        if (!RetryDue(slot))
            return true;
    }
    return start();
}

void Solaris::GiveUp(size_t slot, Measured const& measured)
{
    LoopPass& loop = Loop(slot);
    // The try just seen failing was the loop's last start.
    if (!loop.givenUp)
        loop.givenUpTicks = _pollTicks;
    loop.retryTicks = NextLoopRetryTicks(loop.givenUpTicks, loop.givenUp ? loop.startedTicks : _pollTicks);
    loop.retrying = false;
    if (loop.givenUp)
        return;
    loop.givenUp = true;
    // The loop may still run, stalled: it goes, and its tool's own words are read.
    std::string const file = slot < _ownFiles.size() ? _ownFiles[slot] : std::string();
    std::vector<std::string> lines;
    Run(EndLoopScript(slot) + "; " + ErrorLineCommand(file), lines);
    std::string const quote = QuoteOf(lines);
    std::string const said = quote.empty() ? ", without a word" : ", saying \"" + Shown(quote) + "\"";
    std::string const text = Subject(measured) + " not being measured: its " +
                             (measured.disk.empty() ? "vmstat" : "iostat") + " ended at each of its last " +
                             std::to_string(FailedStartsToGiveUp) + " starts" + said + ". " + LoopRetryText();
    // The console shows the notice as it is; the trace keeps it too.
    XTrace::Info("{0,s}", FormatArgs(String(text)));
    _target->SendNotice(String(text));
}

bool Solaris::Resting(size_t slot) const
{
    return slot < _passes.size() && _passes[slot].givenUp && !_passes[slot].retrying &&
           _pollTicks < _passes[slot].retryTicks;
}

bool Solaris::RetryDue(size_t slot) const
{
    return slot < _passes.size() && _passes[slot].givenUp && !_passes[slot].retrying &&
           _pollTicks >= _passes[slot].retryTicks;
}

std::string Solaris::Subject(Measured const& measured) const
{
    std::string const host = Shown(Std(_target->_hostName));
    return measured.disk.empty() ? "The CPU and free memory of " + host + " are"
                                 : "Disk " + Shown(std::string(measured.disk)) + " of " + host + " is";
}

bool Solaris::FolderRefuses(size_t slot, Measured const& measured, bool& failed)
{
    failed = false;
    if (slot >= _ownFiles.size())
        return false;
    // Every loop's file is in /tmp: one probe answers for all the loops of a poll.
    if (_probeTicks != _pollTicks || _pollTicks == 0) {
        std::vector<std::string> lines;
        std::string const command = FolderWriteCommand(_ownFiles[slot]);
        if (!Run(command, lines)) {
            XTrace::Error("Script failed: {0,s}", FormatArgs(String(command)));
            failed = true;
            return false;
        }
        _probeTicks = _pollTicks;
        _probeQuote = QuoteOf(lines);
    }
    std::string const quote = _probeQuote;
    if (quote.empty())
        return false;
    LoopPass& loop = Loop(slot);
    if (loop.unwritable)
        return true;
    loop.unwritable = true;
    std::string const text = Subject(measured) + " not being measured: " + Shown(Std(_target->_hostName)) +
                             " cannot write its results file under /tmp, saying \"" + Shown(quote) +
                             "\". Its figures come back once the host has room for them.";
    XTrace::Info("{0,s}", FormatArgs(String(text)));
    _target->SendNotice(String(text));
    return true;
}

void Solaris::SayUnclaimed(size_t slot, Measured const& measured, std::string const& quote, char const* what)
{
    LoopPass& loop = Loop(slot);
    if (loop.unwritable)
        return;
    loop.unwritable = true;
    std::string const said = quote.empty() ? ", without a word" : ", saying \"" + Shown(quote) + "\"";
    std::string const text = Subject(measured) + " not being measured: " + Shown(Std(_target->_hostName)) +
                             " cannot make " + what + " under /tmp" + said +
                             ". Its figures come back once the host has room for them.";
    XTrace::Info("{0,s}", FormatArgs(String(text)));
    _target->SendNotice(String(text));
}

void Solaris::Renewed(size_t slot, Measured const& measured)
{
    LoopPass& loop = Loop(slot);
    loop.renewedSinceStart = true;
    loop.failedStarts = 0;
    if (!loop.givenUp && !loop.unwritable)
        return;
    loop.givenUp = false;
    loop.retrying = false;
    loop.unwritable = false;
    std::string const text = Subject(measured) + " measured again.";
    // The console shows the notice as it is; the trace keeps it too.
    XTrace::Info("{0,s}", FormatArgs(String(text)));
    _target->SendNotice(String(text));
}

DateTime Solaris::FirstFiguresDue() const
{
    uint64_t due = 0;
    for (LoopPass const& loop : _passes) {
        if (!loop.started || loop.renewedSinceStart || loop.givenUp || loop.unclaimed)
            continue;
        uint64_t const from = loop.startedTicks != 0 ? loop.startedTicks : loop.renewedTicks;
        // Started at the discovery and not polled since: no poll time to count from yet.
        if (from == 0)
            continue;
        due = std::max(due, from + static_cast<uint64_t>(ScriptIntervalSeconds) * TicksPerSecond);
    }
    return DateTime(due, false);
}

bool Solaris::StartedThisPoll(size_t slot) const
{
    return slot < _passes.size() && _passes[slot].startedTicks == _pollTicks;
}

Solaris::Pass Solaris::TakePass(size_t slot, std::string const& number)
{
    LoopPass& loop = Loop(slot);
    uint64_t const pass = std::strtoull(number.c_str(), nullptr, 10);
    if (pass != loop.pass) {
        loop.pass = pass;
        loop.renewedTicks = _pollTicks;
        loop.leftOutSaid = false;
        return Pass::New;
    }
    // A loop started at discovery, before any poll had a time: its time to write a first pass
    // counts from the first poll, which may come before the tool's first interval.
    if (loop.renewedTicks == 0)
        loop.renewedTicks = _pollTicks;
    uint64_t const limit = static_cast<uint64_t>(ScriptIntervalSeconds + StaleMarginSeconds) * TicksPerSecond;
    return _pollTicks > loop.renewedTicks && _pollTicks - loop.renewedTicks > limit ? Pass::Stale : Pass::Unchanged;
}

Solaris::Pass Solaris::NoPass(size_t slot)
{
    return TakePass(slot, std::to_string(Loop(slot).pass));
}

void Solaris::SayLeftOut(size_t slot, std::string const& text)
{
    LoopPass& loop = Loop(slot);
    if (loop.leftOutSaid)
        return;
    loop.leftOutSaid = true;
    XTrace::Info(text);
}

void Solaris::Cleanup()
{
    if (!_target->CheckConnectionStatus()) {
        XTrace::Info("Unable to clean up Solaris shell because connection is closed.");
        return;
    }
    XTrace::Info("Cleaning up Solaris shell.");
    std::vector<std::string> lines;
    for (std::string const& command : CloseCleanupCommands(ClaimedFiles(), _loginToken, _ownFiles.size()))
        if (!Run(command, lines))
            return;
}

} // namespace Qorva
