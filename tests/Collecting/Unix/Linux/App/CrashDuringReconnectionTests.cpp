// A crash while the user has stopped the terminal (Ctrl-S) and a host's worker logs in again
// after the crash handler killed its login: the handler's console write waits on the stopped
// terminal meanwhile, and the new login must not outlive the process. Over the loopback sshd,
// with the probe program that reconnects its host without end
// (tests/Collecting/Unix/Linux/App/ReconnectingHostProbe.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iterator>
#include <memory>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Support/NoCoreFiles.h"
#include "Support/ProcessTable.h"
#include "Support/PtyProcess.h"
#include "Support/SshServer.h"

namespace Qorva::Test {
namespace {

using namespace std::chrono_literals;

bool WaitUntil(auto done, std::chrono::milliseconds patience)
{
    auto const end = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class CrashDuringReconnection : public ::testing::Test
{
protected:
    NoCoreFiles _noCoreFiles;
};

// 20 rounds, SIGSEGV, SIGABRT, SIGBUS and SIGKILL in turn, five at once (a login to the loopback
// sshd takes seconds on a loaded machine): after each five, no ssh client and no session on the
// server. No handler sees SIGKILL: the probe's keeper ends the login then.
TEST_F(CrashDuringReconnection, WithTheTerminalStoppedNoLoginOutlivesTheProcess)
{
    SshServer& server = SshServer::Shared();
    ASSERT_TRUE(server.WaitUntilIdle(30s)) << server.SessionCount() << " session(s) before the rounds";
    // Every ssh client of this test names the server's own known-hosts file.
    auto const clients = [&server] { return ProcessesWhoseCommandHolds(server.KnownHostsPath()); };
    // Whatever the outcome, no client outlives the test.
    std::shared_ptr<void> const sweep(nullptr, [&clients](void*) {
        for (pid_t client : clients())
            kill(client, SIGKILL);
    });
    int const signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGKILL};
    constexpr int Rounds = 20;
    constexpr int AtOnce = 5;
    for (int first = 0; first < Rounds; first += AtOnce) {
        SCOPED_TRACE("rounds from " + std::to_string(first));
        std::vector<std::unique_ptr<PtyProcess>> probes;
        for (int round = first; round < first + AtOnce; ++round)
            probes.push_back(std::make_unique<PtyProcess>(
                std::vector<std::string>{QORVA_RECONNECTING_PROBE, server.SshCommandText()}));
        std::vector<pid_t> workers;
        for (auto& probe : probes) {
            std::string const shown = probe->ReadUntil("\n", 120s);
            size_t const at = shown.find("logged in ");
            ASSERT_NE(at, std::string::npos) << shown << probe->ReadFor(2s) << server.Log();
            workers.push_back(static_cast<pid_t>(std::stoi(shown.substr(at + 10))));
        }
        for (size_t i = 0; i < probes.size(); ++i) {
            PtyProcess& probe = *probes[i];
            int const signal = signals[(static_cast<size_t>(first) + i) % std::size(signals)];
            termios settings{};
            ASSERT_EQ(::tcgetattr(probe.MasterFd(), &settings), 0);
            settings.c_iflag |= IXON;
            ASSERT_EQ(::tcsetattr(probe.MasterFd(), TCSANOW, &settings), 0);
            probe.Write("\x13");
            ASSERT_EQ(::syscall(SYS_tgkill, probe.Pid(), workers[i], signal), 0);
        }
        for (size_t i = 0; i < probes.size(); ++i) {
            int const signal = signals[(static_cast<size_t>(first) + i) % std::size(signals)];
            std::optional<int> const status = probes[i]->WaitForExit(30s);
            ASSERT_TRUE(status.has_value());
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << *status;
        }
        EXPECT_TRUE(WaitUntil([&] { return clients().empty(); }, 60s)) << clients().size() << " ssh client(s) left";
        EXPECT_TRUE(server.WaitUntilIdle(60s)) << server.SessionCount() << " session(s) left";
    }
}

} // namespace
} // namespace Qorva::Test
