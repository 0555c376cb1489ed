// Saving what the user decided into the configuration file, and replaying a saved one.
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Collecting/Unix/Linux/App/ConsoleText.h"
#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "FileFormats/Config/ConfigFile.h"
#include "TargetFramework/DataObjects/Device.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/Targets/Unix/ShellRedirector.h"
#include "VmSoap/Ostiv_IgnoreDevice_ostivconfig.h"
#include "VmSoap/Ostiv_MachineRelabel_ostivconfig.h"
#include "VmSoap/Ostiv_SessionSettings_ostivconfig.h"
#include "VmSoap/Ostiv_Target_ostivconfig.h"

namespace Qorva {

namespace {

// Turns an interactive session into a configuration file and drives a later run from such a file.
// RunFromConfig checks the configuration, copies its session settings into run flags and members,
// then has NextConfigTarget start the listed targets one after another until EndReplay takes over.
// The shared _replaying flag marks that walk: while it is set SaveConfiguration writes nothing,
// and once it is clear NextConfigTarget does nothing. ApplyConfiguredTarget reads the entry at
// _currentConfiguredTarget, so it has to run for a target before NextConfigTarget moves that index
// on.
enum Message
{
    MsgConnecting = 18,
    MsgConfigurationName = 40,
    MsgInvalidFormat = 78,
};

// Seven days of 24 hours, compared with days and hours added together.
constexpr int MaxHours = 168;

bool Empty(IString const& text)
{
    return text.empty();
}

// The configuration's command lines run ssh (with whatever options they hold) and, automated,
// without a question: a file that another user could have written is not taken.
bool IsTrustedConfigurationFile()
{
    struct stat info{};
    if (::stat(Strings::Table[MsgConfigurationName].GetPtr(), &info) != 0)
        return true; // read already; nothing newer to judge
    // Root's files pass for every user. The effective uid counts, so a run as uid 0 accepts only
    // files that root owns.
    if (info.st_uid != ::geteuid() && info.st_uid != 0) {
        XTrace::Error("The configuration file belongs to another user (uid {0,n}); it is not replayed.",
                      FormatArgs(static_cast<int>(info.st_uid)));
        return false;
    }
    // One write bit for group or others is enough to refuse: mode 0664 fails, 0644 passes.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        XTrace::Error("The configuration file can be written by other users; it is not replayed.");
        return false;
    }
    return true;
}

// The checks in their order; false at the first failure (its Error line logged).
bool IsValidConfiguration(ConfigFile const& configuration, unsigned int& major)
{
    if (configuration.Target.Count() == 0) {
        XTrace::Error("No targets.");
        return false;
    }
    if (configuration.Session.IsNull()) {
        XTrace::Error("Missing Session element.");
        return false;
    }
    if (Empty(configuration.version)) {
        XTrace::Error("ostiv element is missing required version attribute.");
        return false;
    }
    unsigned int minor = 0;
    // A bad version is remembered rather than returned at once, so the target loop below still
    // logs its own errors in the same run.
    bool versionBad = false;
    // Both numbers must be present: "1" converts one field and fails, "1.1" converts two. Only
    // major is compared with the supported limit, so "1.7" passes and "2.0" does not.
    if (std::sscanf(configuration.version.GetPtr(), "%u.%u", &major, &minor) != 2) {
        XTrace::Error("OSTIV_Configuration.xml has invalid version '{0,s}'.", FormatArgs(configuration.version));
        versionBad = true;
    } else if (major > 1) {
        XTrace::Error("OSTIV_Configuration.xml is an unsupported version '{0,s}'", FormatArgs(configuration.version));
        versionBad = true;
    }
    for (Ostiv_Target_ostivconfig const* target : configuration.Target) {
        if (Empty(target->Type)) {
            XTrace::Error("A configured target has no Type field.");
            return false;
        }
        // A local target needs no address; every other type does.
        if (target->Type.Compare("local") != 0 && Empty(target->Address)) {
            XTrace::Error("A configured target has no Address field.");
            return false;
        }
    }
    return !versionBad;
}

} // namespace

