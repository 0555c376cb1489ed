// PtyShellHost: a Unix host target whose shell is a real interactive shell on a fresh
// pseudo-terminal, reached through the framed remote shell as the ssh target reaches its host.
// Tests put stubs of a foreign system's tools first on its PATH to play that system.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Core/OS/Linux/IRemoteShellOwner.h"
#include "Support/PtyProcess.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva::Test {

class PtyShellHost : public UnixTarget, public IRemoteShellOwner
{
public:
    // Starts `shell` (argv) at once with `environment` added to ours and waits until it runs
    // what it reads; std::runtime_error when it does not. Initialize reports the host name and
    // operating system given here.
    PtyShellHost(NeverNull<TargetManager> const& manager, std::vector<std::string> const& shell,
                 std::vector<std::string> const& environment, std::string const& hostName,
                 std::string const& operatingSystem);
    ~PtyShellHost() override;

    bool Initialize() override;
    NeverNullTransfer<ShellFileBase> AllocShellFileBase() override;
    NeverNullTransfer<ShellDirectoryBase> AllocShellDirectoryBase() override;
    // Its commands tell the host what they send (Sent, beforeCommand).
    NeverNullTransfer<ShellCommandBase> AllocShellCommandBase() override;
    // Until the remote shell reported an error.
    bool CheckConnectionStatus() override { return errors.empty(); }
    void FillConfiguration(NeverNull<Ostiv_Target_ostivconfig> const&) override {}

    void SetToError(int code) override { errors.push_back(code); }
    IString const& GetDisplayName() const override { return _hostName; }
    bool IsShuttingDown() const override { return IsClosing(); }
    bool IsDiscoveryComplete() const override { return UnixTarget::IsDiscoveryComplete(); }
    bool IsShellOutOfStep() const override { return outOfStep; }
    void SetShellOutOfStep(bool value) override { outOfStep = value; }
    // Once Initialize prepared the shell for it, as the ssh target does for a POSIX login.
    bool CarriesOutcome() const override { return _carriesOutcome; }

    void SetStatus(int32_t status) { _status = status; }
    int Fd() const { return _shell->MasterFd(); }
    pid_t ShellPid() const { return _shell->Pid(); }

    // Every command text sent, in order (Run's words joined by blanks).
    std::vector<std::string> Sent() const;
    // Runs before each command goes to the shell, as a peer acting meanwhile would.
    std::function<void(std::string const&)> beforeCommand;
    // The codes the remote shell reported.
    std::vector<int> errors;
    bool outOfStep = false;

private:
    friend class SentCommand;
    void Record(std::string const& text);

    std::unique_ptr<PtyProcess> _shell;
    bool _carriesOutcome = false;
    std::string _initialHostName;
    std::string _initialOperatingSystem;
    mutable std::mutex _mutex;
    std::vector<std::string> _sent;
};

} // namespace Qorva::Test
