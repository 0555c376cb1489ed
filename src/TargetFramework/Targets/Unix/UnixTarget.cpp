/*
 * Discovers one Unix host and then polls it, through shell commands and files that a subclass
 * supplies. Authenticate picks the Linux, Solaris or HP-UX path from the system text, lets the
 * back-end find disks, and finishes in AuthenticatePart2, which takes baselines, announces the
 * held-back devices and sets StatusReady. On Linux the path can stop for a sudo password and go on
 * in OnContinueSudo. Fetch then runs one poll at a time, and ComparePollResults turns two samples
 * of a disk into rates. The atomic _status ties it together: it gates polling, and StatusError
 * silences later errors and notices.
 */
#include "TargetFramework/Targets/Unix/UnixTarget.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "Core/Framework/Credentials.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/OS/Linux/ShellDirectoryBase.h"
#include "Core/OS/Linux/ShellFileBase.h"
#include "Core/OS/Linux/ShellQuoting.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/Sentence.h"
#include "Core/Strings/StaticString.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Messaging/PollResults.h"
#include "TargetFramework/Messaging/TargetCallback.h"
#include "TargetFramework/Targets/Unix/DiskRates.h"
#include "TargetFramework/Targets/Unix/UnixVariant.h"
#include "TargetFramework/Targets/Unix/UnixVariantFactory.h"
#include "VmSoap/Ostiv_IgnoreDevice_ostivconfig.h"
#include "VmSoap/Ostiv_MachineRelabel_ostivconfig.h"
#include "VmSoap/Ostiv_Target_ostivconfig.h"