void qorva::SaveConfiguration()
{
    // Settings that came from standard input or from a replay are not written back.
    if (IsRunFlagSet(FlagConfigFromStdIn) || _replaying)
        return;
    ConfigFile configuration;
    configuration.version = String("1.1");
    auto* session = new Ostiv_SessionSettings_ostivconfig();
    session->Interactive = true;
    session->GenerateUncompressedXml = false;
    session->IncludeInstalledApps = _includeInstalledApps;
    session->DurationHours = _sessionHours;
    // The whole length goes into DurationHours. ApplySettingDurations adds days times 24 to the
    // hours, so 48 hours come back as 0 * 24 + 48.
    session->DurationDays = 0;
    session->QorvaFile = _outputName;
    session->OfferExtendedSessions = IsRunFlagSet(FlagExtended);
    session->IgnoreDuplicates = IsRunFlagSet(FlagIgnoreDuplicates);
    String const& temporary = StaticState::Instance()->_tempDirectory;
    if (!temporary.IsNull())
        session->TempDirectory = temporary;
    session->Anonymous = IsRunFlagSet(FlagAnonymous);
    // The file stores the positive sense and the run flag the negative one;
    // ApplyMiscSettingRunFlags inverts it again.
    session->WebService = !IsRunFlagSet(FlagNoWebService);
    configuration.Session.Set(session, true);
    PopulateTargetConfigurations(NeverNull<Ostiv_OstivCollectorConfig_ostivconfig>(&configuration, __LINE__));
    configuration.SaveConfigFile();
}

void qorva::RunFromConfig(ConfigFile& configuration)
{
    unsigned int major = 0;
    // Standard input has no file whose owner and mode could be judged, so only the content check
    // applies to it.
    bool const valid =
        (configuration._fromStdIn || IsTrustedConfigurationFile()) && IsValidConfiguration(configuration, major);
    if (!valid) {
        ReportInvalidConfiguration();
        _exitCode = ExitFailed;
        return;
    }
    XTrace::Info("Running from OSTIV_Configuration.xml file version '{0,s}'", FormatArgs(configuration.version));
    Ostiv_SessionSettings_ostivconfig& session = *configuration.Session;
    // For major version 0 the stored value is overridden. This must precede
    // ApplyMiscSettingRunFlags, which copies the field into _includeInstalledApps.
    if (major == 0)
        session.IncludeInstalledApps = true;
    ApplyMiscSettingRunFlags(session);
    ApplySettingDurations(session);
    // Comes after the settings because they can change FlagNoWebService. On false the method ends
    // before any target is started.
    if (!StartWantedWebService())
        return;
    // Must be set before the NextConfigTarget call below, which otherwise returns at once.
    _replaying = true;
    _configuredTargets.Clear();
    _configuredTargets.Claim(configuration.Target);
    _currentConfiguredTarget = 0;
    _nextConfiguredTarget = 0;
    NextConfigTarget();
    MessageLoop();
}

void qorva::ReportInvalidConfiguration()
{
    XTrace::Error("OSTIV_Configuration.xml is invalid.");
    PrintMessage(MsgInvalidFormat, FormatArgs(Strings::Table[MsgConfigurationName]));
    PrintText("\n");
}

void qorva::ApplyMiscSettingRunFlags(Ostiv_SessionSettings_ostivconfig const& session)
{
    // The file can only switch this flag on; false leaves the present value, whereas
    // FlagIgnoreDuplicates below is overwritten either way.
    if (session.GenerateUncompressedXml)
        SetRunFlag(FlagUncompressed, true);
    _includeInstalledApps = session.IncludeInstalledApps;
    SetRunFlag(FlagIgnoreDuplicates, session.IgnoreDuplicates);
    if (!Empty(session.QorvaFile)) {
        std::string name(session.QorvaFile.GetPtr(), static_cast<size_t>(session.QorvaFile.GetLength()));
        std::string const extension(OutputExtension().GetPtr());
        std::string const plain(".qorva");
        // Captures name by reference, so the second test below sees the result of the first
        // replacement.
        auto endsWith = [&name](std::string const& end) {
            return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
        };
        // Swaps a plain ending for the current one. If OutputExtension gave ".out", "run.qorva"
        // would become "run.out", "run" would gain the ending below, and "run.out" would stay as
        // it is.
        if (extension != plain && endsWith(plain))
            name = name.substr(0, name.size() - plain.size()) + extension;
        if (!endsWith(extension))
            name += extension;
        _outputName = String(name.c_str());
        _outputNameIsDefault = false;
    }
    if (!Empty(session.TempDirectory))
        StaticState::Instance()->_tempDirectory = session.TempDirectory;
    // Before the replay these flags hold only what the command line set, and the command line
    // wins.
    if (!IsRunFlagSet(FlagNoWebService))
        SetRunFlag(FlagNoWebService, !session.WebService);
    if (!IsRunFlagSet(FlagAnonymous))
        SetRunFlag(FlagAnonymous, session.Anonymous);
}

