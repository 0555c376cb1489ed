// LoginEnds: the ways a login on the loopback sshd ends without the collector's close, for the
// tests of what a host leaves behind then: the ssh client killed (what the collector's keeper
// does when the collector itself is killed, and what a lost network comes to), the server's
// session killed, and the login's shell killed outright, where no trap of its own can run.
#pragma once

#include <csignal>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Support/ProcessTable.h"
#include "Support/SshServer.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva::Test {

enum class LoginEnd
{
    SshClientKilled,
    ServerSessionKilled,
    LoginShellKilled,
};

struct LoginEndCase
{
    char const* name;
    LoginEnd end;
};

inline constexpr LoginEndCase EveryLoginEnd[] = {
    {"the ssh client killed", LoginEnd::SshClientKilled},
    {"the server's session killed", LoginEnd::ServerSessionKilled},
    {"the login shell killed outright", LoginEnd::LoginShellKilled},
};

// The login shells the tests run a host under: one that passes its hang-up on to its jobs, and a
// POSIX shell that does not.
struct LoginShell
{
    char const* name;
    std::vector<std::string> words;
};

inline std::vector<LoginShell> const& EveryLoginShell()
{
    static std::vector<LoginShell> const shells = {
        {"bash -i", {"bash", "--norc", "-i"}},
        {"dash -i", {"dash", "-i"}},
    };
    return shells;
}

// Starts the target's login and pumps the collector until it completed or failed; true when it
// completed without a communication error. The login's own bounds end a login that fails; the
// wait's is only against a hang, long enough for a discovery on a machine whose cores are busy.
template <typename Collector, typename Target> bool LogsIn(Collector& collector, Target& target)
{
    auto const settled = [&] {
        return collector.Count("OnAutheticationComplete") + collector.Count("OnCommunicationError");
    };
    int const before = settled();
    int const failedBefore = collector.Count("OnCommunicationError");
    target.BeginAuthenticate(CanBeNull<Credentials>());
    return collector.PumpUntil([&] { return settled() > before; }, std::chrono::seconds(300)) &&
           collector.Count("OnCommunicationError") == failedBefore;
}

// This machine's id of the target's login shell, asked of the shell itself; 0 when it does not
// answer.
inline pid_t LoginShellPid(UnixTarget& target, SshServer const& server)
{
    std::unique_ptr<ShellCommandBase> command(target.AllocShellCommandBase().Release());
    if (command->Script(StaticString("echo $$"), 0, readresponse_default) != 0)
        return 0;
    String line;
    if (!command->GetNextLine(line) || line.IsNull())
        return 0;
    pid_t const inner = static_cast<pid_t>(std::atol(line.GetPtr()));
    return inner > 0 ? MachinePid(inner, server.Pid()) : 0;
}

// Ends the login as the case says, with SIGKILL. The test program's ssh clients are the ones that
// name its server's known-hosts file; its server's sessions are the listening sshd's children.
inline void EndLogin(LoginEnd how, SshServer const& server, pid_t loginShell)
{
    switch (how) {
    case LoginEnd::SshClientKilled:
        // As the keeper does: the client's whole group.
        for (pid_t client : ProcessesWhoseCommandHolds(server.KnownHostsPath())) {
            kill(-client, SIGKILL);
            kill(client, SIGKILL);
        }
        break;
    case LoginEnd::ServerSessionKilled:
        for (ProcessEntry const& process : LiveProcesses())
            if (process.parent == server.Pid())
                kill(process.pid, SIGKILL);
        break;
    case LoginEnd::LoginShellKilled:
        if (loginShell > 0)
            kill(loginShell, SIGKILL);
        break;
    }
}

} // namespace Qorva::Test