namespace Qorva {

namespace {

// Searched in this order; the first that gives a line names the distribution.
char const* const ReleaseFiles[] = {
    "/etc/fedora-release", "/etc/centos-release", "/etc/redhat-release", "/etc/gentoo-release", "/etc/redhat_version",
    "/etc/debian-release", "/etc/SuSE-release",   "/etc/novell-release", "/etc/sles-release",   "/etc/va-release",
};

// Console messages.
constexpr int MessageNoDevices = 62;
// The texts take different arguments when they are sent: host name and system for this one, host
// name alone for MessageEsxServer, and the limit for MessageOpenFileLimit.
constexpr int MessageUnsupportedOs = 102;
constexpr int MessageEsxServer = 140;
constexpr int MessageOpenFileLimit = 184;

// The null test comes first because _operatingSystem is null for the local host.
bool Has(IString const& text, char const* part)
{
    return !text.IsNull() && text.Contains(part);
}

} // namespace

UnixTarget::UnixTarget(NeverNull<TargetManager> const& manager, IString const& hostName)
    : Target(2, manager, hostName, 120), _hostName(hostName), _disks(16), _currentMachineSample(&_machineSampleA),
      _previousMachineSample(&_machineSampleB), _hasPreviousMachineSample(false), _skipSudo(false), _variant(nullptr),
      _discoveryComplete(false), _deferredDevices(16)
{
    // The Linux back-end is there from the start, so _variant is usable before Authenticate;
    // InitializeOtherUnix replaces it once the host turns out to be Solaris or HP-UX.
    _variant = MakeUnixVariant(UnixVariantKind::Linux, NeverNull<UnixTarget>(this));
    readWait = [this](DateTime const& until) { SleepUntil(until); };
}

// Messages still in the list were never handed on, because discovery did not complete, so they are
// freed here. They were built with pointers to devices inside the disks, which is why the disks go
// last.
UnixTarget::~UnixTarget()
{
    for (NewDevice* message : _deferredDevices)
        delete message;
    _deferredDevices.Clear();
    delete _variant;
    _variant = nullptr;
    _disks.Clear();
}

// The default suits a host with no connection to lose. A subclass that overrides it makes the many
// checks during discovery stop early.
bool UnixTarget::CheckConnectionStatus()
{
    return true;
}

// With this default a Fetch in StatusReconnecting returns at once and leaves the status as it is.
bool UnixTarget::Reconnect()
{
    return false;
}

bool UnixTarget::TestConnection()
{
    return true;
}

void UnixTarget::FillMachineRecords(NeverNull<Ostiv_Target_ostivconfig> const& config)
{
    CanBeNull<Machine> machine = GetMachine(0);
    if (machine.IsNull())
        throw IndexOutOfRangeException("Out Of Range");
    // The record pairs the name the machine was first given with its present label, so the label
    // can be matched to the host again although the displayed name has changed.
    if (machine->IsRelabelled()) {
        auto* relabel = new Ostiv_MachineRelabel_ostivconfig();
        relabel->Machine = machine->GetInitialName();
        relabel->Label = machine->_MachineName;
        config->MachineRelabel.Add(relabel);
    }
    // Each element is copied, so the configuration shares no objects with _ignoredDevices.
    for (Ostiv_IgnoreDevice_ostivconfig const* ignored : _ignoredDevices) {
        auto* copy = new Ostiv_IgnoreDevice_ostivconfig();
        copy->Machine = ignored->Machine;
        copy->Device = ignored->Device;
        config->IgnoreDevice.Add(copy);
    }
}

// The disk is found by the address of the Device embedded in it, not by name, so two disks of the
// same name are told apart. A device that is not in the list changes nothing.
void UnixTarget::RemoveDevice(NeverNull<Device> const& device)
{
    StackLock guard(_targetLock);
    for (int i = 0; i < _disks.Count(); ++i) {
        if (&_disks[i]->device != device.ptr())
            continue;
        auto* ignored = new Ostiv_IgnoreDevice_ostivconfig();
        CanBeNull<Machine> machine = GetMachine(0);
        if (!machine.IsNull())
            ignored->Machine = machine->GetInitialName();
        // The name is taken before RemoveAt because the device lies inside the disk that is about
        // to leave the list.
        ignored->Device = device->_Name;
        _ignoredDevices.Add(ignored);
        _disks.RemoveAt(i);
        return;
    }
}

int UnixTarget::DeviceCount() const
{
    StackLock guard(_targetLock);
    return _disks.Count();
}

CanBeNull<Device> UnixTarget::GetDevice(int index) const
{
    StackLock guard(_targetLock);
    // The list can shrink between a caller's DeviceCount and this call, so an index that was valid
    // a moment ago must give null and not an element past the end.
    if (index < 0 || index >= _disks.Count())
        return CanBeNull<Device>();
    return CanBeNull<Device>(&_disks[index]->device);
}

void UnixTarget::ChangeHostName(IString const& name)
{
    StackLock guard(_targetLock);
    _hostName.Copy(name);
    // Before discovery has made the machine only the host name changes; InitializeLinux or
    // InitializeOtherUnix then creates the machine with the new name.
    CanBeNull<Machine> machine = GetMachine(0);
    if (!machine.IsNull())
        machine->ChangeMachineName(name);
}

// The status moves by compare-and-exchange because other threads may change it meanwhile. A failed
// exchange reloads status and the loop tests it again, so an error that just made the target
// StatusError also silences this one. The reconnect bit is tested before the fatal bit and wins if
// both are set. A code with neither bit writes the same status back and still sends its message.
void UnixTarget::SendError(int code, IString const& text)
{
    QORVA_FRAME();
    int32_t status = _status.load();
    do {
        if (status == StatusError)
            return;
    } while (!_status.compare_exchange_weak(status, (code & TargetErrorReconnect) != 0 ? StatusReconnecting
                                                    : (code & TargetErrorFatal) != 0   ? StatusError
                                                                                       : status));
    OnCommunicationError(NeverNullTransfer<CommunicationError>(new CommunicationError(this, code, text)));
}

void UnixTarget::SendNotice(IString const& text)
{
    if (_status.load() == StatusError)
        return;
    Target::SendNotice(text);
}

void UnixTarget::SendError(int code, IString const& format, FormatArgs const& args)
{
    SendError(code, FixedString(format, args));
}

// The argument order of the base class; it joins the overload above, so the silence in StatusError
// holds for these errors too.
void UnixTarget::SendError(IString const& text, int code)
{
    SendError(code, text);
}

void UnixTarget::OnJobFailed(bool fetch, IString const& text)
{
    // ErrorNoDevices is left for a failure inside the discovery itself, when fetch is false and
    // _discoveryComplete is not yet set. Any job that fails later is reported like a failed poll.
    SendError(fetch || _discoveryComplete ? ErrorCommandAfterDiscovery : ErrorNoDevices, text);
}

void UnixTarget::Authenticate(CanBeNull<Credentials> const& credentials)
{
    QORVA_FRAME();
    // Null credentials keep whatever passwords the target already holds. Otherwise the target
    // keeps its own clone, so it does not depend on the caller's object.
    if (!credentials.IsNull()) {
        _credentials.Assign(CanBeNullTransfer<Credentials>(credentials->Clone().Release()));
        _savePassword = credentials->_savePassword;
        _password.Copy(credentials->_password);
        _sudoPassword.Copy(credentials->_sudoPassword);
        _suUserName.Copy(credentials->_suUserName);
        _suPassword.Copy(credentials->_suPassword);
    }
    _status = StatusDiscovering;
    // Counted before Initialize, so a shortage while connecting also counts against this discovery
    // in FailIfShortOfDescriptors.
    _shortagesBeforeDiscovery = DescriptorShortages();
    if (!Initialize())
        return;
    XTrace::Info("Gathering information from '{0,s}'.", FormatArgs(_hostName));
    RunScriptDroppingLine("echo $USER", &_shellUser);

    // A null system text means the local host, which is taken to be Linux.
    if (_operatingSystem.IsNull() || Has(_operatingSystem, "linux") || Has(_operatingSystem, "Linux")) {
        // A result of 2 covers both a failure and a pause for the sudo password. In the second
        // case OnContinueSudo calls AuthenticatePart2 later, so it must not run here.
        if (InitializeLinux() == 0)
            AuthenticatePart2();
    } else if (Has(_operatingSystem, "solaris") || Has(_operatingSystem, "SunOS")) {
        if (InitializeSolaris())
            AuthenticatePart2();
    } else if (Has(_operatingSystem, "hpux") || Has(_operatingSystem, "HP-UX")) {
        if (InitializeHpUx())
            AuthenticatePart2();
    } else {
        ReportUnsupported();
    }
}

// Reached only with a non-null _operatingSystem, since Authenticate sends null down the Linux
// path. Both messages carry the same error code and differ in text alone.
void UnixTarget::ReportUnsupported()
{
    XTrace::Error("{0,s} is not currently supported.", FormatArgs(_operatingSystem));
    if (_operatingSystem.Contains("VMkernel"))
        SendError(ErrorUnsupported, Strings::Table[MessageEsxServer], FormatArgs(_hostName));
    else
        SendError(ErrorUnsupported, Strings::Table[MessageUnsupportedOs], FormatArgs(_hostName, _operatingSystem));
}

bool UnixTarget::FailIfShortOfDescriptors()
{
    // The counter belongs to the process and is compared with its value at the start: with 3
    // shortages before discovery, 3 now means none were added, while 4 makes the discovery fail.
    if (DescriptorShortages() <= _shortagesBeforeDiscovery)
        return false;
    String const limit(OpenFileLimitText());
    XTrace::Error("The discovery of '{0,s}' ran short of descriptors: the open-file limit (ulimit -n) is {1,s}.",
                  FormatArgs(_hostName, limit));
    SendError(ErrorOutOfDescriptors, Strings::Table[MessageOpenFileLimit], FormatArgs(limit));
    return true;
}

void UnixTarget::RunScriptDroppingLine(char const* script, String* firstLine)
{
    std::unique_ptr<ShellCommandBase> command(AllocShellCommandBase().Release());
    // A script that fails leaves *firstLine as it was.
    if (command->Script(StaticString(script), 0, readresponse_default) != 0)
        return;
    String line;
    // The line is read first and the pointer tested second, so output is taken from the shell even
    // when the caller wants none of it.
    if (command->GetNextLine(line) && firstLine != nullptr)
        firstLine->Adopt(line);
}

// After a false return, line may still hold text, such as a complaint or blanks, so callers may
// use it only when the result is true.
bool UnixTarget::ReadFirstLine(IString const& path, String& line, bool testAccess)
{
    std::unique_ptr<ShellFileBase> file(AllocShellFileBase().Release());
    if (testAccess && !file->DoesExistWithReadAccess(path))
        return false;
    if (file->Open(path) != 0 || !file->ReadLine(line))
        return false;
    // A remote shell that cannot keep cat's standard error apart hands on its complaint
    // ("cat: PATH: Permission denied") as the file's first line: that names no system.
    std::string const complaint = "cat: " + std::string(path.GetPtr(), static_cast<size_t>(path.GetLength())) + ":";
    if (line.GetLength() >= static_cast<int>(complaint.size()) &&
        std::string_view(line.GetPtr(), complaint.size()) == complaint) {
        std::string const said = "it said '" + std::string(ShellQuoting::Visible(line).GetPtr()) + "'";
        // The substr call strips the leading "cat: " and the closing colon. For /proc/version the
        // complaint is 5 + 13 + 1 = 19 characters, and substr(5, 13) gives back the path, so the
        // tool is recorded as "cat /proc/version".
        toolFailures.Say(_hostName, ("cat " + complaint.substr(5, complaint.size() - 6)).c_str(), said.c_str());
        return false;
    }
    // A blank line names nothing: the search goes on with the next source.
    for (int i = 0; i < line.GetLength(); ++i)
        if (line.GetPtr()[i] != ' ' && line.GetPtr()[i] != '\t' && line.GetPtr()[i] != '\r')
            return true;
    return false;
}

// Both keys are needed, in either order, and a repeated key takes its last value. DISTRIB_ID=Foo
// with DISTRIB_RELEASE=1.2 gives "Foo 1.2"; one without the other gives false and the search goes
// on.
bool UnixTarget::ReadLsbRelease(String& text)
{
    StaticString const path("/etc/lsb-release");
    std::unique_ptr<ShellFileBase> file(AllocShellFileBase().Release());
    if (!file->DoesExistWithReadAccess(path) || file->Open(path) != 0)
        return false;
    String id;
    String release;
    String line;
    while (file->ReadLine(line)) {
        Sentence parts(line, '=');
        // Lines that do not split into exactly a key and a value are passed over and do not end
        // the reading.
        if (parts._words.Count() != 2)
            continue;
        if (parts._words[0]->Compare("DISTRIB_ID") == 0)
            id.Copy(*parts._words[1]);
        else if (parts._words[0]->Compare("DISTRIB_RELEASE") == 0)
            release.Copy(*parts._words[1]);
    }
    if (id.GetLength() == 0 || release.GetLength() == 0)
        return false;
    text.Copy(FixedString("{0,s} {1,s}", FormatArgs(id, release)));
    return true;
}

// Goes from the most specific source to the most general and stops at the first that answers.
// False means only that the connection was lost; a host that names itself nowhere still returns
// true, as "UnknownLinux".
bool UnixTarget::IdentifyLinux(Machine& machine)
{
    String line;
    for (char const* path : ReleaseFiles) {
        if (ReadFirstLine(StaticString(path), line, true)) {
            XTrace::Info("Linux Distro: {0,s}", FormatArgs(line));
            machine.SetOperatingSystem(line);
            return true;
        }
        // Over a lost connection a read fails just as for a missing file. Without this check the
        // search would run through every source and settle on a wrong name.
        if (!CheckConnectionStatus())
            return false;
    }
    if (ReadLsbRelease(line)) {
        XTrace::Info("Linux Distro: {0,s}", FormatArgs(line));
        machine.SetOperatingSystem(line);
        return true;
    }
    if (!CheckConnectionStatus())
        return false;
    if (ReadFirstLine(StaticString("/etc/debian_version"), line, true)) {
        XTrace::Info("Linux Distro: {0,s}", FormatArgs(line));
        // This file gives a version without the name of the system, so the name is put in front: a
        // first line of "12.5" becomes "Debian 12.5".
        machine.SetOperatingSystem(FixedString("Debian {0,s}", FormatArgs(line)));
        return true;
    }
    if (ReadFirstLine(StaticString("/proc/version"), line, false)) {
        XTrace::Info("Operating system: {0,s}", FormatArgs(line));
        machine.SetOperatingSystem(line);
    } else {
        XTrace::Error("Failed to read /proc/version to get the operating system.");
        machine.SetOperatingSystem(StaticString("UnknownLinux"));
    }
    return true;
}

int UnixTarget::InitializeLinux()
{
    QORVA_FRAME();
    LockScope guard(*this);
    Machine* machine = Machine::Allocate(StaticString("linux"), _hostName).Release();
    // Added before it is identified, because the later steps reach the machine through
    // GetMachine(0).
    _machines.Add(machine);
    if (!IdentifyLinux(*machine) || !CheckConnectionStatus())
        return 2;
    // Where bash defines this hook, it runs for a missing command and may print suggestions of its
    // own. Without the hook, a probe for a tool that is not installed fails plainly.
    RunScriptDroppingLine("unset command_not_found_handle", nullptr);
    if (_variant->FindDevices() == UnixVariant::FindNeedsSudo) {
        // Discovery pauses here with the status still StatusDiscovering, so a Fetch that comes
        // meanwhile returns without polling.
        OnRequestSudo(NeverNullTransfer<RequestSudoMsg>(new RequestSudoMsg(this)));
        return 2;
    }
    return InitializeLinuxPart2() ? 0 : 2;
}

bool UnixTarget::InitializeLinuxPart2()
{
    // Both checks come before the device count, since a lost connection or a shortage of
    // descriptors also leaves the list empty and would be reported as a host without devices.
    if (!CheckConnectionStatus() || FailIfShortOfDescriptors())
        return false;
    if (DeviceCount() == 0) {
        XTrace::Error("Failed to detect any devices using all known Linux Kernel variants.");
        SendError(ErrorNoDevices, Strings::Table[MessageNoDevices], FormatArgs(_hostName));
        return false;
    }
    CanBeNull<Machine> machine = GetMachine(0);
    // The three parts are joined without separators: a connection kind of "ssh" gives
    // "linuxsshsysstats".
    machine->SetProtocol(
        FixedString("{0,s}{1,s}{2,s}", FormatArgs(StaticString("linux"), _connectionKind, StaticString("sysstats"))));
    return true;
}

// The kind comes as an int and is cast back below, so the header need not name UnixVariantKind.
bool UnixTarget::InitializeOtherUnix(char const* protocol, int kind)
{
    QORVA_FRAME();
    LockScope guard(*this);
    Machine* machine = Machine::Allocate(StaticString(protocol), _hostName).Release();
    _machines.Add(machine);
    machine->SetOperatingSystem(_operatingSystem);
    delete _variant;
    // Cleared before the new back-end is made: if MakeUnixVariant throws, the destructor would
    // otherwise delete the old one a second time.
    _variant = nullptr;
    _variant = MakeUnixVariant(static_cast<UnixVariantKind>(kind), NeverNull<UnixTarget>(this));
    // Only FindDone counts as success; unlike the Linux path, this one has no sudo exchange to
    // continue from another result.
    bool const found = _variant->FindDevices() == UnixVariant::FindDone;
    // Tested before found, because a search that succeeded while descriptors ran short may have
    // missed disks.
    if (FailIfShortOfDescriptors())
        return false;
    if (found)
        return true;
    // A command that failed inside the shell (one that never ended) has its own report pending;
    // in status 4 the one below would be dropped, and the application would never hear.
    if (!CheckConnectionStatus())
        return false;
    XTrace::Error("Failed to detect any devices.");
    SendError(ErrorNoDevices, Strings::Table[MessageNoDevices], FormatArgs(_hostName));
    return false;
}

bool UnixTarget::InitializeSolaris()
{
    return InitializeOtherUnix("solaris", static_cast<int>(UnixVariantKind::Solaris));
}

bool UnixTarget::InitializeHpUx()
{
    return InitializeOtherUnix("hpux", static_cast<int>(UnixVariantKind::HpUx));
}

void UnixTarget::OnContinueSudo(NeverNullTransfer<RequestSudoResponse> const& response)
{
    QORVA_FRAME();
    std::unique_ptr<RequestSudoResponse> answer(response.ptr());
    {
        // The continued discovery grows _disks while the main thread may read it.
        LockScope guard(*this);
        if (answer->_skip) {
            // Set before the search goes on, so the back-end can see the choice while it runs. The
            // result is not looked at here, because InitializeLinuxPart2 judges the outcome by the
            // number of disks.
            _skipSudo = true;
            _variant->ContinueFindDevices();
        } else {
            _sudoPassword.Copy(answer->_password);
            // Each rejected password leads to a new request and another return, so the exchange
            // repeats until a password is accepted or the user skips it. The password is stored
            // first, as the continued search needs it.
            if (_variant->ContinueFindDevices() == UnixVariant::FindSudoRejected) {
                OnRequestSudo(NeverNullTransfer<RequestSudoMsg>(new RequestSudoMsg(this)));
                return;
            }
        }
    }
    if (InitializeLinuxPart2())
        AuthenticatePart2();
}

void UnixTarget::AuthenticatePart2()
{
    QORVA_FRAME();
    if (!CheckConnectionStatus())
        return;
    _variant->GetDomain();
    _variant->GetCpuInfo();
    _variant->GetMemoryInfo();
    _variant->GetInstalledApps();
    if (!CheckConnectionStatus())
        return;
    TakeBaselines();
    // A second look at the descriptors covers the steps since InitializeLinuxPart2 or
    // InitializeOtherUnix, the baselines included.
    if (!CheckConnectionStatus() || FailIfShortOfDescriptors())
        return;
    _status = StatusReady;
    CanBeNull<Machine> machine = GetMachine(0);
    if (!machine.IsNull())
        machine->SetIsVirtualMachine();
    // From here on OnJobFailed reports failures as poll failures, and FirstFiguresDue begins to
    // ask the back-end.
    _discoveryComplete = true;
    XTrace::Info("Discovery Complete.");
    SimpleList<NewDevice*> deferred(16);
    {
        StackLock guard(_targetLock);
        for (NewDevice* message : _deferredDevices)
            deferred.Add(message);
        // Ownership moves to the local list. If the messages also stayed in the member list, the
        // destructor would delete them again after OnNewDevice had taken them.
        _deferredDevices.Clear();
    }
    // Announced with _targetLock released, in the order the disks were registered, and before
    // AuthenticationComplete, so the application hears of these devices before it is told that
    // discovery is over.
    for (NewDevice* message : deferred)
        OnNewDevice(NeverNullTransfer<NewDevice>(message));
    OnAutheticationComplete(NeverNullTransfer<AuthenticationComplete>(new AuthenticationComplete(this)));
}

void UnixTarget::TakeBaselines()
{
    QORVA_FRAME();
    // A clock that tells no time (a replayed host before its first poll) could stamp no baseline
    // a window starts from: the first poll takes the baselines then.
    DateTime const now = readClock();
    if (now.GetTicks() == 0)
        return;
    // Taken for the session's first poll to measure from, not for the user: a session of one
    // poll (or one ended after its first) would otherwise record nothing of the host.
    PollResults dropped(this);
    LockScope guard(*this);
    CanBeNull<Machine> machine = GetMachine(0);
    if (!machine.IsNull())
        dropped._machineResults.Add(new MachinePollResult(NeverNull<Machine>(machine.ptr())));
    // When the back-end returns false, _baselinesRead keeps no time and the first poll does not
    // wait.
    if (_variant->TakeBaselines(NeverNull<PollResults>(&dropped), now))
        _baselinesRead = readClock();
}

void UnixTarget::WaitForFirstWindow()
{
    DateTime const baselines = _baselinesRead;
    // Cleared as soon as it is read, so only the first poll after the baselines can wait; later
    // ones find zero ticks and go straight on.
    _baselinesRead = DateTime();
    if (baselines.GetTicks() == 0)
        return;
    // Every baseline was read before this stamp, and every read of this poll comes after the
    // wait: each window is at least the shortest measurable one. The discovery's end and the
    // first tick are often this close (a local host, a session begun at once).
    DateTime const until(baselines.GetTicks() +
                             static_cast<uint64_t>(ShortestRateWindowSeconds * TimeSpan::TicksPerSecond),
                         baselines.IsLocal());
    // A poll that comes 0.4 of a window after the stamp waits for the other 0.6, while one that
    // comes a full window or more after it does not wait.
    DateTime const now = readClock();
    // A clock behind the baselines measures no window at all, however long it waits.
    if (baselines <= now && now < until)
        readWait(until);
}

void UnixTarget::SleepUntil(DateTime const& until)
{
    DateTime const now = readClock();
    // Keeps until - now positive, which the conversion below relies on. A tick is 100 ns, so
    // 5,000,000 ticks become 500,000,000 ns, or half a second.
    if (!(now < until))
        return;
    using Steady = std::chrono::steady_clock;
    // Never longer than the shortest window, whatever a stand-in clock says.
    auto const wait = std::min<std::chrono::nanoseconds>(
        std::chrono::nanoseconds(static_cast<int64_t>((until - now).GetTicks()) * 100),
        std::chrono::nanoseconds(static_cast<int64_t>(ShortestRateWindowSeconds * 1e9)));
    // The end is fixed on the steady clock, so setting the system time during the wait does not
    // stretch or cut it. Steps of at most 50 ms bound how late a close is noticed. If the time
    // runs out between the test and the sleep, the difference is negative and sleep_for returns at
    // once.
    Steady::time_point const end = Steady::now() + wait;
    // A close (Ctrl-C) does not wait for the window: the poll it ends is dropped anyway.
    while (!IsClosing() && Steady::now() < end)
        std::this_thread::sleep_for(std::min<Steady::duration>(end - Steady::now(), std::chrono::milliseconds(50)));
}

void UnixTarget::AddDisk(IString const& name, IString const& statPath)
{
    // Held by a unique_ptr until RegisterDisk takes it, so a throw from FillDisk does not leak the
    // disk. Filling comes before registering, so the main thread cannot find a half-filled disk in
    // the list.
    auto disk = std::make_unique<UnixDisk>(NeverNull<UnixTarget>(this), name, statPath);
    _variant->FillDisk(NeverNull<UnixDisk>(disk.get()));
    Device& device = disk->device;
    // With 1000 blocks and both used and free still 0, used becomes 1000. A disk that reports
    // either figure is left as it was filled.
    if (device._blocksUsed == 0 && device._blocksFree == 0)
        device._blocksUsed = device._blocks;
    RegisterDisk(NeverNullTransfer<UnixDisk>(disk.release()));
}

// The lock is let go before DeferNewDevice takes it again, so the two are not nested. The disk can
// be seen through GetDevice at once, although its NewDevice may still be waiting.
void UnixTarget::RegisterDisk(NeverNullTransfer<UnixDisk> const& disk)
{
    UnixDisk* added = disk.ptr();
    {
        StackLock guard(_targetLock);
        _disks.Add(added);
    }
    DeferNewDevice(NeverNullTransfer<NewDevice>(new NewDevice(this, NeverNull<Device>(&added->device))));
}

void UnixTarget::DeferNewDevice(NeverNullTransfer<NewDevice> const& message)
{
    StackLock guard(_targetLock);
    // The target owns the message from here, until AuthenticatePart2 passes it on or the
    // destructor frees it.
    _deferredDevices.Add(message.ptr());
}

// Expects the new reading in current and the last one in previous. Zero ticks mark a sample that
// has no stamp.
void UnixTarget::ComparePollResults(NeverNull<UnixDisk> const& disk, NeverNull<PollResults> const& results,
                                    int sequence, DateTime time)
{
    // A back-end that stamps its reads has set the time of its samples; the poll's tick is only
    // the stand-in of one that does not.
    if (disk->current.time.GetTicks() == 0)
        disk->current.time = time;
    // Must follow the stamping above: an aggregate without a stamp takes the time of its disk's
    // sample, which by then is either the back-end's own or the poll's.
    if (disk->aggregateCurrent.time.GetTicks() == 0)
        disk->aggregateCurrent.time = disk->current.time;
    // A first sample has nothing to be measured against, so it only becomes the baseline.
    if (!disk->hasPrevious) {
        disk->hasPrevious = true;
        return;
    }
    linux_poll_t const& previous = disk->previous;
    linux_poll_t& current = disk->current;
    // Device identities are compared only when both samples carry one; with either empty, the disk
    // is taken to be the same and the rates are worked out.
    if (!previous.device.empty() && !current.device.empty() && previous.device != current.device) {
        // Another device under the same name (re-attached, a new session, a hot-plug): its
        // counters have nothing to do with the last ones. The next poll measures from these.
        XTrace::Info("Device {0,s} {1,s} is another device now ({2,s}, before {3,s}); its counters start afresh, "
                     "no rates for this poll.",
                     FormatArgs(disk->MachineName(), disk->name, String(current.device), String(previous.device)));
        return;
    }
    // Held by a unique_ptr, so outcomes without rates free the result on return; only
    // DiskRatesOutcome::Rates releases it to the results.
    auto result = std::make_unique<LinuxDevicePollResult>(NeverNull<Device>(&disk->device), sequence, time);
    DiskRatesOutcome const outcome =
        ComputeDiskRates(previous, current, disk->device._blockSize, disk->counterWidth, *result);
    if (outcome == DiskRatesOutcome::CountersWentDown) {
        // The next poll measures from the new values.
        XTrace::Info("Device {0,s} {1,s} counters went down since the previous poll; no rates for this poll.",
                     FormatArgs(disk->MachineName(), disk->name));
    }
    if (outcome == DiskRatesOutcome::TooShort) {
        // Read right after the previous sample (a poll queued behind a late one): the previous
        // sample stays the baseline, so the next poll's window takes this one in.
        XTrace::Info("Device {0,s} {1,s} was read {2,f} s after its previous sample; no rates for this poll.",
                     FormatArgs(disk->MachineName(), disk->name, (current.time - previous.time).TotalSeconds()));
        // Follows the trace line, which would otherwise print a gap of 0 s. With samples at 10.0 s
        // and, too soon, at 10.01 s, the first is put back as current, so a next read at 130 s
        // covers 120 s from 10.0. The aggregate goes back with it, so both keep the same window.
        current = previous;
        disk->aggregateCurrent = disk->aggregatePrevious;
    }
    if (outcome != DiskRatesOutcome::Rates)
        return;
    results->_deviceResults.Add(result.release());
}

void UnixTarget::Fetch(int sequence, DateTime time)
{
    QORVA_FRAME();
    if (IsClosing())
        return;
    int32_t const status = _status.load();
    if (status == StatusReconnecting) {
        // A failed attempt leaves StatusReconnecting in place, so the next poll tries again.
        if (!Reconnect())
            return;
    } else if (status == StatusReady) {
        if (!TestConnection())
            return;
    } else {
        // Covers a target that is not yet discovered, has failed, or is already in a poll.
        return;
    }
    _status = StatusFetching;
    // Comes before the lock is taken, so the wait does not hold up others who need it.
    WaitForFirstWindow();
    std::unique_ptr<PollResults> results(new PollResults(this));
    {
        // Held and posted after the lock is let go, errors of the back-end included (lock order).
        LockScope guard(*this);
        CanBeNull<Machine> machine = GetMachine(0);
        if (!machine.IsNull())
            results->_machineResults.Add(new MachinePollResult(NeverNull<Machine>(machine.ptr())));
        _variant->Fetch(NeverNull<PollResults>(results.get()), sequence, time);
        // On a close the results are freed unsent.
        if (IsClosing())
            return;
        _variant->FetchMachinePollInfo(NeverNull<PollResults>(results.get()), sequence, time);
        if (IsClosing())
            return;
        // Read here, where the variant's loops were just looked at: the main thread may read them
        // only once no fetch is outstanding.
        results->_firstFiguresDue = FirstFiguresDue();
        OnDevicePollResultReceived(NeverNullTransfer<PollResults>(results.release()));
        // Ready before the results reach the application.
        int32_t fetching = StatusFetching;
        // The exchange succeeds only if the status is still StatusFetching. An error during the
        // poll has already set StatusError or StatusReconnecting, and a plain store of StatusReady
        // would wipe that out.
        _status.compare_exchange_strong(fetching, StatusReady);
    }
    // The base version does nothing here; the call matters for an override that acts when it finds
    // the connection lost. The poll is over, so the result is not used.
    CheckConnectionStatus();
}

DateTime UnixTarget::FirstFiguresDue() const
{
    // No time is returned until discovery is complete, so the back-end is not asked while it is
    // still being set up.
    return _variant != nullptr && _discoveryComplete ? _variant->FirstFiguresDue() : DateTime();
}

ContinueSudoMsg::ContinueSudoMsg(NeverNull<UnixTarget> const& target,
                                 NeverNullTransfer<RequestSudoResponse> const& response)
    : CustomTargetMessage(NeverNull<Target>(target.ptr())), _response(response.ptr()), _handedOver(false)
{
}

ContinueSudoMsg::~ContinueSudoMsg()
{
    // Frees the answer when the message is dropped without having run; once it has run,
    // OnContinueSudo owns the answer.
    if (!_handedOver)
        delete _response;
}

void ContinueSudoMsg::OnProcessCustomMessage(NeverNull<Target> const& target)
{
    if (_handedOver)
        throw OwnershipAlreadyExchangedException("Ownership Already Exchanged");
    // Set before the call, because OnContinueSudo puts the answer in a unique_ptr of its own. If
    // it throws, that pointer frees the answer and the destructor here must not do so again.
    _handedOver = true;
    // The cast relies on the message being run for the kind of target its constructor demands, a
    // UnixTarget.
    static_cast<UnixTarget&>(*target).OnContinueSudo(NeverNullTransfer<RequestSudoResponse>(_response));
}

} // namespace Qorva
