#include "Collecting/Unix/Linux/LinuxSysStats.h"

#include <chrono>
#include <memory>
#include <thread>

#include "Collecting/Unix/Linux/LinuxSysStatsDisk.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/RemoteShell.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"
#include "TargetFramework/Targets/Unix/UnixVariantFactory.h"

namespace Qorva {

namespace {

UnixVariant* MakeLinuxSysStats(NeverNull<UnixTarget> const& target)
{
    return new LinuxSysStats(target);
}

bool IsNameCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

// Whether the secret holds text; it reads as empty while masked.
bool IsEmpty(Secret& secret)
{
    secret.Decrypt();
    bool const empty = secret.GetLength() == 0;
    secret.EncryptAndClearPlainText();
    return empty;
}

} // namespace

void RegisterLinuxSysStats()
{
    RegisterUnixVariant(UnixVariantKind::Linux, &MakeLinuxSysStats);
}

LinuxSysStats::LinuxSysStats(NeverNull<UnixTarget> const& owner) : LinuxVariant(owner)
{
}

bool LinuxSysStats::IsSwitchUserName(IString const& name)
{
    if (name.IsNull() || name.GetLength() == 0)
        return false;
    char const* text = name.GetPtr();
    for (int i = 0; i < name.GetLength(); ++i)
        if (!IsNameCharacter(text[i]) && !(i > 0 && text[i] == '-'))
            return false;
    return true;
}

bool LinuxSysStats::SwitchUser()
{
    String const& name = target->_suUserName;
    // The name is typed into the shell as it is: anything beyond a plain account name would be
    // read as an option or as more commands.
    if (!IsSwitchUserName(name)) {
        XTrace::Error("Failed to switch user.");
        return false;
    }
    // su must have asked for the password before it is typed, else it would go to the shell.
    std::unique_ptr<ShellCommandBase> su(target->AllocShellCommandBase().Release());
    if (su->ScriptNoWapper(FixedString("su {0,s}\n", FormatArgs(name)), waits.promptSeconds,
                           StaticString("password")) != 0) {
        XTrace::Error("Failed to switch user.");
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(waits.settleMilliseconds));
    target->_suPassword.Decrypt();
    FixedString typed("{0,s}\n", FormatArgs(target->_suPassword));
    target->_suPassword.EncryptAndClearPlainText();
    std::unique_ptr<ShellCommandBase> password(target->AllocShellCommandBase().Release());
    int const sent = password->ScriptNoWapper(typed, waits.passwordSeconds, StaticString(""));
    typed.SecureDeleteBuffer();
    if (sent != 0) {
        XTrace::Error("Failed to switch user.");
        return false;
    }
    // su's shell read its user's start files and keeps its user's history: it is replaced by a
    // session's shell (a wrong password left the login user's, which is replaced by a fresh one).
    if (!target->PrepareReplacedShell()) {
        XTrace::Error("Failed to switch user.");
        return false;
    }
    // A wrong password leaves the login user's shell running: only the shell's own answer tells.
    std::unique_ptr<ShellCommandBase> whoami(target->AllocShellCommandBase().Release());
    String user;
    if (whoami->Script(StaticString("id -un"), 0, readresponse_default) != 0 || !whoami->GetNextLine(user) ||
        user.Compare(name) != 0) {
        XTrace::Error("Failed to switch user.");
        return false;
    }
    // A target that does not replace su's shell (PrepareReplacedShell) leaves one whose start-up
    // files may have turned the line editor and the messages on again; a replaced one has them
    // off already, and this changes nothing there.
    std::unique_ptr<ShellCommandBase> settings(target->AllocShellCommandBase().Release());
    if (settings->Script(StaticString(RemoteShell::ShellSettings), 0, readresponse_default) != 0) {
        XTrace::Error("Failed to switch user.");
        return false;
    }
    return true;
}

int LinuxSysStats::SudoStep()
{
    isRoot = target->_shellUser.Compare("root") == 0;
    if (target->_suUserName.GetLength() > 0) {
        withoutSudo = true;
        if (!SwitchUser())
            return FindFailed;
    } else if (IsEmpty(target->_sudoPassword)) {
        withoutSudo = true;
    }
    if (hasSudoPassword || isRoot || withoutSudo || sudoMissing)
        return -1;
    GetPassword();
    if (sudoMissing) {
        withoutSudo = true;
        return -1;
    }
    if (!hasSudoPassword) {
        XTrace::Info("Requesting sudo password.");
        return FindNeedsSudo;
    }
    if (sudoFailed && tryLoginPassword) {
        tryLoginPassword = false;
        hasSudoPassword = false;
        XTrace::Info("Requesting sudo password.");
        return FindNeedsSudo;
    }
    if (sudoFailed) {
        XTrace::Error("Sudo failed.");
        return FindSudoRejected;
    }
    return -1;
}

int LinuxSysStats::FindDevices()
{
    int const step = SudoStep();
    if (step >= 0)
        return step;
    return Discover();
}

int LinuxSysStats::ContinueFindDevices()
{
    tryLoginPassword = false;
    hasSudoPassword = false;
    if (target->_skipSudo) {
        XTrace::Info("Skipping sudo.  Some data will not be available.");
        withoutSudo = true;
    } else {
        GetPassword();
        if (!hasSudoPassword || sudoMissing) {
            XTrace::Info("Proceeding without sudo.");
            withoutSudo = true;
        } else if (sudoFailed) {
            XTrace::Error("Passed sudo password failed.");
            return FindSudoRejected;
        }
    }
    return FindDevices();
}

void LinuxSysStats::Fetch(NeverNull<PollResults> const& results, int sequence, DateTime time)
{
    QORVA_FRAME();
    for (int i = 0; i < target->_disks.Count(); ++i) {
        // Every disk of a Linux host's list is made by this back-end.
        auto* disk = static_cast<LinuxSysStatsDisk*>(target->_disks[i]);
        LinuxSysStatsDisk::FetchResult const fetched = disk->Fetch();
        if (fetched == LinuxSysStatsDisk::FetchFailed)
            return;
        if (fetched == LinuxSysStatsDisk::FetchVanished)
            continue;
        target->ComparePollResults(NeverNull<UnixDisk>(disk), results, sequence, time);
    }
    FetchInterfaces(results, sequence, time);
}

} // namespace Qorva
