// HpUxStubHost: an HP-UX host played by a real interactive dash on a pseudo-terminal, framed by
// the remote shell as an ssh session would be, with PATH led by stub programs that print
// recorded HP-UX output (ioscan, diskinfo, scsimgr, vgdisplay, sar, swapinfo, cprop, swlist,
// domainname, uname). Real awk, sort, grep and the shell's own job control do the rest.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Core/OS/Linux/IRemoteShellOwner.h"
#include "Support/PtyProcess.h"
#include "Support/TestFiles.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva::Test {

// The stub programs and the recorded texts they print, in a folder of their own.
class HpUxStubs
{
public:
    // `scale`: the sampler's 120 seconds last 120/scale seconds.
    explicit HpUxStubs(int scale);
    ~HpUxStubs();

    std::string const& Folder() const { return _folder.Path(); }
    // Replaces what a stub prints: "ioscan", "diskinfo.disk3", "scsimgr.disk3", "vgdisplay",
    // "sar-d", "sar-u", "swapinfo", "cprop", "swlist" (a diskinfo or scsimgr text that is missing
    // makes that stub fail with a complaint on its error output).
    void Text(std::string const& name, std::string const& text);
    // The process ids the sar stub ran under, and those of the loops that ran it.
    std::vector<int> SarPids() const;
    std::vector<int> LoopPids() const;
    // Ends every stub process still running (a safety net for failed tests).
    void KillLeftovers() const;

private:
    TemporaryDirectory _folder{"hpux-stubs"};
};

// Whether the process still runs (a zombie counts as ended).
bool ProcessRuns(int pid);

class HpUxStubHost : public UnixTarget, public IRemoteShellOwner
{
public:
    // `environment` is added to the shell's (PATH among it).
    HpUxStubHost(NeverNull<TargetManager> const& manager, std::vector<std::string> environment);
    ~HpUxStubHost() override;

    // Starts the shell; the host name and uname come from the stubs.
    bool Initialize() override;
    NeverNullTransfer<ShellFileBase> AllocShellFileBase() override;
    NeverNullTransfer<ShellDirectoryBase> AllocShellDirectoryBase() override;
    NeverNullTransfer<ShellCommandBase> AllocShellCommandBase() override;
    bool CheckConnectionStatus() override;
    void FillConfiguration(NeverNull<Ostiv_Target_ostivconfig> const& config) override;

    void SetToError(int code) override;
    IString const& GetDisplayName() const override { return _hostName; }
    bool IsShuttingDown() const override { return IsClosing(); }
    bool IsDiscoveryComplete() const override { return UnixTarget::IsDiscoveryComplete(); }

    // Every command text sent, in order.
    std::vector<std::string> Sent() const;
    // Runs before each command is written to the shell (as a peer acting meanwhile would).
    std::function<void(std::string const&)> beforeCommand;

private:
    friend class HookedCommand;
    void Record(std::string const& text);

    std::vector<std::string> _environment;
    std::unique_ptr<PtyProcess> _shell;
    mutable std::mutex _mutex;
    std::vector<std::string> _sent;
    bool _lost = false;
};

} // namespace Qorva::Test
