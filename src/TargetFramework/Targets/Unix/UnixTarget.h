// UnixTarget: the target of one Unix host (Linux, Solaris or HP-UX) read through shell commands
// and files - the choice of its back-end, the discovery with its sudo exchange, its disks, the
// per-poll fetch and its error reporting. Subclasses say only how commands reach the host.
#pragma once

#include <atomic>
#include <cstdint>

#include "Core/Containers/List.h"
#include "Core/Containers/SimpleList.h"
#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/Secret.h"
#include "Core/Strings/String.h"
#include "TargetFramework/Framework/Target.h"
#include "TargetFramework/Framework/TargetJobs.h"
#include "TargetFramework/Targets/Unix/MachineCounterSample.h"
#include "TargetFramework/Targets/Unix/ReadTimes.h"
#include "TargetFramework/Targets/Unix/ToolFailures.h"
#include "TargetFramework/Targets/Unix/UnixDisk.h"

namespace Qorva {

class NewDevice;
class RequestSudoResponse;
class ShellCommandBase;
class ShellDirectoryBase;
class ShellFileBase;
class UnixVariant;

// The members a back-end may read or fill are public; everything changing _disks holds
// _targetLock (the main thread reads the list through DeviceCount and GetDevice meanwhile).
class UnixTarget : public Target
{
public:
    // The values _status takes for a Unix host.
    enum Status : int32_t
    {
        StatusCreated = 0,
        StatusDiscovering = 1,
        StatusReady = 2,
        StatusFetching = 3,
        StatusError = 4,
        StatusReconnecting = 5,
    };

    // The target error codes of Unix hosts (with the fatal or the reconnect bit).
    static constexpr int32_t ErrorLogin = 0x200007D0;
    static constexpr int32_t ErrorReconnectFailed = 0x400007D0;
    static constexpr int32_t ErrorShellSetup = 0x200007D1;
    static constexpr int32_t ErrorNoDevices = 0x200007D2;
    static constexpr int32_t ErrorCommandAfterDiscovery = 0x400007D2;
    static constexpr int32_t ErrorUnsupported = 0x200007D3;
    // The discovery ran short of descriptors: no host can be discovered or polled any more.
    static constexpr int32_t ErrorOutOfDescriptors = 0x200007D4;

    // Target type 2, polled every 120 seconds; the Linux back-end from the factory.
    UnixTarget(NeverNull<TargetManager> const& manager, IString const& hostName);
    // The deferred messages, then the back-end, then the disks.
    ~UnixTarget() override;

    // Each call gives a new object the caller owns.
    virtual NeverNullTransfer<ShellFileBase> AllocShellFileBase() = 0;
    virtual NeverNullTransfer<ShellDirectoryBase> AllocShellDirectoryBase() = 0;
    virtual NeverNullTransfer<ShellCommandBase> AllocShellCommandBase() = 0;
    // False once the connection to the host is lost.
    virtual bool CheckConnectionStatus();
    virtual bool Reconnect();
    virtual bool TestConnection();
    // Connects and fills _hostName (a remote host also _operatingSystem and _shellUser).
    virtual bool Initialize() = 0;
    // Another shell reads the commands now (su started one): it is made ready for the program's
    // commands as the session's shell was. False when it did not answer.
    virtual bool PrepareReplacedShell() { return true; }

    void FillConfiguration(NeverNull<Ostiv_Target_ostivconfig> const& config) override = 0;
    void RemoveDevice(NeverNull<Device> const& device) override;
    int DeviceCount() const override;
    CanBeNull<Device> GetDevice(int index) const override;
    IString const& GetDisplayName() const override { return _hostName; }
    // The discovery (authentication job).
    void Authenticate(CanBeNull<Credentials> const& credentials) override;
    // One poll (fetch job).
    void Fetch(int sequence, DateTime time) override;
    void SendError(IString const& text, int code) override;
    // News for the user (a disk that went away or came back, what a back-end stopped or started
    // measuring again); silent once the target has failed, as its errors are.
    void SendNotice(IString const& text) override;
    // The back-end's.
    DateTime FirstFiguresDue() const override;
    // A poll that threw is a failed poll (re-established at the next one); a discovery that
    // threw ends the target as one whose command failed.
    void OnJobFailed(bool fetch, IString const& text) override;

