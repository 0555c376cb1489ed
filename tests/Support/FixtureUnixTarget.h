// FixtureUnixTarget: a Unix host target whose files are read below a fixture root (so a test
// can stand in for any distribution), whose commands run in the local shell, and whose
// connection check the test switches. The recorded-host harness grows from here.
#pragma once

#include <atomic>
#include <string>

#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva::Test {

class FixtureUnixTarget : public UnixTarget
{
public:
    // `root` holds the host's files ("<root>/etc/debian_version"); the uname text stays unset
    // (a Linux host) unless `operatingSystem` is given.
    FixtureUnixTarget(NeverNull<TargetManager> const& manager, std::string const& hostName, std::string const& root,
                      char const* operatingSystem = nullptr);

    // UnixTarget's, then counts itself done (a discovery may end without any callback).
    void Authenticate(CanBeNull<Credentials> const& credentials) override;
    bool Initialize() override;
    NeverNullTransfer<ShellFileBase> AllocShellFileBase() override;
    NeverNullTransfer<ShellDirectoryBase> AllocShellDirectoryBase() override;
    NeverNullTransfer<ShellCommandBase> AllocShellCommandBase() override;
    // True until the test cuts the connection, or the given number of checks have passed.
    bool CheckConnectionStatus() override;
    bool Reconnect() override { return reconnects.load(); }
    void FillConfiguration(NeverNull<Ostiv_Target_ostivconfig> const& config) override;

    // Fails every check from now on.
    void CutConnection() { _checksLeft = 0; }
    // Lets `checks` more checks pass, then fails.
    void FailAfterChecks(int checks) { _checksLeft = checks; }
    void SetConnectionKind(char const* kind) { _connectionKind.Copy(String(kind)); }
    // The ignore records RemoveDevice wrote.
    List<Ostiv_IgnoreDevice_ostivconfig> const& Ignored() const { return _ignoredDevices; }

    std::atomic<bool> initializeResult{true};
    std::atomic<int> authenticationsDone{0};
    std::atomic<bool> reconnects{false};

private:
    std::string _root;
    String _initialHostName;
    // Negative: no limit.
    std::atomic<int> _checksLeft{-1};
};

} // namespace Qorva::Test
