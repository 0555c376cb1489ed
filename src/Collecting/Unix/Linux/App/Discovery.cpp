// Interactive discovery: the local host first, remote hosts by the user's ssh command line, the
// sudo prompt, the disks each host reports and the decision on each of them.
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "Collecting/Unix/Linux/App/ConsoleText.h"
#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Collecting/Unix/Linux/LocalLinux.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/OS/Linux/Terminal.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/TerminalText.h"
#include "Core/Strings/Secret.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/Messaging/TargetCallback.h"
#include "TargetFramework/Targets/Unix/ShellRedirector.h"
#include "TargetFramework/Targets/Unix/UnixTarget.h"

namespace Qorva {

namespace {

// The test flag that lowers the bound of an unattended login (60 seconds).
constexpr char const* LoginAnswerSecondsFlag = "LoginAnswerSeconds";

enum Message
{
    MsgAddRemoteCanceled = 0,
    MsgFree = 31,
    MsgDuplicate = 30,
    MsgIdentified = 29,
    MsgDeviceRow = 32,
    MsgDeviceHeader = 37,
    MsgSize = 36,
    MsgUsed = 39,
    MsgMonitorDisk = 92,
    MsgNoMachines = 95,
    MsgNoPath = 98,
    MsgNoSsh = 99,
    MsgDiskIdentified = 108,
    MsgDiskAdded = 113,
    MsgIgnored = 114,
    MsgIgnoreServer = 138,
    MsgEnterSshCommand = 139,
    MsgSudoPrompt = 141,
    MsgPleaseWait = 142,
    MsgScanning = 129,
    MsgUnexpectedResponse = 151,
};

// The command line buffer held 1024 bytes with its terminator.
constexpr size_t CommandLineLimit = 1023;
// The sudo password's buffer.
constexpr size_t PasswordLimit = 1023;

double Gigabytes(uint64_t blocks, uint64_t blockSize)
{
    return qorva::ConvertToGB(blocks, blockSize);
}

// The output name made from a host's name stays a file of the working directory: a remote host
// reports its own name, and "/" in it would put the file elsewhere.
String FileNameFromHost(IString const& host)
{
    std::string name(host.GetPtr() != nullptr ? host.GetPtr() : "", static_cast<size_t>(host.GetLength()));
    for (char& c : name)
        if (c == '/')
            c = '_';
    return String(name.c_str());
}

// The disks of the new-device list that belong to the target.
void ForgetDevicesOf(SimpleList<Device const*>& devices, Target const& target)
{
    for (int i = devices.Count() - 1; i >= 0; --i)
        if (&devices[i]->GetTarget() == &target)
            devices.RemoveAt(i);
}

// Wipes an answer that held a password.
void Wipe(std::string& text)
{
    for (char& c : text)
        c = '\0';
    text.clear();
}

} // namespace

StaticString const& qorva::OutputExtension() const
{
    static StaticString const zelvan(".zelvan");
    static StaticString const plain(".qorva");
    Shared<OstivMetaTag> tag = StaticState::GetMetaTag();
    return tag->_valid && tag->_publicKey._rsa != nullptr ? zelvan : plain;
}

void qorva::RunInteractive()
{
    if (IsRunFlagSet(FlagSmoke)) {
        XTrace::Info("Using smoke test duration");
        _sessionMinutes = 10;
    }
    AddLocalTarget();
    MessageLoop();
}

void qorva::AddLocalTarget()
{
    // The local discovery reads every process of this machine: on a busy one that takes a while,
    // so it is announced as a remote host's is.
    PrintMessage(MsgPleaseWait);
    auto* target = new LocalLinux(GetThis());
    _currentTarget = target;
    AddTarget(NeverNullTransfer<Target>(target));
    target->BeginAuthenticate(CanBeNull<Credentials>());
}

bool qorva::GetSshPath(String& path)
{
    char const* value = std::getenv("PATH");
    if (value == nullptr) {
        PrintMessage(MsgNoPath);
        return false;
    }
    std::string const search(value);
    size_t start = 0;
    // Nothing after a final colon is tried; an empty piece elsewhere is tried as "/ssh".
    while (start < search.size()) {
        size_t end = search.find(':', start);
        std::string const piece = search.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string const candidate = piece + "/ssh";
        if (::access(candidate.c_str(), X_OK) == 0) {
            path.Copy(String(candidate.c_str()));
            return true;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    PrintMessage(MsgNoSsh);
    return false;
}

void qorva::PrepareSshTarget(ShellRedirector& target)
{
    target.SetConsole(_input.Descriptor(), 1);
    // Nobody types into a login of a run with -a, nor of one without a terminal to type at: such
    // a login that answers nothing would hold the run for ever.
    target.SetUnattended(IsRunFlagSet(FlagAutomate) || isatty(_input.Descriptor()) == 0);
    String const value = StaticState::GetTestFlagValue(String(LoginAnswerSecondsFlag));
    if (value.empty())
        return;
    char* end = nullptr;
    long const seconds = std::strtol(value.GetPtr(), &end, 10);
    if (end == value.GetPtr() || *end != '\0' || seconds <= 0 || seconds > 3600) {
        XTrace::Error("Test flag {0,s}={1,s} ignored: the bound is a whole number of seconds from 1 to 3600.",
                      FormatArgs(String(LoginAnswerSecondsFlag), value));
        return;
    }
    target.waits.unattendedLoginSeconds = static_cast<int>(seconds);
}

bool qorva::AddRemoteMachine()
{
    String sshPath;
    if (!GetSshPath(sshPath))
        return false;
    PrintMessage(MsgEnterSshCommand, FormatArgs(sshPath));
    std::string line;
    // A line longer than the prompt takes is never cut and run as a command line.
    ConsoleInput::LineResult const result = _input.ReadLine(line, CommandLineLimit);
    if (result != ConsoleInput::Line) {
        if (result == ConsoleInput::LineTooLong)
            XTrace::Info("The ssh command line was longer than {0,n} characters.", FormatArgs(static_cast<int>(CommandLineLimit)));
        PrintMessage(MsgAddRemoteCanceled);
        return false;
    }
    // The target takes the line as typed, with its line end.
    line.push_back('\n');
    auto* target = new ShellRedirector(GetThis(), sshPath, String(line.c_str()));
    PrepareSshTarget(*target);
    AddTarget(NeverNullTransfer<Target>(target));
    target->BeginAuthenticate(CanBeNull<Credentials>());
    return true;
}

void qorva::OnRequestSudo(NeverNull<Target> const& target)
{
    auto* unix = dynamic_cast<UnixTarget*>(target.ptr());
    if (unix == nullptr) {
        XTrace::Error("A sudo request of a target that cannot take the answer.");
        return;
    }
    Secret password;
    bool skip = true;
    if (IsRunFlagSet(FlagAutomate)) {
        XTrace::Info("Skipping sudo in non-interactive mode.");
    } else {
        XTrace::Info("Prompting for sudo credentials...");
        std::string answer;
        ConsoleInput::LineResult result = ConsoleInput::LineTooLong;
        // A password longer than the prompt takes is asked again, never cut and tried.
        while (result == ConsoleInput::LineTooLong) {
            PrintMessage(MsgSudoPrompt, FormatArgs(target->GetDisplayName()));
            Terminal console(_input.Descriptor());
            console.DisableEcho();
            result = _input.ReadLine(answer, PasswordLimit);
            console.EnableEcho();
            if (result == ConsoleInput::LineTooLong) {
                Wipe(answer);
                PrintMessage(MsgUnexpectedResponse);
            }
        }
        if (result != ConsoleInput::EndOfInput && !answer.empty()) {
            password.SetFromPlainText(StaticString(answer.c_str()));
            password.EncryptAndClearPlainText();
            skip = false;
        }
        Wipe(answer);
        PrintMessage(MsgScanning);
    }
    PostCustomTargetMessage(NeverNullTransfer<Target::CustomTargetMessage>(
        new ContinueSudoMsg(NeverNull<UnixTarget>(unix), NeverNullTransfer<RequestSudoResponse>(
                                                             new RequestSudoResponse(password, skip)))));
}

void qorva::OnNewDevice(NeverNull<NewDevice> const& message)
{
    for (Device* device : message->_devices) {
        XTrace::Info("New device discovered: {0,s}", FormatArgs(device->_Name));
        _newDevices.Add(device);
    }
}

void qorva::OnAutheticationComplete(NeverNull<AuthenticationComplete> const& message)
{
    XTrace::Info("OnAuthenticationComplete()");
    if (_specialMode != 0) {
        OnBrenvaleAuthComplete();
        return;
    }
    Target& target = message->GetTarget();
    if (_replaying) {
        ApplyConfiguredTarget(target);
        _newDevices.Clear();
        NextConfigTarget();
        return;
    }
    DumpListOfNewDevices();
    if (_newDevices.Count() == 0) {
        XTrace::Info("No devices were returned.  User may have lacked the right permissions.");
        RemoveTarget(NeverNull<Target>(&target));
    } else {
        // A refused disk may take its target with it: the list is copied first.
        SimpleList<Device const*> devices = _newDevices;
        _newDevices.Clear();
        for (Device const* device : devices)
            ProcessNewDevice(const_cast<Device&>(*device));
    }
    SaveConfiguration();
    if (!TouchFilename(_outputName))
        ChangeOutputFilePath();
    PrintOptions();
}

void qorva::DumpListOfNewDevices()
{
    if (_newDevices.Count() == 0) {
        PrintMessage(MsgNoMachines);
        return;
    }
    PrintMessage(MsgIdentified, FormatArgs(_newDevices.Count(), _newDevices[0]->GetTarget().GetDisplayName()));
    PrintMessage(MsgDeviceHeader);
    for (Device const* device : _newDevices)
        PrintMessage(MsgDeviceRow, FormatArgs(device->GetTarget().GetDisplayName(), device->_Name));
    PrintText("\n");
}

void qorva::ProcessNewDevice(Device& device)
{
    Target& target = device.GetTarget();
    bool duplicate = false;
    if (!IsRunFlagSet(FlagIgnoreDuplicates)) {
        for (int t = 0; t < GetTargetCount() && !duplicate; ++t) {
            CanBeNull<Target> other = GetTarget(t);
            if (other.IsNull() || other.ptr() == &target ||
                other->GetDisplayName().Compare(target.GetDisplayName()) != 0)
                continue;
            for (int d = 0; d < other->DeviceCount() && !duplicate; ++d) {
                CanBeNull<Device> held = other->GetDevice(d);
                duplicate = !held.IsNull() && held.ptr() != &device && held->_Name.Compare(device._Name) == 0;
            }
        }
    }

    PrintMessage(MsgDiskIdentified, FormatArgs(device._Name));
    PrintMessage(MsgSize, FormatArgs(Gigabytes(device._blocks, device._blockSize)));
    PrintMessage(MsgUsed, FormatArgs(Gigabytes(device._blocksUsed, device._blockSize)));
    PrintMessage(MsgFree, FormatArgs(Gigabytes(device._blocksFree, device._blockSize)));

    // The name is copied: removing the device deletes it.
    String const name(device._Name);
    String const host(target.GetDisplayName());
    if (duplicate) {
        PrintMessage(MsgDuplicate, FormatArgs(host, name));
        XTrace::Info("Duplicate detected.  Ignoring disk {0,s}", FormatArgs(name));
        PrintMessage(MsgIgnored, FormatArgs(name));
        target.RemoveDevice(NeverNull<Device>(&device));
        if (target.DeviceCount() == 0) {
            XTrace::Info("Due to duplication all disks from target {0,s} will be ingored.", FormatArgs(host));
            RemoveTarget(NeverNull<Target>(&target));
        }
        return;
    }

    bool const taken = IsRunFlagSet(FlagAutomate) || IsRunFlagSet(FlagYesToAll) ||
                       GetYesOrNo(Strings::Table[MsgMonitorDisk]);
    if (taken) {
        if (_outputNameIsDefault) {
            _outputNameIsDefault = false;
            _outputName = FixedString("{0,s}{1,s}", FormatArgs(FileNameFromHost(host), OutputExtension()));
        }
        XTrace::Info("Disk added to monitoring list.");
        PrintMessage(MsgDiskAdded, FormatArgs(name));
        return;
    }
    XTrace::Info("User opted to ignore disk {0,s}", FormatArgs(name));
    PrintMessage(MsgIgnored, FormatArgs(name));
    target.RemoveDevice(NeverNull<Device>(&device));
    if (target.DeviceCount() == 0) {
        XTrace::Info("User opting to ignore all disks from target {0,s}", FormatArgs(host));
        RemoveTarget(NeverNull<Target>(&target));
    }
}

void qorva::OnTargetNotice(NeverNull<TargetNotice> const& message)
{
    // News from a target that goes on (a disk gone or back, an array not reached yet, an array's
    // login redirected), already in its trace: shown, and nothing of the run changes.
    PrintText("\n");
    TerminalText(String(message->_message)).StandardOut();
    PrintText("\n");
}

void qorva::OnCommunicationError(NeverNull<CommunicationError> const& message)
{
    String const text(message->_message);
    XTrace::Error("{0,s}", FormatArgs(text));
    PrintText("\n\n");
    // The message may quote the host: its name, or what it printed. Whatever comes next (a
    // notice of the closes, "Collection failed.") starts a line of its own.
    TerminalText(text).StandardOut();
    if (text.empty() || text.GetPtr()[text.GetLength() - 1] != '\n')
        PrintText("\n");
    if (_specialMode != 0) {
        OnBrenvaleCommError();
        return;
    }
    Target& target = message->GetTarget();
    // Kept for the session's end, which names every host without records with its cause.
    SessionHost* host = _state.load() == AppPolling ? SessionHostOf(target) : nullptr;
    if (host != nullptr)
        host->error = text;
    // A target still reconnecting, or otherwise alive, has only told the user.
    if (target.GetStatus() != TargetErrorStatus)
        return;
    if (_state.load() == AppPolling) {
        XTrace::Info("Fatal error while polling.");
        if (host != nullptr)
            NoteHostGivenUp(*host);
        // The other hosts' polls under way are still taken.
        EndSessionAfterPolls(EndHostFailed);
        return;
    }
    // Short of descriptors, no other host could be discovered either, nor a session run: the
    // run ends, the limit named.
    if (message->_code == UnixTarget::ErrorOutOfDescriptors) {
        _exitCode = ExitFailed;
        Exit();
        return;
    }
    DropFailedTarget(target);
}

void qorva::DropFailedTarget(Target& target)
{
    // A host that failed before its login has no display name yet: it is named as the user
    // knows it, by the configured address, else the address it was started with.
    String name(target.GetDisplayName());
    if (name.empty() && _replaying && _currentConfiguredTarget < _configuredTargets.Count())
        name = _configuredTargets[_currentConfiguredTarget]->Address;
    if (name.empty())
        name = target.GetAddress();
    ForgetDevicesOf(_newDevices, target);
    RemoveTarget(NeverNull<Target>(&target));
    if (!_replaying) {
        PressAnyKey();
        PrintOptions();
        return;
    }
    ReplayedTargetFailed(name);
}

void qorva::ReplayedTargetFailed(IString const& name)
{
    if (IsRunFlagSet(FlagAutomate)) {
        XTrace::Info("Error during automated mode.  Exiting...");
        _exitCode = ExitIncomplete;
        Exit();
        return;
    }
    XTrace::Info("Error during interactive mode based on previous configuration.  Prompting user...");
    PressAnyKey();
    if (_nextConfiguredTarget < _configuredTargets.Count()) {
        if (GetYesOrNo(TerminalMessage(Strings::Table[MsgIgnoreServer], FormatArgs(name)))) {
            XTrace::Info("User requested to skip target \"{0,s}\"", FormatArgs(name));
            NextConfigTarget();
        } else {
            XTrace::Info("User requested to quit.");
            Exit();
        }
        return;
    }
    // The last configured target failed: the replay is over, so a host added from the menu is
    // discovered and saved as any other.
    _replaying = false;
    XTrace::Info("No more targets.  Showing user standard menu.");
    PrintOptions();
}

} // namespace Qorva
