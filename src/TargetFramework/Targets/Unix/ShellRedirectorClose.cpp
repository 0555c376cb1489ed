// ShellRedirector: the end of an ssh child - at the target's close and before a reconnection -
// and the process-wide count of running children.
#include "TargetFramework/Targets/Unix/ShellRedirector.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/ChildProcessGroups.h"
#include "Core/OS/Linux/RemoteShell.h"
#include "Core/OS/Linux/ShellQuoting.h"
#include "TargetFramework/Framework/StillClosingNotice.h"
#include "TargetFramework/Targets/Unix/PtyWaits.h"
#include "TargetFramework/Targets/Unix/UnixVariant.h"

namespace Qorva {

Lock ShellRedirector::_procLock;
AutoResetEvent ShellRedirector::_waitProcs;
int ShellRedirector::_outstandingProcs = 0;
int ShellRedirector::_childCloseWaitSeconds = 60;
std::atomic<int64_t> ShellRedirector::_childCloseDeadline{0};
std::vector<ShellRedirector*> ShellRedirector::_running;

void ShellRedirector::CloseMaster()
{
    if (_masterFd >= 0)
        close(_masterFd);
    _masterFd = -1;
}

void ShellRedirector::EndChild(char const* killedLine, char const* closedFormat)
{
    if (_childPid <= 0)
        return;
    // ssh leads a session and so a process group of its own (ForkAndExec): the group holds what
    // ssh started itself, a ProxyCommand helper among them, which would otherwise keep the
    // connection - and with it the login on the server - open. The child is reaped only after
    // the group was ended, so its id cannot name another group meanwhile.
    kill(-_childPid, SIGKILL);
    kill(_childPid, SIGKILL);
    ChildProcessGroups::Remove(_childPid);
    XTrace::Info(killedLine);
    // Off the list before it is reaped: OnCloseRequested signals a listed child's group only.
    {
        StackLock guard(_procLock);
        std::erase(_running, this);
    }
    while (waitpid(_childPid, nullptr, 0) < 0 && errno == EINTR) {}
    _childPid = 0;
    {
        StackLock guard(_procLock);
        --_outstandingProcs;
        _waitProcs.Set();
    }
    XTrace::Info(closedFormat, FormatArgs(_displayCommandLine));
}

bool ShellRedirector::WaitForChildExit(int milliseconds)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    char discarded[1024];
    for (;;) {
        siginfo_t info = {};
        // Not reaped here: EndChild still ends the child's group by the child's id.
        if (waitid(P_PID, static_cast<id_t>(_childPid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == _childPid)
            return true;
        auto const now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        // What ssh still prints is read and dropped, so that it never waits on a full terminal.
        pollfd master{_masterFd, POLLIN, 0};
        int const ready = poll(&master, 1, 20);
        if (ready > 0 && (master.revents & POLLIN) != 0 && read(_masterFd, discarded, sizeof discarded) > 0)
            continue;
        if (ready != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int ShellRedirector::EndedChildStatus() const
{
    siginfo_t info = {};
    if (_childPid <= 0 || waitid(P_PID, static_cast<id_t>(_childPid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != _childPid || info.si_code != CLD_EXITED)
        return -1;
    return info.si_status;
}

void ShellRedirector::RunBackEndCleanup()
{
    // The target is closing, yet its shell is still there: the back-end's clean-up is the last
    // work over it, and while it runs the connection check answers for the shell.
    _cleaningUp = true;
    GetVariant().Cleanup();
    _cleaningUp = false;
}

void ShellRedirector::OnClose()
{
    QORVA_FRAME();
    StackLock guard(_connectionLock);
    bool exitSent = false;
    // Typed into a command that has not ended, the clean-up and the exit would be its input: the
    // hang-up that ends ssh ends that login instead, its trap removing the outcome's file.
    bool late = _masterFd >= 0 && (_shellStuck.load() || !LateEndMarker().empty());
    // An interrupted command that ended is over: the clean-up is typed and awaited as at any
    // close, rather than left to the login's hang-up trap, which runs after the program ended,
    // only once the host noticed the hang-up and scheduled the shell and its clean-up.
    if (late && InterruptLateCommand())
        late = false;
    // A login that never reached the session's shell runs nothing of the program's: the login
    // shell, or a question the host asks, would take the clean-up and the exit for the user's
    // lines (an answer, a line of the history). The hang-up ends it, a reconnection's as the
    // first login's.
    bool const unreached = _masterFd >= 0 && !late && !_sessionReached && !CarriesOutcome();
    if (unreached)
        XTrace::Info("The login of '{0,s}' never reached the session's shell: nothing is typed, the hang-up ends it.",
                     FormatArgs(_displayCommandLine));
    if (_masterFd >= 0 && !late && !unreached) {
        XTrace::Info("Closing connection with remote Unix server '{0,s}'", FormatArgs(_displayCommandLine));
        RunBackEndCleanup();
        XTrace::Info("Target status={0,n}", FormatArgs(static_cast<int>(_status.load())));
        // The back-end's clean-up may have put a trap of its own in place of the one that removes
        // the commands' outcome file: the exit removes it itself.
        std::string const exit =
            CarriesOutcome() ? std::string(RemoteShell::OutcomeCleanup) + "; exit\n" : std::string("exit\n");
        exitSent = WriteAll(exit.data(), exit.size());
        if (!exitSent)
            XTrace::Error("Write to close SSH session failed.");
    } else if (!late && !unreached) {
        XTrace::Info("Remote Unix server '{0,s}' child process pipe not open.", FormatArgs(_displayCommandLine));
    }
    if (_childPid > 0) {
        XTrace::Info("Waiting on child process to terminate.");
        // The shell's exit lets ssh end the login on the server by itself; a child still there
        // after the wait is killed with its group all the same.
        if (exitSent)
            WaitForChildExit(waits.childExitMilliseconds);
    }
    CloseMaster();
    if (_childPid > 0)
        EndChild("Child process killed.", "Child process closed for {0,s}");
}

bool ShellRedirector::InterruptLateCommand()
{
    // A shell holds its hang-up trap (the one that ends the loops and removes the files) until the
    // command in the foreground has ended, and a command that hangs, or ignores the hang-up, may
    // never end: Ctrl-C on the login's terminal reaches that command, the program's own, and no
    // other process. What the host printed before is dropped first, so that only an answer to the
    // interrupt (the shell's next prompt) says it arrived before the hang-up follows.
    char discarded[1024];
    for (int reads = 0; reads < 64 && ReadableWithin(_masterFd, 0); ++reads)
        if (read(_masterFd, discarded, sizeof discarded) <= 0)
            break;
    bool const answered = WriteAll("\x03", 1) && ReadableWithin(_masterFd, waits.childExitMilliseconds);
    // The shell goes on after the interrupted command with the rest of its frame: its end marker
    // says the shell reads commands again. A host given up for a command that never ended stays
    // given up.
    if (answered && !_shellStuck.load()) {
        RemoteShell shell(_masterFd, _masterFd, NeverNull<IRemoteShellOwner>(this));
        int const seconds = std::max(1, (waits.childExitMilliseconds + 999) / 1000);
        // The close's own reading, as its clean-up's is: not abandoned for the close.
        _cleaningUp = true;
        bool const ended = shell.AwaitLateEnd(seconds);
        _cleaningUp = false;
        if (ended) {
            XTrace::Info("A command of '{0,s}' had not ended: it was interrupted and ended; the close goes on.",
                         FormatArgs(_displayCommandLine));
            return true;
        }
    }
    if (answered)
        XTrace::Info("A command of '{0,s}' had not ended: nothing more is typed; it was interrupted, and the hang-up "
                     "ends its login.",
                     FormatArgs(_displayCommandLine));
    else
        XTrace::Info("A command of '{0,s}' has not ended and did not answer an interrupt: nothing more is typed. The "
                     "login ends at the hang-up once that command ends; where the login runs sampling loops, their "
                     "keeper ends them and that command at most two sampling periods after the program's last "
                     "command and removes their files (a command caught in the host's kernel may never end).",
                     FormatArgs(_displayCommandLine));
    return false;
}

void ShellRedirector::OnCloseRequested()
{
    // Once the session's shell carries the commands' outcome, the close types its clean-up and
    // exit there: what is left of the preparation answers within its commands' time-outs.
    if (!_firstLoginUnderWay.load() || CarriesOutcome())
        return;
    StackLock guard(_procLock);
    // A listed child is not reaped yet (EndChild): its id still names its group.
    if (std::find(_running.begin(), _running.end(), this) == _running.end())
        return;
    XTrace::Info("The close of '{0,s}' ends its login under way.", FormatArgs(_displayCommandLine));
    kill(-_childPid, SIGKILL);
    kill(_childPid, SIGKILL);
}

std::string ShellRedirector::ClosingNoticeName() const
{
    // A host that has not said its name yet is known by the one the user gave it.
    if (!_prepared && !_configuredName.empty()) {
        String const visible = ShellQuoting::Visible(String(_configuredName.c_str()));
        return std::string(visible.GetPtr(), static_cast<size_t>(visible.GetLength()));
    }
    if (_hostName.GetLength() > 0)
        return std::string(_hostName.GetPtr(), static_cast<size_t>(_hostName.GetLength()));
    return LoginHostName();
}

int ShellRedirector::OutstandingProcs()
{
    StackLock guard(_procLock);
    return _outstandingProcs;
}

void ShellRedirector::SetChildCloseWaitSeconds(int seconds)
{
    _childCloseWaitSeconds = seconds;
}

void ShellRedirector::EndChildCloseWaitBy(std::chrono::steady_clock::time_point deadline)
{
    int64_t const count = deadline.time_since_epoch().count();
    int64_t held = _childCloseDeadline.load();
    while ((held == 0 || count < held) && !_childCloseDeadline.compare_exchange_weak(held, count)) {
    }
    // A wait under way looks at it now.
    _waitProcs.Set();
}

void ShellRedirector::ClearChildCloseDeadline()
{
    _childCloseDeadline.store(0);
}

std::vector<std::string> ShellRedirector::RunningHostNames()
{
    std::vector<std::string> names;
    StackLock guard(_procLock);
    for (ShellRedirector const* redirector : _running)
        names.push_back(redirector->ClosingNoticeName());
    return names;
}

void ShellRedirector::WaitForAllChildProcsToClose()
{
    using Clock = std::chrono::steady_clock;
    auto const notice = Clock::now() + std::chrono::milliseconds(StillClosingNoticeMs);
    bool named = false;
    // The limit counts from the last child that ended.
    auto quietSince = Clock::now();
    for (;;) {
        if (OutstandingProcs() <= 0)
            return;
        auto const now = Clock::now();
        if (!named && now >= notice) {
            named = true;
            NameHostsStillClosing(RunningHostNames());
        }
        auto limit = quietSince + std::chrono::seconds(_childCloseWaitSeconds < 1 ? 1 : _childCloseWaitSeconds);
        int64_t const deadline = _childCloseDeadline.load();
        bool const cut = deadline != 0 && Clock::time_point(Clock::duration(deadline)) < limit;
        if (cut)
            limit = Clock::time_point(Clock::duration(deadline));
        if (now >= limit) {
            if (cut)
                XTrace::Info("The wait for the ssh children ends at a stop signal's bound.  Outstanding Processes: "
                             "{0,n}",
                             FormatArgs(OutstandingProcs()));
            else
                XTrace::Info("Wait time limit for child proc closing expired.  Outstanding Processes: {0,n}",
                             FormatArgs(OutstandingProcs()));
            return;
        }
        auto const wake = named || limit < notice ? limit : notice;
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
        if (_waitProcs.WaitMs(static_cast<unsigned>(left)))
            quietSince = Clock::now();
    }
}

} // namespace Qorva