    // Goes on with a discovery that stopped for a sudo password (ContinueSudoMsg).
    void OnContinueSudo(NeverNullTransfer<RequestSudoResponse> const& response);
    // A disk whose capacity the back-end's FillDisk sets; an unfilled one counts as fully used.
    void AddDisk(IString const& name, IString const& statPath);
    // Takes the disk into _disks and defers its NewDevice, under _targetLock.
    void RegisterDisk(NeverNullTransfer<UnixDisk> const& disk);
    // Held until the discovery completes.
    void DeferNewDevice(NeverNullTransfer<NewDevice> const& message);
    // One disk result from the disk's two samples, over the time between their reads (a sample
    // its back-end did not stamp takes the poll time). None for the disk's first sample, for a
    // device other than the one of the previous sample (its number changed or a counter went
    // down: the new reading is the baseline), or for reads too close together (the previous
    // sample stays the baseline).
    void ComparePollResults(NeverNull<UnixDisk> const& disk, NeverNull<PollResults> const& results, int sequence,
                            DateTime time);
    void ChangeHostName(IString const& name);
    // Silent in status 4; the reconnect bit sets 5, else the fatal bit 4; then a
    // CommunicationError with the code and the text.
    void SendError(int code, IString const& text);
    void SendError(int code, IString const& format, FormatArgs const& args);

    UnixVariant& GetVariant() const { return *_variant; }
    bool IsDiscoveryComplete() const { return _discoveryComplete; }

    String _hostName;
    List<UnixDisk> _disks;
    linux_mac_poll_t* _currentMachineSample;
    linux_mac_poll_t* _previousMachineSample;
    linux_mac_poll_t _machineSampleA;
    linux_mac_poll_t _machineSampleB;
    bool _hasPreviousMachineSample;
    // "local" or "ssh": part of the machine's protocol text.
    String _connectionKind;
    // The host's uname text; null for the local host.
    String _operatingSystem;
    // The first line of "echo $USER" on the host.
    String _shellUser;
    Secret _password;
    Secret _sudoPassword;
    Secret _suPassword;
    String _suUserName;
    bool _skipSudo;
    // Stamps the reads of the host's counters (ReadTimes.h).
    ReadClock readClock = &SteadyUtcNow;
    // What the first poll waits on when it comes less than a measurable window after the
    // baselines; by default a sleep that a close cuts short.
    ReadWait readWait;
    // Raised with every login on the host after the first (each reconnection): a back-end that
    // keeps loops and files in the login's shell learns from it that the shell is a new one.
    std::atomic<uint32_t> _loginNumber{0};
    // The tools that failed on this host, each said once in the trace.
    ToolFailures toolFailures;

protected:
    // The saved record's MachineRelabel (when the machine was relabelled) and IgnoreDevice
    // elements. IndexOutOfRangeException "Out Of Range" before the discovery made the machine.
    void FillMachineRecords(NeverNull<Ostiv_Target_ostivconfig> const& config);
    // The discovery's steps.
    int InitializeLinux();
    bool InitializeLinuxPart2();
    bool InitializeSolaris();
    bool InitializeHpUx();
    void AuthenticatePart2();

private:
    // The Solaris and HP-UX step: a machine of that protocol and the kind's back-end.
    bool InitializeOtherUnix(char const* protocol, int kind);
    // The distribution search; false when the connection was lost.
    bool IdentifyLinux(Machine& machine);
    // The first line of the file, when it exists with read access and opens.
    bool ReadFirstLine(IString const& path, String& line, bool testAccess);
    bool ReadLsbRelease(String& text);
    void RunScriptDroppingLine(char const* script, String* firstLine);
    void ReportUnsupported();
    // True, after reporting ErrorOutOfDescriptors, when the process ran short of descriptors
    // since the discovery began: what it found would be incomplete, or wrongly nothing.
    bool FailIfShortOfDescriptors();
    // The back-end's baselines at the end of the discovery, their results dropped.
    void TakeBaselines();
    // Before the first poll after the baselines: waits until a measurable window has passed
    // since them, so that the first poll is never left empty by coming too soon.
    void WaitForFirstWindow();
    // Sleeps on the real clock until `until`, in steps a close cuts short.
    void SleepUntil(DateTime const& until);

    UnixVariant* _variant;
    CanBeNullOwner<Credentials> _credentials;
    bool _discoveryComplete;
    SimpleList<NewDevice*> _deferredDevices;
    int _shortagesBeforeDiscovery = 0;
    // When the last baselines were read, until the first poll after them; no time otherwise.
    DateTime _baselinesRead;
};

// The application's answer to a RequestSudoMsg, run as a job of the target.
class ContinueSudoMsg : public Target::CustomTargetMessage
{
public:
    ContinueSudoMsg(NeverNull<UnixTarget> const& target, NeverNullTransfer<RequestSudoResponse> const& response);
    ~ContinueSudoMsg() override;
    // OwnershipAlreadyExchangedException "Ownership Already Exchanged" when run twice.
    void OnProcessCustomMessage(NeverNull<Target> const& target) override;

private:
    RequestSudoResponse* _response;
    bool _handedOver;
};

} // namespace Qorva
