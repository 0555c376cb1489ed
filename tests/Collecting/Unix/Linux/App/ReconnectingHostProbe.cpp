// build/tests/ReconnectingHostProbe SSH-COMMAND-LINE: the program's crash handling around one ssh
// host that reconnects without end, as a host's worker does after its login was killed. It logs
// in (the shell prepared, the host's disks not looked for), prints "logged in <thread id>" with the id of a worker thread that only waits (for a test
// to crash on), and then reconnects on its main thread until a signal ends the process. Its
// keeper runs as the program's does.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "Collecting/Unix/Linux/App/CrashHandler.h"
#include "Core/OS/Linux/ExitKeeper.h"
#include "Core/Threading/SignalStack.h"
#include "Support/CapturingTrace.h"
#include "Support/SshConsole.h"
#include "Support/TestCollector.h"

using namespace Qorva;

int main(int argc, char** argv)
{
    // As the program does, before any thread: a SIGKILL leaves no login either.
    if (!ExitKeeper::Start()) {
        std::perror("the keeper could not be started");
        return 2;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SSH-COMMAND-LINE\n", argv[0]);
        return 2;
    }
    Test::ScopedStaticState state(LogLevelInfo);
    InstallCrashHandler();
    auto collector = std::make_unique<StopsWorkersFirst<Test::TestCollector>>();
    Test::SshConsole console;
    ShellRedirector& target = console.AddTarget(*collector, argv[1]);
    target.waits.selectSeconds = 1;
    target.waits.reconnectRefusalSeconds = 0;
    target.waits.answerPauseSeconds = 0;
    // The login and the shell's preparation; no discovery of the host's disks.
    if (!target.Initialize()) {
        std::fprintf(stderr, "the login failed:\n");
        for (std::string const& line : state.Trace().Lines())
            std::fprintf(stderr, "%s\n", line.c_str());
        return 1;
    }

    std::atomic<pid_t> worker{0};
    std::thread([&worker] {
        // A worker's own alternate stack, as the program's threads have.
        SignalStack stack;
        worker.store(static_cast<pid_t>(::syscall(SYS_gettid)));
        for (;;)
            ::pause();
    }).detach();
    while (worker.load() == 0)
        std::this_thread::yield();
    std::printf("logged in %d\n", static_cast<int>(worker.load()));
    std::fflush(stdout);
    for (;;)
        target.Reconnect();
}
