// ShellRedirector: the end of an ssh child - at the target's close and before a reconnection -
// and the process-wide count of running children.
#include "TargetFramework/Targets/Unix/ShellRedirector.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "TargetFramework/Targets/Unix/UnixVariant.h"

namespace Qorva {

Lock ShellRedirector::_procLock;
AutoResetEvent ShellRedirector::_waitProcs;
int ShellRedirector::_outstandingProcs = 0;
int ShellRedirector::_childCloseWaitSeconds = 60;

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
    kill(_childPid, SIGKILL);
    XTrace::Info(killedLine);
    while (waitpid(_childPid, nullptr, 0) < 0 && errno == EINTR) {}
    _childPid = 0;
    {
        StackLock guard(_procLock);
        --_outstandingProcs;
        _waitProcs.Set();
    }
    XTrace::Info(closedFormat, FormatArgs(_displayCommandLine));
}

void ShellRedirector::OnClose()
{
    QORVA_FRAME();
    StackLock guard(_connectionLock);
    if (_masterFd >= 0) {
        XTrace::Info("Closing connection with remote Unix server '{0,s}'", FormatArgs(_displayCommandLine));
        GetVariant().Cleanup();
        XTrace::Info("Target status={0,n}", FormatArgs(static_cast<int>(_status.load())));
        if (!WriteAll("exit\n", 5))
            XTrace::Error("Write to close SSH session failed.");
        CloseMaster();
    } else {
        XTrace::Info("Remote Unix server '{0,s}' child process pipe not open.", FormatArgs(_displayCommandLine));
    }
    if (_childPid > 0) {
        XTrace::Info("Waiting on child process to terminate.");
        EndChild("Child process killed.", "Child process closed for {0,s}");
    }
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

void ShellRedirector::WaitForAllChildProcsToClose()
{
    for (;;) {
        int const outstanding = OutstandingProcs();
        if (outstanding <= 0)
            return;
        if (!_waitProcs.Wait(_childCloseWaitSeconds)) {
            XTrace::Info("Wait time limit for child proc closing expired.  Outstanding Processes: {0,n}",
                         FormatArgs(OutstandingProcs()));
            return;
        }
    }
}

} // namespace Qorva