void qorva::ApplySettingDurations(Ostiv_SessionSettings_ostivconfig const& session)
{
    if (!IsRunFlagSet(FlagExtended))
        SetRunFlag(FlagExtended, session.OfferExtendedSessions);
    // Two days and 5 hours give 53. The sum is formed in long long so that a large day count does
    // not overflow before the limit is applied.
    long long hours = static_cast<long long>(session.DurationDays) * 24 + session.DurationHours;
    if (hours > MaxHours) {
        XTrace::Error("Duration from OSTIV_Configuration.xml exceeds limit.  Using maximum limit.");
        hours = MaxHours;
    }
    _sessionHours = static_cast<int32_t>(hours);
    // The smoke flag replaces only the minutes; _sessionHours keeps the configured value.
    if (IsRunFlagSet(FlagSmoke)) {
        XTrace::Info("Using smoke test duration");
        _sessionMinutes = 10;
    } else {
        _sessionMinutes = static_cast<int32_t>(hours * 60);
    }
}

void qorva::NextConfigTarget()
{
    // Makes a call outside a replay harmless.
    if (!_replaying)
        return;
    if (_nextConfiguredTarget >= _configuredTargets.Count()) {
        EndReplay();
        return;
    }
    // The current index trails the next one by one: with three targets it takes 0, 1 and 2, and
    // the call after that finds 3 and ends the replay.
    _currentConfiguredTarget = _nextConfiguredTarget++;
    Ostiv_Target_ostivconfig const& configured = *_configuredTargets[_currentConfiguredTarget];
    if (configured.Type.Compare("local") == 0) {
        AddLocalTarget();
        return;
    }
    if (StartConfiguredRemoteTarget(configured))
        return;
    // Without ssh the host counts as one that failed to log in; the replay never stalls.
    XTrace::Error("Configured target {0,s} cannot be reached without ssh.", FormatArgs(configured.Address));
    ReplayedTargetFailed(String(configured.Address));
}

bool qorva::StartConfiguredRemoteTarget(Ostiv_Target_ostivconfig const& configured)
{
    String sshPath;
    // The only failing exit, taken before a target exists, so the caller has nothing to undo.
    if (!GetSshPath(sshPath))
        return false;
    if (!Empty(configured.Address))
        PrintMessage(MsgConnecting, FormatArgs(configured.Address));
    auto* target = new ShellRedirector(GetThis(), sshPath, configured.CommandLine);
    target->SetConfiguredName(configured.Address);
    PrepareSshTarget(*target);
    _currentTarget = target;
    // The raw pointer is used further down, so AddTarget must leave the target alive.
    AddTarget(NeverNullTransfer<Target>(target));
    // The stored password is decrypted in this local Secret. Name and password are preset only
    // when both are non-empty, and before BeginAuthenticate starts the login.
    Secret password(configured.Password);
    password.Decrypt();
    if (!password.empty() && !Empty(configured.Username))
        target->PresetUsernameAndPassword(configured.Username, password);
    target->BeginAuthenticate(CanBeNull<Credentials>());
    return true;
}

void qorva::EndReplay()
{
    XTrace::Info("Completed list of preconfigured targets.");
    // Cleared first, so a NextConfigTarget call from here on cannot end the replay a second time.
    _replaying = false;
    if (!TouchFilename(_outputName))
        ChangeOutputFilePath();
    ShowListOfDevices();
    // An automated run that found no devices falls through to the options instead of starting a
    // session.
    if (IsRunFlagSet(FlagAutomate) && GetDeviceCount() > 0)
        RunSession();
    else
        PrintOptions();
}

void qorva::ApplyConfiguredTarget(Target& target)
{
    // Without a matching entry, as when the list is empty, the target is left unchanged.
    if (_currentConfiguredTarget < 0 || _currentConfiguredTarget >= _configuredTargets.Count())
        return;
    Ostiv_Target_ostivconfig const& configured = *_configuredTargets[_currentConfiguredTarget];
    // Filters only collect devices here; removal waits until the relabel loops have finished
    // walking the target by index.
    SimpleList<Device*> ignored;
    for (Ostiv_IgnoreDevice_ostivconfig* filter : configured.IgnoreDevice)
        target.ProcessFilter(NeverNull<Ostiv_IgnoreDevice_ostivconfig>(filter, __LINE__), ignored);
    for (Ostiv_MachineRelabel_ostivconfig const* relabel : configured.MachineRelabel) {
        for (int d = 0; d < target.DeviceCount(); ++d) {
            CanBeNull<Device> device = target.GetDevice(d);
            if (!device.IsNull() && device->GetMachine()._MachineName.Compare(relabel->Machine) == 0)
                device->GetMachine().ChangeMachineName(relabel->Label);
        }
    }
    for (Device* device : ignored) {
        for (int i = 0; i < _newDevices.Count(); ++i) {
            if (_newDevices[i] != device)
                continue;
            // The entry leaves _newDevices before the target drops the device, so the list never
            // holds a pointer to a removed one. Leaving the loop at once also avoids stepping on
            // through shifted indexes.
            _newDevices.RemoveAt(i);
            target.RemoveDevice(NeverNull<Device>(device));
            break;
        }
    }
}

} // namespace Qorva
